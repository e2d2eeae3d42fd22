#include "cli/parallel_batch.h"

#include "cli/tool_session.h"
#include "station/station_engine.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

const char *StateName(PortState state)
{
    switch (state) {
    case PortState::Waiting:
        return "waiting";
    case PortState::Identifying:
        return "identifying";
    case PortState::Provisioning:
        return "provisioning";
    case PortState::Done:
        return "done";
    case PortState::Failed:
        return "failed";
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
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

// On a terminal: one line per port and a total line, redrawn in place every second and on every change.
class LiveBoard {
public:
    explicit LiveBoard(const StationEngine &engine) : engine_(engine) {}

    void draw()
    {
        if (drawn_ > 0)
            std::printf("\x1b[%dA", drawn_);
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const PortStatus &port : engine_.ports()) {
            std::string detail = Utf8(port.state == PortState::Failed ? port.failure : port.lastMessage);
            std::printf("\r\x1b[2K%-7s %-12s %-14s %-16s %5llds  %.60s\n", Utf8(port.port).c_str(),
                        StateName(port.state), Utf8(port.tag).c_str(), Utf8(port.macAddress).c_str(),
                        static_cast<long long>((now - port.stateSinceMs) / 1000), detail.c_str());
        }
        StationTotals totals = engine_.totals();
        std::printf("\r\x1b[2KTotal: %d done, %d failed, %d left, %.0f an hour, %s to finish\n", totals.done,
                    totals.failed, totals.left, totals.perHour,
                    totals.perHour > 0 ? Duration(totals.secondsToFinish).c_str() : "-");
        std::fflush(stdout);
        drawn_ = static_cast<int>(engine_.ports().size()) + 1;
    }

private:
    const StationEngine &engine_;
    int drawn_ = 0;
};

// Not a terminal: a line for every step of every port, each starting with its port, as the progress lines
// of a one-port batch.
void PrintPortLine(const StationEngine &engine, int index, std::size_t rowCount)
{
    const PortStatus &port = engine.ports()[index];
    std::string name = Utf8(port.port);
    std::string identity = "SN=" + Utf8(port.serialNumber) + " MAC=" + Utf8(port.macAddress);
    if (port.row < 0) {
        if (port.state == PortState::Failed)
            std::printf("%s: FAILED: %s\n", name.c_str(), Utf8(port.failure).c_str());
        else if (port.state == PortState::Waiting)
            std::printf("%s: waiting for a detector...\n", name.c_str());
        std::fflush(stdout);
        return;
    }
    std::printf("%s [%d/%zu] %s: ", name.c_str(), port.row + 1, rowCount, Utf8(port.tag).c_str());
    if (port.state == PortState::Provisioning)
        std::printf("provisioning %s\n", identity.c_str());
    else if (port.state == PortState::Done)
        std::printf("provisioned %s\n", identity.c_str());
    else if (port.state == PortState::Failed)
        std::printf("FAILED %s: %s\n", identity.c_str(), Utf8(port.failure).c_str());
    std::fflush(stdout);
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

    const bool terminal = isatty(STDOUT_FILENO) == 1;
    LiveBoard board(engine);
    QTimer redraw;
    // The step a port printed last; a port's row and state together tell a new step.
    std::vector<std::pair<int, PortState>> printed(engine.ports().size(), {-2, PortState::Stopped});
    QObject::connect(&engine, &StationEngine::portChanged, [&](int index) {
        const PortStatus &port = engine.ports()[index];
        if (terminal) {
            board.draw();
        } else if (printed[index] != std::make_pair(port.row, port.state) && port.state != PortState::Identifying &&
                   port.state != PortState::Stopped &&
                   !(port.state == PortState::Waiting && printed[index].first != -2)) {
            printed[index] = {port.row, port.state};
            PrintPortLine(engine, index, rows.size());
        }
    });
    if (options.echo)
        QObject::connect(&engine, &StationEngine::portMessage, [&](int index, const QString &line) {
            std::fprintf(stderr, "%s: %s\n", Utf8(engine.ports()[index].port).c_str(), Utf8(line).c_str());
        });
    if (terminal) {
        QObject::connect(&redraw, &QTimer::timeout, [&] { board.draw(); });
        redraw.start(1000);
        board.draw();
    }

    // Ctrl-C: every detector in hand finishes and no other is taken (a second one ends the program).
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [&] {
        if (session.stopRequested())
            engine.stop();
    });
    stopWatch.start(100);

    QEventLoop loop;
    QObject::connect(&engine, &StationEngine::finished, &loop, &QEventLoop::quit);
    if (engine.running())
        loop.exec();
    if (terminal)
        board.draw();

    StationTotals totals = engine.totals();
    std::vector<BatchRow> failed = engine.failedRows();
    std::vector<BatchRow> untaken = engine.untakenRows();
    std::printf("Batch done: %d provisioned, %zu failed, %zu not started.\n", totals.done, failed.size(),
                untaken.size());
    for (const BatchRow &row : failed)
        std::printf("Failed: %s\n", row.tag.c_str());
    for (const BatchRow &row : untaken)
        std::printf("Not started: %s\n", row.tag.c_str());
    std::fflush(stdout);
    return failed.empty() && untaken.empty() ? 0 : 1;
}
