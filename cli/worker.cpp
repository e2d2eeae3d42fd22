#include "cli/worker.h"

#include "app/app_state.h"
#include "app/settings_file.h"
#include "cli/broken_pipe.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/station_pipe.h"
#include "cli/tool_session.h"
#include "cli/worker_diagnostics.h"
#include "cli/worker_platform.h"
#include "line/port_name.h"
#include "link/port_names.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "link/sequence_events.h"
#include "provisioning/fmtio.h"
#include "records/records_observer.h"
#include "records/records_store.h"
#include "station/worker_protocol.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace {

// The station's end of the pipe: the worker's original standard output. Everything else the tool prints
// goes to standard error.
class StationLink {
public:
    explicit StationLink(int port) : port_(port)
    {
        out_ = TakeStationOutput();
        in_ = std::make_unique<StationInput>([this](const char *data, std::size_t size) { readInput(data, size); });
    }
    ~StationLink()
    {
        in_.reset();
        if (out_)
            std::fclose(out_);
    }

    // Every write is checked: a station that is gone ends the batch for this worker as a "stop" would,
    // after the detector in hand.
    void send(const WorkerLine &line)
    {
        if (!out_ || gone_)
            return;
        std::string text = EncodeWorkerLine(line) + "\n";
        if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0)
            stationGone();
    }

    void sendState(WorkerState state)
    {
        WorkerLine line{WorkerLineKind::State};
        line.state = state;
        send(line);
    }

    // The next command of the station, waiting for it while the tool's events go on.
    StationLine next()
    {
        while (commands_.empty())
            DelayWithEventProcessing(0.01);
        StationLine line = commands_.front();
        commands_.pop_front();
        return line;
    }

    // Between a row taken and its end the worker holds a detector: a stop then waits for the run's end.
    void setHolding(bool holding) { holding_ = holding; }

    // A "stop" among the commands not yet taken (or the station gone).
    bool stopAsked() const
    {
        return std::any_of(commands_.begin(), commands_.end(),
                           [](const StationLine &line) { return line.kind == StationLineKind::Stop; });
    }

private:
    void stationGone()
    {
        if (gone_)
            return;
        gone_ = true;
        takeStop();
    }

    // Without a detector in hand there is nothing to finish: the worker ends at once, wherever it waits
    // (a look at the port lasts a second), so the batch's end follows its last detector. Every record is
    // already on disk; the port is closed first, which removes its lock file, so a later process that
    // happens to get this one's number finds the port free.
    void takeStop()
    {
        if (!holding_) {
            CloseCom(port_);
            if (out_)
                std::fflush(out_);
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        }
        commands_.push_back(StationLine{StationLineKind::Stop});
    }

    void readInput(const char *data, std::size_t size)
    {
        if (size == 0) {
            // The station is gone: finish the detector in hand, take no other.
            stationGone();
            return;
        }
        input_.append(data, size);
        for (std::size_t end = input_.find('\n'); end != std::string::npos; end = input_.find('\n')) {
            StationLine line;
            std::string error;
            if (!DecodeStationLine(input_.substr(0, end), line, error)) {
                // Taken as "no row": a detector never gets a row the worker could not read whole.
                std::fprintf(stderr, "vt_zezezo-cli worker: unreadable line from the station (%s)\n", error.c_str());
                line = StationLine{StationLineKind::NoRow};
            }
            if (line.kind == StationLineKind::Stop)
                takeStop();
            else
                commands_.push_back(line);
            holding_ = holding_ || line.kind == StationLineKind::Row;
            input_.erase(0, end + 1);
        }
    }

    int port_;
    FILE *out_ = nullptr;
    bool gone_ = false;
    bool holding_ = false;
    std::unique_ptr<StationInput> in_;
    std::string input_;
    std::deque<StationLine> commands_;
};

