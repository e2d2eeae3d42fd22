#include "cli/parallel_batch.h"

#include "cli/batch_summary.h"
#include "cli/tool_session.h"
#include "cli/terminal.h"
#include "station/station_engine.h"
#include "station/station_live.h"
#include "app/app_state.h"
#include "app/settings_file.h"
#include "records/records_store.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

const char *StateName(const PortStatus &port)
{
    switch (port.state) {
    case PortState::Waiting:
        return "waiting";
    case PortState::Identifying:
        return "identifying";
    case PortState::Provisioning:
        return "provisioning";
    case PortState::Done:
        return "provisioned";
    case PortState::Failed:
        return port.unconfirmed ? "unconfirmed" : "failed";
    case PortState::Stopped:
        return "stopped";
    }
    return "";
}

std::string Utf8(const QString &text)
{
    return text.toStdString();
}

std::string Duration(double seconds)
{
    long total = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

// What a port line shows after its detector's run, until the next detector starts: the outcome, not the
// worker's going back to waiting.
QString OutcomeText(const PortStatus &outcome)
{
    if (outcome.state == PortState::Done)
        return outcome.warning.isEmpty() ? QString("provisioned: take it off")
                                         : "provisioned: take it off; " + outcome.warning;
    return (outcome.unconfirmed ? "UNCONFIRMED: " : "FAILED: ") + outcome.failure;
}

// On a terminal: one line per port and a total line, redrawn in place, each cut to the terminal's width so
// that none wraps and the cursor goes back exactly over what was drawn.
class LiveBoard {
public:
    explicit LiveBoard(const StationEngine &engine) : engine_(engine), outcomes_(engine.ports().size()) {}

    // Keeps the last outcome of a port on show while it waits for its next detector.
    void note(int index)
    {
        const PortStatus &port = engine_.ports()[index];
        if ((port.state == PortState::Done || port.state == PortState::Failed) && !port.tag.isEmpty())
            outcomes_[index] = port;
        else if (port.state == PortState::Provisioning)
            outcomes_[index].reset();
    }

    void draw()
    {
        int columns = TerminalColumns();
        // A line as wide as the terminal would leave the cursor at its edge: one column is kept free.
        width_ = columns > 1 ? columns - 1 : 79;
        std::string text;
        if (drawn_ > 0)
            text += "\x1b[" + std::to_string(drawn_) + "A";
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (std::size_t i = 0; i < engine_.ports().size(); ++i) {
            const PortStatus &port = engine_.ports()[i];
            QString line;
            long long seconds = (now - port.stateSinceMs) / 1000;
            if (!port.refusal.isEmpty() && (port.state == PortState::Waiting || port.state == PortState::Identifying)) {
                line = QString("%1 %2 %3 %4").arg(port.port, -7).arg(port.refusedSerial, -14).arg(port.refusedMac, -16)
                           .arg(port.refusal + ": nothing sent, take it off");
            } else if (outcomes_[i] && (port.state == PortState::Waiting || port.state == PortState::Identifying ||
                                 port.state == PortState::Stopped)) {
                const PortStatus &last = *outcomes_[i];
                line = QString("%1 %2 %3 %4").arg(port.port, -7).arg(last.tag, -14).arg(last.macAddress, -16)
                           .arg(OutcomeText(last));
            } else if (port.state == PortState::Failed && port.row < 0 && port.tag.isEmpty()) {
                line = QString("%1 failed: %2").arg(port.port, -7).arg(port.failure);
            } else {
                QString detail = port.state == PortState::Failed ? port.failure : port.lastMessage;
                line = QString("%1 %2 %3 %4 %5s  %6")
                           .arg(port.port, -7)
                           .arg(StateName(port), -12)
                           .arg(port.tag, -14)
                           .arg(port.macAddress, -16)
                           .arg(seconds, 5)
                           .arg(detail);
            }
            text += Row(line);
        }
        StationTotals totals = engine_.totals();
        text += Row(QString("Total: %1 provisioned, %2 unconfirmed, %3 failed, %4 left, %5 an hour, %6 to finish")
                        .arg(totals.done)
                        .arg(totals.unconfirmed)
                        .arg(totals.failed)
                        .arg(totals.left)
                        .arg(totals.perHour, 0, 'f', 0)
                        .arg(totals.perHour > 0 ? QString::fromStdString(Duration(totals.secondsToFinish)) : "-"));
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        drawn_ = static_cast<int>(engine_.ports().size()) + 1;
    }

    // A line that must be read whole (a failure's reason) goes above the board, which is drawn again below it.
    void printAbove(const std::string &line)
    {
        std::string text;
        if (drawn_ > 0)
            text += "\x1b[" + std::to_string(drawn_) + "A";
        text += "\r\x1b[J" + line + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        drawn_ = 0;
        draw();
    }

private:
    std::string Row(const QString &line) const
    {
        // Control characters would move the cursor: shown as blanks.
        QString shown = line.left(width_);
        for (QChar &c : shown)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = ' ';
        return "\r\x1b[2K" + Utf8(shown) + "\n";
    }

    const StationEngine &engine_;
    std::vector<std::optional<PortStatus>> outcomes_;
    int drawn_ = 0;
    int width_ = 79;
};

// A step of a port as a plain line starting with its port, as the progress lines of a one-port batch; empty
// for a step that prints nothing. A failure carries its whole reason.
std::string PortLine(const StationEngine &engine, int index, std::size_t rowCount)
{
    const PortStatus &port = engine.ports()[index];
    std::string name = Utf8(port.port);
    std::string identity = "SN=" + Utf8(port.serialNumber) + " MAC=" + Utf8(port.macAddress);
    if (port.row < 0) {
        if (port.state == PortState::Failed)
            return name + ": FAILED: " + Utf8(port.failure);
        if (port.state == PortState::Waiting)
            return name + ": waiting for a detector...";
        return {};
    }
    std::string head = name + " [" + std::to_string(port.row + 1) + "/" + std::to_string(rowCount) + "] " +
                       Utf8(port.tag) + ": ";
    if (port.state == PortState::Provisioning)
        return head + "provisioning " + identity;
    if (port.state == PortState::Done)
        return head + "provisioned " + identity + (port.warning.isEmpty() ? "" : "; " + Utf8(port.warning));
    if (port.state == PortState::Failed)
        return head + (port.unconfirmed ? "UNCONFIRMED " : "FAILED ") + identity + ": " + Utf8(port.failure);
    return {};
}

// A detector refused by a list that names its detectors, as a line starting with its port.
std::string RefusalLine(const PortStatus &port)
{
    return Utf8(port.port) + ": " + Utf8(port.refusal) + " SN=" + Utf8(port.refusedSerial) +
           " MAC=" + Utf8(port.refusedMac) + ": nothing sent, take it off";
}

// The summary's lines for the refused detectors: "Not in the list: SN=... MAC=... (COM15)".
void PrintRefused(const std::vector<RefusedDetector> &refused)
{
    for (const RefusedDetector &detector : refused) {
        std::string identity = "SN=" + Utf8(detector.serialNumber) + " MAC=" + Utf8(detector.macAddress) + " (" +
                               Utf8(detector.port) + ")";
        if (detector.reason == NOT_IN_THE_LIST)
            std::printf("Not in the list: %s\n", identity.c_str());
        else
            std::printf("Refused: %s: %s\n", identity.c_str(), Utf8(detector.reason).c_str());
    }
}

StationSettings SettingsFrom(const CliOptions &options)
{
    StationSettings settings;
    for (int port : options.ports)
        settings.ports << QString("COM%1").arg(port);
    settings.networkId = options.networkId;
    if (options.logFile)
        settings.logFile = QString::fromStdString(*options.logFile);
    settings.noLog = options.noLog;
    if (options.ypifDir)
        settings.ypifDir = QString::fromStdString(*options.ypifDir);
    settings.replace = options.replace;
    settings.echo = options.echo;
    if (options.records)
        settings.records = QString::fromStdString(*options.records);
    settings.reuseTag = options.reuseTag;
    return settings;
}

}  // namespace

