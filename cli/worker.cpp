#include "cli/worker.h"

#include "app/app_state.h"
#include "app/settings_file.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/station_pipe.h"
#include "cli/tool_session.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "link/sequence_events.h"
#include "provisioning/fmtio.h"
#include "records/records_store.h"
#include "station/worker_protocol.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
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
    StationLink()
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

    void send(const std::vector<std::string> &words)
    {
        if (!out_)
            return;
        std::string line = ProtocolLine(words) + "\n";
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }

    // The next command of the station, waiting for it while the tool's events go on.
    std::vector<std::string> next()
    {
        while (commands_.empty())
            DelayWithEventProcessing(0.01);
        std::vector<std::string> words = commands_.front();
        commands_.pop_front();
        return words;
    }

    // A "stop" among the commands not yet taken (or the station gone).
    bool stopAsked() const
    {
        return std::any_of(commands_.begin(), commands_.end(),
                           [](const auto &words) { return !words.empty() && words[0] == "stop"; });
    }

private:
    void readInput(const char *data, std::size_t size)
    {
        if (size == 0) {
            // The station is gone: finish the detector in hand, take no other.
            commands_.push_back({"stop"});
            return;
        }
        input_.append(data, size);
        for (std::size_t end = input_.find('\n'); end != std::string::npos; end = input_.find('\n')) {
            commands_.push_back(ProtocolWords(input_.substr(0, end)));
            input_.erase(0, end + 1);
        }
    }

    FILE *out_ = nullptr;
    std::unique_ptr<StationInput> in_;
    std::string input_;
    std::deque<std::vector<std::string>> commands_;
};

// Every sequence event goes to the station as it happens.
class EventRelay : public SequenceObserver {
public:
    explicit EventRelay(StationLink &link) : link_(link) {}
    bool onSequenceEvent(const SequenceReport &report, Refusal &) override
    {
        std::vector<std::string> words = ReportWords(report);
        words.insert(words.begin(), "event");
        link_.send(words);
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
            std::string digits = text.rfind("COM", 0) == 0 ? text.substr(3) : text;
            if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
                error = "bad port " + text;
                return false;
            }
            options.port = std::stoi(digits);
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
        } else if (argument == "--records" && hasValue) {
            options.records = argv[++i];
        } else if (argument == "--reuse-tag") {
            options.reuseTag = true;
        } else {
            error = "unknown argument " + argument;
            return false;
        }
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

// Waits for detectors on the port until the station says stop; each new one gets the row the station
// hands out. The MACs done are kept so a detector left attached is not provisioned twice.
void ServePort(ToolSession &session, StationLink &link, EventRelay &events)
{
    std::vector<std::string> done;
    link.send({"state", "waiting"});
    while (!link.stopAsked() && !session.stopRequested()) {
        if (!session.probe()) {
            PauseUnlessStopped(session, link);
            continue;
        }
        link.send({"state", "identifying"});
        events.takeIdentified();
        bool connected = session.connect();
        std::optional<SequenceReport> identity = events.takeIdentified();
        if (!connected || !identity ||
            std::find(done.begin(), done.end(), identity->macAddress) != done.end()) {
            session.close();
            link.send({"state", "waiting"});
            PauseUnlessStopped(session, link);
            continue;
        }
        link.send({"ready", identity->serialNumber, identity->macAddress});
        std::vector<std::string> answer = link.next();
        if (answer.size() != 4 || answer[0] != "row") {
            session.close();
            link.send({"state", "waiting"});
            if (!answer.empty() && answer[0] == "stop")
                return;
            PauseUnlessStopped(session, link);
            continue;
        }
        done.push_back(identity->macAddress);
        link.send({"state", "provisioning"});
        Provision(session, std::atoi(answer[2].c_str()), answer[3]);
        link.send({"end", answer[1]});
        link.send({"state", "waiting"});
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication runtime(argc, argv);
    StationLink link;
    ToolSession session(options.echo);
    session.answerQuestions(options.replace, options.reuseTag);
    // Every key sent leaves its record in the store, as with a single provisioning; the store hears of a
    // run before the station does, so a refusal reaches the station as the run's failure.
    session.keepRecords(RecordsLocation(options.records, RecordsDatabaseSetting(), app.homeDir));
    EventRelay events(link);
    SequenceSubscription subscription(&events);

    char port[16];
    std::snprintf(port, sizeof port, "COM%d", *options.port);
    if (!session.selectPort(options.port)) {
        link.send({"port-error", std::string(port) + " is not among the serial ports present"});
        return 1;
    }
    if (!PortOpens(*options.port)) {
        link.send({"port-error", std::string(port) + " can not be opened: busy, or no right to use it"});
        return 1;
    }
    if (!ApplyFileChoices(options)) {
        link.send({"port-error", "the log file or the YPIF folder can not be used"});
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
