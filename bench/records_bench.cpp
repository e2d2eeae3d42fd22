// The records store under load. Usage:
//   records_bench fill --db FILE --rows N         N rows of N/4 detectors (one in ten unconfirmed) in one statement
//   records_bench commit --db FILE --count N --station S
//                                                  N runs as the tool makes them: the row committed as approved,
//                                                  marked sending, then provisioned; prints "failed=<n> wall=<s>"
#include "bench/bench_tool.h"
#include "records/record_states.h"
#include "records/records_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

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
    // The schema is the store's; the rows are made by the database itself in one statement, which is quick
    // enough for a million: two seconds apart from 2025-12-01, one in ten unconfirmed, four rows a detector.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open())
        return 1;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "INSERT INTO events (time, station, port, operator, tool_version, serial, hw_version, sw_version, mac, "
        "scheme, network_id, tag, join_key, state, state_time) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "SELECT strftime('%Y-%m-%dT%H:%M:%S', 1764547200 + 2 * i, 'unixepoch') || '.000Z', 'bench-1', "
        "'COM7 (/dev/pts/3)', 'tech', '1.9', printf('WGD%08d', i), 'C3', 'WGD firmware V2.14.3 (Nov  8 2023)', "
        "printf('0013A200%08X', i % (? / 4 + 1)), 'tagged', 890, 'T' || i, '00112233445566778899aabbccddeeff', "
        "CASE WHEN i % 10 = 0 THEN 'unconfirmed' ELSE 'provisioned' END, "
        "strftime('%Y-%m-%dT%H:%M:%S', 1764547200 + 2 * i, 'unixepoch') || '.500Z' FROM n"));
    query.addBindValue(rows);
    query.addBindValue(rows);
    if (rows > 0 && !query.exec()) {
        std::fprintf(stderr, "records_bench: %s\n", query.lastError().text().toStdString().c_str());
        return 1;
    }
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
        row.state = RecordState::APPROVED;
        TagHolder holder;
        if (store.commitRow(row, holder) != TagCheck::Free || !store.updateState(row.id, RecordState::SENDING, "") ||
            !store.updateState(row.id, RecordState::PROVISIONED, "")) {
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
