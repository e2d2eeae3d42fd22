// The records store on both databases: the schema, the claims that give a tag to one detector, hostile text,
// and the faults of each kind of database.
#include "records/record_states.h"
#include "records/records_store.h"
#include "tests/support/postgres_server.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <latch>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Backend { Sqlite, Postgres };

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

EventRow Row(const std::string &mac, const std::string &tag, int networkId = 890)
{
    EventRow row;
    row.time = row.stateTime = RecordsStore::NowUtc();
    row.station = "bench-1";
    row.port = "COM7 (/dev/pts/3)";
    row.operatorName = "tech";
    row.toolVersion = "1.9";
    row.serial = "WGD23110042";
    row.mac = RecordsStore::NormalizedMac(mac);
    row.scheme = "tagged";
    row.networkId = networkId;
    row.tag = tag;
    row.joinKey = "00112233445566778899aabbccddeeff";
    row.state = "sending";
    return row;
}

class StoreTest : public testing::TestWithParam<Backend> {
protected:
    QTemporaryDir dir;
    std::unique_ptr<PostgresServer> server;
    std::string location;

    void SetUp() override
    {
        if (GetParam() == Backend::Postgres) {
            server = std::make_unique<PostgresServer>();
            ASSERT_TRUE(server->ready()) << server->error();
            location = server->url();
        } else {
            location = dir.filePath("vt_zezezo.db").toStdString();
        }
    }

    std::vector<EventRow> All(RecordsStore &store, const RecordFilter &filter = {})
    {
        std::vector<EventRow> rows;
        EXPECT_TRUE(store.list(filter, rows)) << store.error();
        return rows;
    }
};