int RunParallelBatch(ToolSession &session, const CliOptions &options, const std::vector<BatchRow> &rows)
{
    StationEngine engine;
    QString error;
    if (!engine.start(SettingsFrom(options), rows, &error)) {
        std::printf("%s\n", Utf8(error).c_str());
        return 1;
    }

    // The plant's page sees every port; the writes go on beside the batch and never hold it up. Made after the
    // workers' launches, queued by start(), so a port's worker never waits for or competes with its connection.
    std::optional<StationLive> live;
    QMetaObject::invokeMethod(
        &engine,
        [&] {
            live.emplace(engine, RecordsLocation(options.records, RecordsDatabaseSetting(), app.homeDir),
                         std::chrono::milliseconds(options.liveHeartbeatMs.value_or(10000)));
        },
        Qt::QueuedConnection);
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    LiveBoard board(engine);
    bool dirty = true;
    qint64 drawnMs = 0;
    // The step a port printed last; a port's row and state together tell a new step.
    std::vector<std::pair<int, PortState>> printed(engine.ports().size(), {-2, PortState::Stopped});
    QObject::connect(&engine, &StationEngine::portChanged, [&](int index) {
        const PortStatus &port = engine.ports()[index];
        if (terminal) {
            board.note(index);
            // A failure's reason is printed whole once, above the board that may cut it.
            if (port.state == PortState::Failed && printed[index] != std::make_pair(port.row, port.state)) {
                printed[index] = {port.row, port.state};
                board.printAbove(PortLine(engine, index, rows.size()));
            }
            dirty = true;
        } else if (printed[index] != std::make_pair(port.row, port.state) && port.state != PortState::Identifying &&
                   port.state != PortState::Stopped &&
                   !(port.state == PortState::Waiting && printed[index].first != -2)) {
            printed[index] = {port.row, port.state};
            std::string line = PortLine(engine, index, rows.size());
            if (!line.empty()) {
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
        }
    });
    QObject::connect(&engine, &StationEngine::detectorRefused, [&](int index) {
        std::string line = RefusalLine(engine.ports()[index]);
        if (terminal) {
            board.printAbove(line);
        } else {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    });
    if (options.echo)
        QObject::connect(&engine, &StationEngine::portMessage, [&](int index, const QString &line) {
            std::fprintf(stderr, "%s: %s\n", Utf8(engine.ports()[index].port).c_str(), Utf8(line).c_str());
        });
    if (terminal) {
        WatchTerminalResize();
        board.draw();
    }

    // Ctrl-C: every detector in hand finishes and no other is taken (a second one ends the program). On a
    // terminal the board is drawn at most ten times a second, and every second for the clocks.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (session.stopRequested())
            engine.stop();
        if (!terminal)
            return;
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (TerminalResized() || dirty || now - drawnMs >= 1000) {
            board.draw();
            dirty = false;
            drawnMs = now;
        }
    });
    tick.start(100);

    QEventLoop loop;
    QObject::connect(&engine, &StationEngine::finished, &loop, &QEventLoop::quit);
    if (engine.running())
        loop.exec();
    if (terminal)
        board.draw();
    if (!engine.fatalError().isEmpty()) {
        std::printf("The batch stopped: %s\n", Utf8(engine.fatalError()).c_str());
        std::fflush(stdout);
        return 1;
    }

    StationTotals totals = engine.totals();
    std::vector<BatchRowEnd> ends;
    for (const RowEnd &end : engine.notProvisionedRows())
        ends.push_back({end.row.tag, Utf8(end.port), end.unconfirmed, Utf8(end.reason)});
    std::vector<std::string> untaken;
    for (const BatchRow &row : engine.untakenRows())
        untaken.push_back(row.tag);
    if (!engine.stopReason().isEmpty())
        std::printf("The batch stops: the records database can not be used.\n%s\n", Utf8(engine.stopReason()).c_str());
    PrintBatchSummary(totals.done, ends, untaken);
    std::vector<RefusedDetector> refused = engine.refusedDetectors();
    PrintRefused(refused);
    std::vector<RowNote> warnings = engine.warnings();
    for (const RowNote &note : warnings)
        std::printf("Warning: %s: %s\n", note.row.tag.c_str(), Utf8(note.text).c_str());
    if (engine.unreadableLines() > 0)
        std::printf("%d lines from the workers could not be read (each is on standard error).\n",
                    engine.unreadableLines());
    std::fflush(stdout);
    return ends.empty() && untaken.empty() && refused.empty() && warnings.empty() && engine.unreadableLines() == 0
               ? 0
               : 1;
}
