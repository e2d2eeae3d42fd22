// The station window under load, offscreen, in the home folder of HOME (the detectors are the caller's
// wgd-sim links in its ports folder). Usage:
//   station_window_bench --ports COM31,COM32 --batch FILE [--session-rows N]
// Opens the window on those ports with the list, puts N rows of this PC on those ports into the session
// (the store makes the schema; the rows go in through one transaction), presses Start and waits for the
// batch's end. Prints "detectors=<n> cpu_per_detector=<s> wall=<s>": the window's own processor time from
// its first finished detector to its last, over the detectors in between, and the batch's wall time from
// Start to its end.
#include "bench/bench_tool.h"
#include "bench/process_usage.h"
#include "records/records_store.h"
#include "station/window/session_records.h"
#include "station/window/station_settings.h"
#include "station/window/station_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QSysInfo>
#include <QVariant>

#include <cstdio>
#include <string>

namespace {

bool FillSession(const std::string &location, const QStringList &ports, long rows)
{
    {
        RecordsStore store(location);
        if (!store.open()) {
            std::fprintf(stderr, "station_window_bench: %s\n", store.error().c_str());
            return false;
        }
    }
    bool filled = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(QString::fromStdString(location));
        QSqlQuery query(db);
        filled = db.open() && query.exec(QStringLiteral("BEGIN")) &&
                 query.prepare(QStringLiteral("INSERT INTO events (time, station, port, serial, mac, scheme, network_id, "
                                              "tag, join_key, state, state_time) VALUES (?, ?, ?, ?, ?, 'tagged', 900, ?, "
                                              "'00112233445566778899aabbccddeeff', 'provisioned', ?)"));
        const QString host = QSysInfo::machineHostName();
        for (long i = 0; filled && i < rows; ++i) {
            QString now = QString::fromStdString(RecordsStore::NowUtc());
            query.addBindValue(now);
            query.addBindValue(host);
            query.addBindValue(ports[static_cast<int>(i % ports.size())] + QStringLiteral(" (/dev/pts/0)"));
            query.addBindValue(QStringLiteral("WGD%1").arg(50000000 + i));
            query.addBindValue(QStringLiteral("0013A2FF%1").arg(i, 8, 16, QLatin1Char('0')).toUpper());
            query.addBindValue(QStringLiteral("F-%1").arg(i));
            query.addBindValue(now);
            filled = query.exec();
        }
        filled = filled && query.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return filled;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QStringList ports = QString(TextOption(argc, argv, "--ports", "COM31")).split(',');
    long sessionRows = std::atol(TextOption(argc, argv, "--session-rows", "0"));

    StationOptions options;
    for (const QString &port : ports)
        options.ports.push_back(port.toStdString());
    options.networkId = 900;
    options.batchFile = TextOption(argc, argv, "--batch", "");
    StationWindow window(options, StationSettingsPath());
    window.resize(1280, 800);
    window.show();
    if (sessionRows > 0 && !FillSession(StationRecordsLocation(), ports, sessionRows))
        return 1;

    int finished = 0;
    double firstCpu = 0;
    double lastCpu = 0;
    QObject::connect(&window.engine(), &StationEngine::detectorFinished, [&] {
        // Measured after the window's own handler, which was connected first.
        (finished++ == 0 ? firstCpu : lastCpu) = CpuSeconds();
    });
    QEventLoop loop;
    QObject::connect(&window.engine(), &StationEngine::finished, &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    window.start();
    if (!window.engine().running()) {
        std::fprintf(stderr, "station_window_bench: %s\n", window.message().toUtf8().constData());
        return 1;
    }
    loop.exec();
    double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    int expectedRows = window.records()->rowCount() - static_cast<int>(sessionRows);
    if (finished < 2 || expectedRows != finished) {
        std::fprintf(stderr, "station_window_bench: %d detectors finished, %d rows added: %s\n", finished, expectedRows,
                     window.message().toUtf8().constData());
        return 1;
    }
    std::printf("detectors=%d provisioned=%d cpu_per_detector=%.6f wall=%.3f\n", finished,
                window.tally().provisioned(), (lastCpu - firstCpu) / (finished - 1), seconds);
    return 0;
}