void PrintTo(Backend backend, std::ostream *os) { *os << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL"); }

std::string BackendName(const testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

TEST_P(StoreTest, RowRoundTripsWithHostileTextAndStatesFollow)
{
    RecordsStore store(location);
    ASSERT_TRUE(store.open()) << store.error();
    // Tags are user input: quotes, semicolons and SQL words are text like any other.
    for (const std::string tag : {"VT'; DROP--", "a\"b;c", "x' OR '1'='1"}) {
        EventRow row = Row("0013a200-41b7-c9e5", tag);
        TagHolder holder;
        ASSERT_EQ(store.commitSending(row, holder), TagCheck::Free) << store.error();
        ASSERT_GT(row.id, 0);
        ASSERT_TRUE(store.updateState(row.id, "provisioned", "0013A20041B7C9E5-x.ypif")) << store.error();
    }
    std::vector<EventRow> rows = All(store);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tag, "VT'; DROP--");
    EXPECT_EQ(rows[2].tag, "x' OR '1'='1");
    EXPECT_EQ(rows[1].mac, "0013A20041B7C9E5");
    EXPECT_EQ(rows[1].state, "provisioned");
    EXPECT_EQ(rows[1].ypifFile, "0013A20041B7C9E5-x.ypif");
    EXPECT_EQ(rows[1].joinKey, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(rows[1].port, "COM7 (/dev/pts/3)");
    EXPECT_EQ(All(store, RecordFilter{"", "a\"b;c", std::nullopt, "", ""}).size(), 1u);
    EXPECT_EQ(All(store, RecordFilter{"", "VT'; DROP--' OR 1=1 --", std::nullopt, "", ""}).size(), 0u);
}

TEST_P(StoreTest, ATagBelongsToOneDetectorPerNetwork)
{
    RecordsStore store(location);
    ASSERT_TRUE(store.open()) << store.error();
    TagHolder holder;
    EventRow first = Row("0013A20041B7C9E5", "VT-01");
    ASSERT_EQ(store.commitSending(first, holder), TagCheck::Free);

    // The same detector with the same tag again: history.
    EXPECT_EQ(store.checkTag(890, "VT-01", "0013a20041b7c9e5", holder), TagCheck::Free);
    EventRow again = Row("0013A20041B7C9E5", "VT-01");
    EXPECT_EQ(store.commitSending(again, holder), TagCheck::Free);
    // Another network: another tag space.
    EventRow otherNetwork = Row("0013A20041B7C9E6", "VT-01", 891);
    EXPECT_EQ(store.commitSending(otherNetwork, holder), TagCheck::Free);

    // Another detector: refused, and nothing of it is written.
    EXPECT_EQ(store.checkTag(890, "VT-01", "0013A20041B7C9E6", holder), TagCheck::Taken);
    EXPECT_EQ(holder.mac, "0013A20041B7C9E5");
    EXPECT_EQ(holder.time, first.time);
    EventRow second = Row("0013A20041B7C9E6", "VT-01");
    EXPECT_EQ(store.commitSending(second, holder), TagCheck::Taken);
    EXPECT_EQ(second.id, 0);
    EXPECT_EQ(All(store).size(), 3u);

    // Given again on purpose: recorded, and the claim moves.
    second.tagReused = true;
    EXPECT_EQ(store.commitSending(second, holder), TagCheck::Free);
    EXPECT_TRUE(All(store, RecordFilter{"0013A20041B7C9E6", "", 890, "", ""}).back().tagReused);
    EXPECT_EQ(store.checkTag(890, "VT-01", "0013A20041B7C9E5", holder), TagCheck::Taken);
    EXPECT_EQ(holder.mac, "0013A20041B7C9E6");
}

// A run that ended before its key went out lets go of its tag; one that moved the tag gives it back to the
// detector that may hold it.
TEST_P(StoreTest, AClaimOfARunWhoseKeyNeverWentOutIsReleased)
{
    RecordsStore store(location);
    ASSERT_TRUE(store.open()) << store.error();
    TagHolder holder;
    EventRow failed = Row("0013A20041B7C9E5", "VT-01");
    ASSERT_EQ(store.commitSending(failed, holder), TagCheck::Free);
    ASSERT_TRUE(store.releaseClaim(failed.id)) << store.error();
    EXPECT_EQ(store.checkTag(890, "VT-01", "0013A20041B7C9E6", holder), TagCheck::Free);

    EventRow holderRow = Row("0013A20041B7C9E6", "VT-01");
    ASSERT_EQ(store.commitSending(holderRow, holder), TagCheck::Free);
    ASSERT_TRUE(store.updateState(holderRow.id, RecordState::PROVISIONED, ""));
    EventRow moved = Row("0013A20041B7C9E7", "VT-01");
    moved.tagReused = true;
    ASSERT_EQ(store.commitSending(moved, holder), TagCheck::Free);
    ASSERT_TRUE(store.releaseClaim(moved.id)) << store.error();
    EXPECT_EQ(store.checkTag(890, "VT-01", "0013A20041B7C9E7", holder), TagCheck::Taken);
    EXPECT_EQ(holder.mac, "0013A20041B7C9E6");
    // A claim another run has taken since is not this run's to release.
    ASSERT_TRUE(store.releaseClaim(failed.id)) << store.error();
    EXPECT_EQ(store.checkTag(890, "VT-01", "0013A20041B7C9E7", holder), TagCheck::Taken);
}

// Two stations both saw the tag free; the database lets exactly one claim it.
TEST_P(StoreTest, TwoStationsRacingForOneTagOneWins)
{
    RecordsStore a(location), b(location);
    ASSERT_TRUE(a.open()) << a.error();
    ASSERT_TRUE(b.open()) << b.error();
    TagHolder holder;
    ASSERT_EQ(a.checkTag(890, "VT-07", "0013A20041B7C9E5", holder), TagCheck::Free);
    ASSERT_EQ(b.checkTag(890, "VT-07", "0013A20041B7C9E6", holder), TagCheck::Free);
    EventRow rowA = Row("0013A20041B7C9E5", "VT-07");
    EventRow rowB = Row("0013A20041B7C9E6", "VT-07");
    EXPECT_EQ(a.commitSending(rowA, holder), TagCheck::Free);
    EXPECT_EQ(b.commitSending(rowB, holder), TagCheck::Taken);
    EXPECT_EQ(holder.mac, "0013A20041B7C9E5");
    EXPECT_EQ(All(b).size(), 1u);
}

TEST_P(StoreTest, FiltersSelectByMacTagNetworkTimeAndState)
{
    RecordsStore store(location);
    ASSERT_TRUE(store.open()) << store.error();
    TagHolder holder;
    EventRow old = Row("0013A20041B7C9E5", "VT-01");
    old.time = "2025-03-14T10:21:07Z";
    ASSERT_EQ(store.commitSending(old, holder), TagCheck::Free);
    EventRow recent = Row("0013A20041B7C9E6", "VT-02", 5);
    ASSERT_EQ(store.commitSending(recent, holder), TagCheck::Free);
    ASSERT_TRUE(store.updateState(recent.id, "unconfirmed", ""));
    EventRow reset = Row("0013A20041B7C9E5", "");
    reset.state = "reset";
    ASSERT_TRUE(store.addEvent(reset));

    struct Case {
        RecordFilter filter;
        std::vector<long long> ids;
    };
    for (const Case &c : std::vector<Case>{
             {{"0013:a200:41b7:c9e5", "", std::nullopt, "", ""}, {old.id, reset.id}},
             {{"", "VT-02", std::nullopt, "", ""}, {recent.id}},
             {{"", "", 5, "", ""}, {recent.id}},
             {{"", "", std::nullopt, "2026-01-01", ""}, {recent.id, reset.id}},
             {{"", "", std::nullopt, "", "reset"}, {reset.id}},
             {{"0013A20041B7C9E5", "", 890, "2025-03-14", "sending"}, {old.id}},
         }) {
        std::vector<long long> ids;
        for (const EventRow &row : All(store, c.filter))
            ids.push_back(row.id);
        EXPECT_EQ(ids, c.ids) << c.filter.mac << "|" << c.filter.tag << "|" << c.filter.since << "|" << c.filter.state;
    }
}

// A statement on a connection of the test's own: the store's connection is private.
void RawSql(Backend backend, const PostgresServer *server, const std::string &location,
            const std::function<void(QSqlQuery &)> &use)
{
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(backend == Backend::Postgres ? "QPSQL" : "QSQLITE", "raw");
        if (backend == Backend::Postgres) {
            raw.setHostName(QString::fromStdString(server->socketDir()));
            raw.setUserName(PostgresServer::USER);
            raw.setPassword(PostgresServer::PASSWORD);
            raw.setDatabaseName("postgres");
        } else {
            raw.setDatabaseName(QString::fromStdString(location));
        }
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        use(query);
        query.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase("raw");
}

TEST_P(StoreTest, DatabaseOfAnEarlierVersionIsMigratedAndNewerOnesAreRefused)
{
    // The schema as the first versions of the tool made it, with a row of theirs.
    QString id = GetParam() == Backend::Postgres ? "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY";
    RawSql(GetParam(), server.get(), location, [&](QSqlQuery &query) {
        for (const QString &statement : QStringList{
                 "CREATE TABLE schema_version (version INTEGER NOT NULL)",
                 "CREATE TABLE events (id " + id + ", time TEXT NOT NULL, station TEXT NOT NULL DEFAULT '', "
                 "port TEXT NOT NULL DEFAULT '', operator TEXT NOT NULL DEFAULT '', tool_version TEXT NOT NULL DEFAULT '', "
                 "serial TEXT NOT NULL DEFAULT '', hw_version TEXT NOT NULL DEFAULT '', sw_version TEXT NOT NULL DEFAULT '', "
                 "mac TEXT NOT NULL, scheme TEXT NOT NULL DEFAULT '', network_id INTEGER NOT NULL DEFAULT 0, "
                 "tag TEXT NOT NULL DEFAULT '', join_key TEXT NOT NULL DEFAULT '', ypif_file TEXT NOT NULL DEFAULT '', "
                 "state TEXT NOT NULL, state_time TEXT NOT NULL, tag_reused INTEGER NOT NULL DEFAULT 0, "
                 "import_key TEXT UNIQUE)",
                 QString("CREATE TABLE tag_claims (network_id INTEGER NOT NULL, tag TEXT NOT NULL, mac TEXT NOT NULL, "
                         "time TEXT NOT NULL, event_id BIGINT NOT NULL, PRIMARY KEY (network_id, tag))"),
                 QString("CREATE INDEX events_mac ON events (mac)"), QString("CREATE INDEX events_time ON events (time)"),
                 QString("INSERT INTO schema_version (version) VALUES (1), (2)"),
                 QString("INSERT INTO events (time, mac, tag, network_id, join_key, state, state_time) VALUES "
                         "('2025-03-14T10:21:07.000Z', '0013A20041B7C9E5', 'VT-01', 890, "
                         "'00112233445566778899aabbccddeeff', 'sending', '2025-03-14T10:21:07.000Z')"),
             })
            EXPECT_TRUE(query.exec(statement)) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    });
    {
        RecordsStore store(location);
        ASSERT_TRUE(store.open()) << store.error();
        std::vector<EventRow> rows = All(store);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, RecordState::SENDING);
        EXPECT_EQ(rows[0].joinKey, "00112233445566778899aabbccddeeff");
        EXPECT_EQ(rows[0].ypifTime, 0);
        TagHolder holder;
        EventRow row = Row("0013A20041B7C9E6", "VT-02");
        EXPECT_EQ(store.commitRow(row, holder), TagCheck::Free) << store.error();
        EXPECT_TRUE(store.updateState(row.id, RecordState::PROVISIONED, "x.ypif", 1765000000)) << store.error();
        EXPECT_EQ(All(store).back().ypifTime, 1765000000);
    }
    RawSql(GetParam(), server.get(), location, [](QSqlQuery &query) {
        EXPECT_TRUE(query.exec("INSERT INTO schema_version (version) VALUES (99)"));
    });
    RecordsStore newer(location);
    EXPECT_FALSE(newer.open());
    EXPECT_NE(newer.error().find("newer version"), std::string::npos) << newer.error();
}

// Every filter of the list, and --since with --state, is answered from an index: never a scan of all rows.
TEST_P(StoreTest, EveryFilterOfTheListUsesAnIndex)
{
    {
        RecordsStore store(location);
        ASSERT_TRUE(store.open()) << store.error();
    }
    const RecordFilter filters[] = {
        {"0013A20041B7C9E5", "", std::nullopt, "", ""},
        {"", "VT-01", std::nullopt, "", ""},
        {"", "", 890, "", ""},
        {"", "", std::nullopt, "2026-12-01", ""},
        {"", "", std::nullopt, "", RecordState::PROVISIONED},
        {"", "", std::nullopt, "2026-12-01", RecordState::PROVISIONED},
        {"0013A20041B7C9E5", "VT-01", 890, "2026-12-01", RecordState::UNCONFIRMED},
    };
    for (const RecordFilter &filter : filters) {
        ListStatement statement = RecordsStore::ListQuery(filter);
        SCOPED_TRACE(statement.sql.toStdString());
        std::string plan;
        RawSql(GetParam(), server.get(), location, [&](QSqlQuery &query) {
            if (GetParam() == Backend::Sqlite) {
                ASSERT_TRUE(query.prepare("EXPLAIN QUERY PLAN " + statement.sql));
                for (const QVariant &value : statement.values)
                    query.addBindValue(value);
                ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
                while (query.next())
                    plan += query.value(3).toString().toStdString() + "\n";
                return;
            }
            // The planner takes a scan of a small table whenever it may: forbidden here, it scans only
            // where no index answers the query.
            ASSERT_TRUE(query.exec("SET enable_seqscan = off"));
            QString sql = statement.sql;
            for (const QVariant &value : statement.values) {
                QString literal = value.typeId() == QMetaType::Int ? value.toString() : "'" + value.toString() + "'";
                sql.replace(sql.indexOf('?'), 1, literal);
            }
            ASSERT_TRUE(query.exec("EXPLAIN " + sql)) << query.lastError().text().toStdString();
            while (query.next())
                plan += query.value(0).toString().toStdString() + "\n";
        });
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(plan.find("SCAN events"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("Seq Scan on events"), std::string::npos) << plan;
        // Walking the key's index in id order and filtering every row is a full scan too.
        EXPECT_EQ(plan.find("events_pkey"), std::string::npos) << plan;
    }
}

// A log whose runs were recorded live adds nothing when it is imported: the same detector, the same key (the
// log upper-cases it), within the second of the run. Another key or another time is history to add.
TEST_P(StoreTest, ImportSkipsRecordsOfRunsRecordedLive)
{
    RecordsStore store(location);
    ASSERT_TRUE(store.open()) << store.error();
    TagHolder holder;
    EventRow live = Row("0013A20041B7C9E5", "VT-01");
    live.time = live.stateTime = "2026-12-17T04:18:13.250Z";
    live.state = RecordState::APPROVED;
    ASSERT_EQ(store.commitRow(live, holder), TagCheck::Free) << store.error();
    ASSERT_TRUE(store.updateState(live.id, RecordState::PROVISIONED, ""));
    EventRow liveReset = Row("0013A20041B7C9E5", "");
    liveReset.time = liveReset.stateTime = "2026-12-17T05:00:00.900Z";
    liveReset.state = RecordState::RESET;
    liveReset.joinKey.clear();
    ASSERT_TRUE(store.addEvent(liveReset));

    struct Case {
        const char *name;
        const char *time;
        const char *key;
        const char *state;
        bool added;
    };
    const Case cases[] = {
        {"the run, key upper-cased", "2026-12-17T04:18:14Z", "00112233445566778899AABBCCDDEEFF", RecordState::PROVISIONED, false},
        {"the reset", "2026-12-17T05:00:00Z", "", RecordState::RESET, false},
        {"another key", "2026-12-17T04:18:14Z", "FF112233445566778899AABBCCDDEEFF", RecordState::PROVISIONED, true},
        {"an hour earlier", "2026-12-17T03:18:14Z", "00112233445566778899AABBCCDDEEFF", RecordState::PROVISIONED, true},
        {"a reset a day later", "2026-12-18T05:00:00Z", "", RecordState::RESET, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventRow logged = Row("0013A20041B7C9E5", c.key[0] ? "VT-01" : "");
        logged.time = logged.stateTime = c.time;
        logged.joinKey = c.key;
        logged.state = c.state;
        logged.importKey = std::string("line of ") + c.name;
        bool added = !c.added;
        ASSERT_TRUE(store.importEvent(logged, &added)) << store.error();
        EXPECT_EQ(added, c.added);
    }
    EXPECT_EQ(All(store).size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Databases, StoreTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

class SqliteStoreTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::string path = dir.filePath("vt_zezezo.db").toStdString();
};

TEST_F(SqliteStoreTest, FileIsOwnerOnlyAndWritesAhead)
{
    RecordsStore store(path);
    ASSERT_TRUE(store.open()) << store.error();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
    raw.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(raw.open());
    {
        QSqlQuery query(raw);
        ASSERT_TRUE(query.exec("PRAGMA journal_mode") && query.next());
        EXPECT_EQ(query.value(0).toString(), "wal");
    }
    raw.close();
    raw = QSqlDatabase();
    QSqlDatabase::removeDatabase("raw");
}

// A -shm file beside the database that SQLite may not write (made immutable): a writer is refused with the
// file named, a reader (which SQLite lets read it) still reads.
TEST_F(SqliteStoreTest, CompanionFileThatCanNotBeWrittenIsNamedAndAReaderStillReads)
{
    {
        RecordsStore store(path);
        EventRow row = Row("0013A20041B7C9E5", "VT-01");
        TagHolder holder;
        ASSERT_EQ(store.commitRow(row, holder), TagCheck::Free) << store.error();
    }
    const QString shm = QString::fromStdString(path + "-shm");
    std::ofstream(shm.toStdString()).close();
    if (QProcess::execute("chattr", {"+i", shm}) != 0)
        GTEST_SKIP() << "chattr +i is not allowed here (needs root and a file system with the flag)";
    RecordsStore writer(path);
    bool opened = writer.open();
    RecordsStore reader(path);
    reader.setReadOnly(true);
    std::vector<EventRow> rows;
    bool read = reader.list({}, rows);
    QProcess::execute("chattr", {"-i", shm});

    EXPECT_FALSE(opened);
    EXPECT_NE(writer.error().find("the file " + shm.toStdString() +
                                  ", which SQLite keeps beside the database, can not be written ("),
              std::string::npos)
        << writer.error();
    EXPECT_TRUE(read) << reader.error();
    EXPECT_EQ(rows.size(), 1u);
}

// SQLite's -shm file made immutable while the store has it mapped: the next call is refused with the file named
// instead of a bus error, and the store goes without closing the connection (closing writes to the file too).
TEST_F(SqliteStoreTest, CompanionFileMadeImmutableWhileOpenIsNamedNotABusError)
{
    const QString shm = QString::fromStdString(path + "-shm");
    bool updated = true;
    std::string error;
    {
        RecordsStore store(path);
        EventRow row = Row("0013A20041B7C9E5", "VT-01");
        TagHolder holder;
        ASSERT_EQ(store.commitRow(row, holder), TagCheck::Free) << store.error();
        if (QProcess::execute("chattr", {"+i", shm}) != 0)
            GTEST_SKIP() << "chattr +i is not allowed here (needs root and a file system with the flag)";
        updated = store.updateState(row.id, RecordState::PROVISIONED, "");
        error = store.error();
        store.close();
    }
    QProcess::execute("chattr", {"-i", shm});
    EXPECT_FALSE(updated);
    EXPECT_NE(error.find("the file " + shm.toStdString() + ", which SQLite keeps beside the database, can not be written"),
              std::string::npos)
        << error;
    RecordsStore reader(path);
    std::vector<EventRow> rows;
    EXPECT_TRUE(reader.list({}, rows)) << reader.error();
    ASSERT_EQ(rows.size(), 1u) << "the row committed before stays";
    EXPECT_EQ(rows[0].state, RecordState::SENDING);
}

// Programs meeting a new file at once (a station's workers starting together) all get it: SQLite refuses
// the switch to WAL at once, without its busy wait, while another connection has the file open.
TEST_F(SqliteStoreTest, ConnectionsOpeningANewFileAtOnceAllGetIt)
{
    constexpr int CONNECTIONS = 8;
    for (int round = 0; round < 20; ++round) {
        std::string file = dir.filePath(QString("fresh%1.db").arg(round)).toStdString();
        std::latch start(CONNECTIONS);
        std::atomic<int> failed{0};
        std::string firstError;
        std::vector<std::thread> threads;
        threads.reserve(CONNECTIONS);
        for (int i = 0; i < CONNECTIONS; ++i)
            threads.emplace_back([&] {
                RecordsStore store(file);
                start.arrive_and_wait();
                if (!store.open() && failed++ == 0)
                    firstError = store.error();
            });
        for (std::thread &thread : threads)
            thread.join();
        ASSERT_EQ(failed.load(), 0) << "round " << round << ": " << firstError;
    }
}

TEST_F(SqliteStoreTest, FileThatIsNoDatabaseIsNamedAndLeftAsItIs)
{
    const std::string text = "03-14-2025 10:21:07: SN=WGD23110042, a log saved under the wrong name\r\n";
    std::ofstream(path, std::ios::binary) << text;
    RecordsStore store(path);
    EXPECT_FALSE(store.open());
    EXPECT_NE(store.error().find("not a database"), std::string::npos) << store.error();
    TagHolder holder;
    EventRow row = Row("0013A20041B7C9E5", "VT-01");
    EXPECT_EQ(store.commitSending(row, holder), TagCheck::Error);
    EXPECT_EQ(Slurp(path), text);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

TEST_F(SqliteStoreTest, FolderThatCannotHoldTheFileGivesAClearError)
{
    RecordsStore store(dir.filePath("missing/vt_zezezo.db").toStdString());
    EXPECT_FALSE(store.open());
    EXPECT_NE(store.error().find("can not create the file"), std::string::npos) << store.error();
}

// The disk fills while the row is committed: the commit fails, and the database stays whole.
TEST_F(SqliteStoreTest, FullDiskFailsTheCommitAndKeepsTheDatabase)
{
    {
        RecordsStore store(path);
        ASSERT_TRUE(store.open()) << store.error();
    }
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = 1024;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(3);
            RecordsStore store(path);
            TagHolder holder;
            EventRow row = Row("0013A20041B7C9E5", "VT-01");
            _exit(store.commitSending(row, holder) == TagCheck::Error && !store.error().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    RecordsStore store(path);
    std::vector<EventRow> rows;
    ASSERT_TRUE(store.list({}, rows)) << store.error();
    EXPECT_TRUE(rows.empty());
}

class PostgresStoreTest : public testing::Test {
protected:
    PostgresServer server;
    void SetUp() override { ASSERT_TRUE(server.ready()) << server.error(); }
};

TEST_F(PostgresStoreTest, WrongPasswordPortOrHostIsAClearErrorWithoutThePassword)
{
    std::string socket = QUrl::toPercentEncoding(QString::fromStdString(server.socketDir())).toStdString();
    for (const std::string &url : std::vector<std::string>{
             "postgresql://postgres:wrong-secret@/postgres?host=" + socket,
             "postgresql://postgres:wrong-secret@:5999/postgres?host=" + socket,
             std::string("postgresql://postgres:wrong-secret@/postgres?host=%2Fnonexistent-folder"),
         }) {
        RecordsStore store(url);
        EXPECT_FALSE(store.open()) << url;
        EXPECT_FALSE(store.error().empty()) << url;
        EXPECT_EQ(store.error().find("wrong-secret"), std::string::npos) << store.error();
        EXPECT_EQ(store.displayLocation().find("wrong-secret"), std::string::npos) << store.displayLocation();
    }
}

TEST_F(PostgresStoreTest, PasswordFromTheEnvironmentWhenTheUrlHasNone)
{
    RecordsStore without(server.url(false));
    unsetenv("PGPASSWORD");
    EXPECT_FALSE(without.open());
    setenv("PGPASSWORD", PostgresServer::PASSWORD, 1);
    RecordsStore withEnvironment(server.url(false));
    EXPECT_TRUE(withEnvironment.open()) << withEnvironment.error();
    unsetenv("PGPASSWORD");
}

TEST_F(PostgresStoreTest, ServerGoneIsAnErrorNotAHang)
{
    RecordsStore store(server.url());
    ASSERT_TRUE(store.open()) << store.error();
    ASSERT_TRUE(server.stop());
    TagHolder holder;
    EventRow row = Row("0013A20041B7C9E5", "VT-01");
    EXPECT_EQ(store.commitSending(row, holder), TagCheck::Error);
    EXPECT_FALSE(store.error().empty());
}

// A server that stops answering on an open connection (its processes stopped, the socket open): each kind of
// call fails within the limit and says so; once the server runs again the next call connects anew and works.
TEST_F(PostgresStoreTest, ServerThatStopsAnsweringFailsEachCallWithinTheLimit)
{
    RecordsStore store(server.url());
    store.setReplyLimit(std::chrono::seconds(2));
    EventRow first = Row("0013A20041B7C9E5", "VT-01");
    TagHolder holder;
    ASSERT_EQ(store.commitRow(first, holder), TagCheck::Free) << store.error();
    // A row a call is handed is the caller's time, not the server's: a slow reader is not cut.
    std::vector<EventRow> slowly;
    ASSERT_TRUE(store.forEach({}, [&](const EventRow &row) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        slowly.push_back(row);
        return true;
    })) << store.error();
    const std::vector<std::pair<const char *, std::function<bool()>>> calls = {
        {"commitRow", [&] {
             EventRow row = Row("0013A20041B7C9E6", "VT-02");
             return store.commitRow(row, holder) != TagCheck::Error;
         }},
        {"list", [&] {
             std::vector<EventRow> rows;
             return store.list({}, rows);
         }},
    };
    for (const auto &[name, call] : calls) {
        ASSERT_TRUE(store.open()) << name << ": " << store.error();
        ASSERT_TRUE(server.pause()) << name;
        auto start = std::chrono::steady_clock::now();
        bool done = call();
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(server.resume()) << name;
        EXPECT_FALSE(done) << name;
        EXPECT_LT(took, std::chrono::seconds(5)) << name;
        EXPECT_EQ(store.error(), "the records database has not answered for 2 s (the connection is dropped).")
            << name;
        EXPECT_FALSE(store.isOpen()) << name;
    }
    std::vector<EventRow> rows;
    EXPECT_TRUE(store.list({}, rows)) << store.error();
    EXPECT_FALSE(rows.empty());
}

// A location in a message never shows a password, whatever was given: a scheme in capitals, a URL the
// driver can not read, a password with a slash, a mistyped scheme that makes it a file name.
TEST(RecordsLocation, NoMessageShowsThePassword)
{
    struct Case {
        std::string location;
        bool postgres;
        std::string shown;
        std::string reason;
    };
    const Case cases[] = {
        {"PostgreSQL://vt:secret-pw@/vt_records?host=%2Fnonexistent", true, "PostgreSQL://vt@/vt_records?host=%2Fnonexistent", ""},
        {"POSTGRES://vt:secret-pw@/vt_records?host=%2Fnonexistent", true, "POSTGRES://vt@/vt_records?host=%2Fnonexistent", ""},
        {"postgresql://vt:secret-pw@db.plant:99999/vt_records", true, "postgresql://vt@db.plant:99999/vt_records",
         "not a valid URL: invalid port"},
        {"postgresql://vt:secret-pw@db.plant:port/vt_records", true, "postgresql://vt@db.plant:port/vt_records",
         "not a valid URL"},
        {"postgresql://vt:sec/ret-pw@/vt_records?host=%2Fnonexistent", true, "postgresql://vt@/vt_records?host=%2Fnonexistent", ""},
        {"postgresql://vt:sec@ret-pw@/vt_records?host=%2Fnonexistent", true, "postgresql://vt@/vt_records?host=%2Fnonexistent", ""},
        {"postgresq://vt:secret-pw@db.plant/vt_records", false, "postgresq://vt@db.plant/vt_records", ""},
        {"postgresql://vt@/vt_records?password=secret-pw&host=%2Fnonexistent", true,
         "postgresql://vt@/vt_records?host=%2Fnonexistent", ""},
        {"postgresql://vt@/vt_records?host=%2Fnonexistent&p%61ssword=secret-pw&sslpassword=ret-pw", true,
         "postgresql://vt@/vt_records?host=%2Fnonexistent", ""},
        {"postgresql://vt:secret-pw@/vt_records?host=%2Fnonexistent&sslmod=require", true,
         "postgresql://vt@/vt_records?host=%2Fnonexistent&sslmod=require",
         "the URL's parameter \"sslmod\" is not one libpq takes"},
        {"postgresql://vt@/vt_records?password=secret-pw&options=-c%20a%3Db;c", true, "postgresql://vt@/vt_records?options=-c%20a%3Db;c",
         "the value of the URL's parameter options may not hold \";\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(IsPostgresLocation(c.location), c.postgres);
        RecordsStore store(c.location);
        EXPECT_FALSE(store.open());
        EXPECT_EQ(store.displayLocation(), c.shown);
        EXPECT_EQ(store.error().find("secret"), std::string::npos) << store.error();
        EXPECT_EQ(store.error().find("ret-pw"), std::string::npos) << store.error();
        EXPECT_NE(std::string(".?!").find(store.error().back()), std::string::npos) << store.error();
        EXPECT_EQ(store.error().find('\n'), std::string::npos) << store.error();
        if (!c.reason.empty()) {
            EXPECT_EQ(store.error().rfind(c.reason, 0), 0u) << store.error();
        }
    }
}

TEST(RecordsLocation, ReasonIsOneSentence)
{
    const std::pair<const char *, const char *> cases[] = {
        {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally\n"
         "\tbefore or while processing the request.\nQPSQL: Unable to send query",
         "server closed the connection unexpectedly This probably means the server terminated abnormally before or "
         "while processing the request. QPSQL: Unable to send query."},
        {"database is locked  ", "database is locked."},
        {"a whole sentence.", "a whole sentence."},
        {"", "no reason given."},
    };
    for (const auto &[text, sentence] : cases)
        EXPECT_EQ(OneSentence(text), sentence);
}

}  // namespace
