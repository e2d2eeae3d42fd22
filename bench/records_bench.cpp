// The records store under load. Usage:
//   records_bench fill --db FILE --rows N         N provisioned rows of N/4 detectors in one transaction
//   records_bench commit --db FILE --count N --station S
//                                                  N runs as the tool makes them: the row committed as sending,
//                                                  then provisioned; prints "failed=<n> wall=<s>"
#include "bench/bench_tool.h"
#include "records/records_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *TextOption(int argc, char **argv, const char *name, const char *fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

std::string Mac(long long n)
{
    char text[32];
    std::snprintf(text, sizeof text, "0013A200%08llX", n & 0xffffffffLL);
    return text;
}

int Fill(const std::string &path, long long rows)
{
    {
        RecordsStore store(path);
        if (!store.open()) {
            std::fprintf(stderr, "records_bench: %s\n", store.error().c_str());
            return 1;
        }
    }
    // The schema is the store's; the rows go in through one transaction to be quick.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open())
        return 1;
    QSqlQuery query(db);
    query.exec(QStringLiteral("BEGIN"));
    query.prepare(QStringLiteral("INSERT INTO events (time, mac, network_id, tag, join_key, state, state_time) "
                                 "VALUES (?, ?, 890, ?, '00112233445566778899aabbccddeeff', 'provisioned', ?)"));
    for (long long i = 0; i < rows; ++i) {
        QString time = QStringLiteral("2026-12-01T00:00:00.%1Z").arg(i % 1000, 3, 10, QLatin1Char('0'));
        query.addBindValue(time);
        query.addBindValue(QString::fromStdString(Mac(i % (rows / 4 + 1))));
        query.addBindValue(QStringLiteral("T%1").arg(i));
        query.addBindValue(time);
        if (!query.exec())
            return 1;
    }
    query.exec(QStringLiteral("COMMIT"));
    std::printf("rows=%lld mac=%s\n", rows, Mac(7).c_str());
    return 0;
}

int Commit(const std::string &path, int count, const std::string &station)
{
    RecordsStore store(path);
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        EventRow row;
        row.time = row.stateTime = RecordsStore::NowUtc();
        row.station = station;
        row.mac = Mac(i) + station;
        row.networkId = 890;
        row.tag = station + "-" + std::to_string(i);
        row.joinKey = "00112233445566778899aabbccddeeff";
        row.state = "sending";
        TagHolder holder;
        if (store.commitSending(row, holder) != TagCheck::Free || !store.updateState(row.id, "provisioned", "")) {
            std::fprintf(stderr, "records_bench: %s\n", store.error().c_str());
            ++failed;
        }
    }
    std::printf("failed=%d wall=%.6f\n", failed, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::string path = TextOption(argc, argv, "--db", "records_bench.db");
    if (argc > 1 && std::strcmp(argv[1], "fill") == 0)
        return Fill(path, static_cast<long long>(NumberOption(argc, argv, "--rows", 100000)));
    if (argc > 1 && std::strcmp(argv[1], "commit") == 0)
        return Commit(path, static_cast<int>(NumberOption(argc, argv, "--count", 50)),
                      TextOption(argc, argv, "--station", "S1"));
    std::fprintf(stderr, "usage: records_bench fill|commit --db FILE ...\n");
    return 2;
}