// Every sequence event goes to the station as it happens.
class EventRelay : public SequenceObserver {
public:
    explicit EventRelay(StationLink &link) : link_(link) {}
    bool onSequenceEvent(const SequenceReport &report, Refusal &) override
    {
        // The station follows the port from the worker's own states; only the sequence's outcome steps go.
        if (report.event == SequenceEvent::Connecting || report.event == SequenceEvent::Closed)
            return true;
        WorkerLine line{WorkerLineKind::Event};
        line.report = report;
        line.report.joinKey.clear();  // the key stays in the worker: the station has no use for it
        link_.send(line);
        if (report.event == SequenceEvent::Identified)
            identified_ = report;
        return true;
    }
    std::optional<SequenceReport> takeIdentified()
    {
        std::optional<SequenceReport> report = identified_;
        identified_.reset();
        return report;
    }

private:
    StationLink &link_;
    std::optional<SequenceReport> identified_;
};

bool ParseWorkerOptions(int argc, char *argv[], CliOptions &options, std::string &error)
{
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == "--port" && hasValue) {
            std::string text = argv[++i];
            options.port = ParsePortNumber(text);
            if (!options.port) {
                error = "bad port " + text;
                return false;
            }
        } else if (argument == "--log" && hasValue) {
            options.logFile = argv[++i];
        } else if (argument == "--no-log") {
            options.noLog = true;
        } else if (argument == "--ypif-dir" && hasValue) {
            options.ypifDir = argv[++i];
        } else if (argument == "--replace") {
            options.replace = true;
        } else if (argument == "--echo") {
            options.echo = true;
        } else if (argument == "--reuse-tag") {
            options.reuseTag = true;
        } else {
            error = "unknown argument " + argument;
            return false;
        }
    }
    // Taken out of the environment at once: nothing the worker starts inherits the password.
    if (const char *records = std::getenv(WORKER_RECORDS_VARIABLE)) {
        options.records = records;
        qunsetenv(WORKER_RECORDS_VARIABLE);
    }
    if (!options.port)
        error = "no --port";
    return options.port.has_value();
}

// Opens and closes the port once: a port that is missing or held by another program is reported at once.
bool PortOpens(int port)
{
    if (OpenComConfig(port, nullptr, 115200, 0, 8, 1, 1024, 1024) < 0)
        return false;
    CloseCom(port);
    return true;
}

void Provision(ToolSession &session, int networkId, const std::string &tag)
{
    if (app.provisioningSupported) {
        SetCtrlVal(app.panelHandle, N_NETWORK_ID, networkId);
        SetCtrlVal(app.panelHandle, S_DEVICE_TAG, tag.c_str());
        SetCtrlVal(app.panelHandle, CB_RANDKEY, 1);
        session.press(CB_RANDKEY);
        session.press(B_DO_PROVISIONING);
    } else {
        std::printf("Provisioning is not supported by this detector's firmware.\n");
        std::fflush(stdout);
    }
    session.close();
}

// A pause between two looks at the port that ends early when the station says stop, so the batch's end
// waits for no idle port.
void PauseUnlessStopped(ToolSession &session, StationLink &link)
{
    for (int step = 0; step < 20 && !link.stopAsked() && !session.stopRequested(); ++step)
        DelayWithEventProcessing(0.05);
}

// The end of a row's run, with what the records store refused or could not write during it (a run that
// stopped before the store was asked leaves the store's last word to an earlier run).
WorkerLine EndOfRow(ToolSession &session, std::size_t mark, int row)
{
    WorkerLine end{WorkerLineKind::End};
    end.row = row;
    RecordsObserver *records = session.records();
    // The session's own log hears the approval before the store can refuse it.
    if (records && session.reportSince(mark, SequenceEvent::Approving)) {
        end.refusal = records->lastRefusal().kind;
        end.reason = records->lastRefusal().message;
        end.warning = records->lastWarning();
    }
    return end;
}

// Waits for detectors on the port until the station says stop; each new one gets the row the station
// hands out. The MACs done are kept so a detector left attached is not provisioned twice.
void ServePort(ToolSession &session, StationLink &link, EventRelay &events)
{
    std::vector<std::string> done;
    link.sendState(WorkerState::Waiting);
    while (!link.stopAsked() && !session.stopRequested()) {
        if (!session.probe()) {
            PauseUnlessStopped(session, link);
            continue;
        }
        link.sendState(WorkerState::Identifying);
        events.takeIdentified();
        bool connected = session.connect();
        std::optional<SequenceReport> identity = events.takeIdentified();
        if (!connected || !identity ||
            std::find(done.begin(), done.end(), identity->macAddress) != done.end()) {
            session.close();
            link.sendState(WorkerState::Waiting);
            PauseUnlessStopped(session, link);
            continue;
        }
        WorkerLine ready{WorkerLineKind::Ready};
        ready.serialNumber = identity->serialNumber;
        ready.macAddress = identity->macAddress;
        link.send(ready);
        StationLine answer = link.next();
        if (answer.kind != StationLineKind::Row) {
            link.setHolding(false);
            session.close();
            link.sendState(WorkerState::Waiting);
            if (answer.kind == StationLineKind::Stop)
                return;
            PauseUnlessStopped(session, link);
            continue;
        }
        done.push_back(identity->macAddress);
        link.sendState(WorkerState::Provisioning);
        std::size_t mark = session.mark();
        Provision(session, answer.networkId, answer.tag);
        link.send(EndOfRow(session, mark, answer.row));
        link.setHolding(false);
        link.sendState(WorkerState::Waiting);
    }
}

}  // namespace

bool IsWorkerCommand(int argc, char *argv[])
{
    return argc > 1 && std::strcmp(argv[1], "worker") == 0;
}

int RunWorker(int argc, char *argv[])
{
    CliOptions options;
    std::string error;
    if (!ParseWorkerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vt_zezezo-cli worker: %s\n", error.c_str());
        return 2;
    }
    // A station that is gone makes writes to it fail, which the link checks, instead of ending the worker.
    IgnoreBrokenPipe();
    // Nothing is ever drawn: the lightest platform plugin the system's Qt offers for that.
    qputenv("QT_QPA_PLATFORM", WorkerQtPlatform());
    SendWorkerDiagnosticsToHomeLog(*options.port);
    QApplication runtime(argc, argv);
    StationLink link(*options.port);
    // The worker's port ring needs its own port alone: the system's other serial devices go unlisted.
    NarrowPortList(*options.port);
    WorkerLine hello{WorkerLineKind::Hello};
    hello.version = WORKER_PROTOCOL_VERSION;
    link.send(hello);
    // The worker looks at its port again by itself: the station's user only plugs the detector in anew.
    ToolSession session(options.echo, "let the station look at it again");
    session.answerQuestions(options.replace, options.reuseTag);
    // Every key sent leaves its record in the store, as with a single provisioning; the store hears of a
    // run before the station does, so a refusal reaches the station as the run's failure.
    session.keepRecords(RecordsLocation(options.records, RecordsDatabaseSetting(), app.homeDir));
    EventRelay events(link);
    SequenceSubscription subscription(&events);

    char port[16];
    std::snprintf(port, sizeof port, "COM%d", *options.port);
    WorkerLine portError{WorkerLineKind::PortError};
    if (!session.selectPort(options.port))
        portError.reason = std::string(port) + " is not among the serial ports present";
    else if (!PortOpens(*options.port))
        portError.reason = std::string(port) + " can not be opened: busy, or no right to use it";
    else if (!ApplyFileChoices(options))
        portError.reason = "the log file or the YPIF folder can not be used";
    if (!portError.reason.empty()) {
        link.send(portError);
        return 1;
    }
    ServePort(session, link, events);

    // No Exit: the station saves the settings once, for every port; a worker only lets go of its files.
    session.close();
    if (app.logFileOpen) {
        CVI_CloseFile(app.logFileHandle);
        app.logFileOpen = 0;
    }
    return 0;
}
