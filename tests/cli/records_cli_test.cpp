// Key escrow end to end: vt_zezezo-cli against the simulated detector, its records in SQLite or in a throwaway
// PostgreSQL server, read back the way a technician would (the records command) or with the store itself.
#include "records/records_store.h"
#include "tests/support/cli_process.h"
#include "tests/support/postgres_server.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

enum class Backend { Sqlite, Postgres };

void PrintTo(Backend backend, std::ostream *os) { *os << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL"); }

std::string BackendName(const testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::vector<std::string> &lines, const std::string &part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) { return line.find(part) != std::string::npos; });
}

// The keys of the provisioning commands a detector received whole: the last two fields of each "rpr ..." line.
std::vector<std::string> SentKeys(const std::string &received)
{
    std::vector<std::string> keys;
    std::size_t start = 0;
    for (std::size_t end; (end = received.find('\r', start)) != std::string::npos; start = end + 1) {
        std::string line = received.substr(start, end - start);
        if (line.rfind("rpr ", 0) != 0)
            continue;
        std::size_t last = line.rfind(' ');
        std::size_t before = line.rfind(' ', last - 1);
        keys.push_back(Lower(line.substr(before + 1, last - before - 1) + line.substr(last + 1)));
    }
    return keys;
}

bool SentProvisioning(const SimProcess &sim)
{
    return !SentKeys(sim.received()).empty();
}

bool SimNoted(const SimProcess &sim, const std::string &part)
{
    std::vector<std::string> notes = sim.notes();
    return std::any_of(notes.begin(), notes.end(), [&](const std::string &n) { return n.find(part) != std::string::npos; });
}

bool SentRfd(const SimProcess &sim)
{
    return sim.received().find("rfd\r") != std::string::npos;
}

const std::vector<std::string> TAGGED = {"--scheme", "tagged"};
const std::string MAC_A = "0013A20041B7C9E5";
const std::string MAC_B = "0013A20041B7C9E6";

class RecordsCliTest : public testing::Test {
protected:
    TempHome home;
    std::unique_ptr<PostgresServer> server;
    std::string location;  // the store of the test

    void UseSqlite() { location = home.veltrona() + "/vt_zezezo.db"; }
    void UsePostgres()
    {
        server = std::make_unique<PostgresServer>();
        ASSERT_TRUE(server->ready()) << server->error();
        location = server->url();
    }
    void Use(Backend backend)
    {
        if (backend == Backend::Postgres)
            UsePostgres();
        else
            UseSqlite();
    }

    std::unique_ptr<SimProcess> Detector(int com, const std::string &mac, std::vector<std::string> options = TAGGED)
    {
        options.insert(options.end(), {"--mac", mac});
        auto sim = std::make_unique<SimProcess>(home.portsDir(), com, options);
        EXPECT_TRUE(sim->ready()) << sim->error();
        return sim;
    }

    std::vector<std::string> Provision(int com, const std::string &tag, std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments = {"provision", "--port", std::to_string(com), "--network-id", "890",
                                              "--tag", tag, "--records", location};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    std::vector<EventRow> Stored(const RecordFilter &filter = {})
    {
        RecordsStore store(location);
        std::vector<EventRow> rows;
        EXPECT_TRUE(store.list(filter, rows)) << store.error();
        return rows;
    }

    const EventRow *WithKey(const std::vector<EventRow> &rows, const std::string &key)
    {
        for (const EventRow &row : rows)
            if (Lower(row.joinKey) == key)
                return &row;
        return nullptr;
    }
};

// The row is committed, state sending, when the provisioning command reaches the detector; the detector then
// stays silent and the row ends unconfirmed.
TEST_F(RecordsCliTest, RowIsSendingWhenTheCommandArrives)
{
    UseSqlite();
    auto sim = Detector(7, MAC_A, {"--scheme", "tagged", "--mute-after", "rpr"});
    QProcess cli;
    StartCli(cli, home.path(), Provision(7, "VT-01"));
    std::vector<std::string> keys;
    for (int i = 0; i < 3000 && keys.empty() && cli.state() != QProcess::NotRunning; ++i) {
        QThread::msleep(5);
        keys = SentKeys(sim->received());
    }
    ASSERT_EQ(keys.size(), 1u) << sim->received();
    std::vector<EventRow> atArrival = Stored();
    CliResult result = FinishCli(cli, 60000);
    ASSERT_EQ(atArrival.size(), 1u) << Show(result);
    EXPECT_EQ(atArrival[0].state, "sending");
    EXPECT_EQ(Lower(atArrival[0].joinKey), keys[0]);
    EXPECT_EQ(atArrival[0].mac, MAC_A);
    EXPECT_EQ(atArrival[0].tag, "VT-01");
    EXPECT_EQ(atArrival[0].networkId, 890);
    EXPECT_EQ(atArrival[0].port.rfind("COM7 (", 0), 0u) << atArrival[0].port;
    EXPECT_FALSE(atArrival[0].station.empty());
    EXPECT_FALSE(atArrival[0].operatorName.empty());
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    std::vector<EventRow> after = Stored();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].state, "unconfirmed");
}

// A run stopped by its checks sends nothing and records nothing.
TEST_F(RecordsCliTest, RunStoppedByACheckRecordsNothing)
{
    UseSqlite();
    auto sim = Detector(7, MAC_A);
    CliResult result = RunCli(home.path(), {"provision", "--port", "7", "--network-id", "0", "--tag", "VT-01",
                                            "--records", location});
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(Contains(result.out, "Error: Netword ID can not be 0!")) << Show(result);
    EXPECT_FALSE(SentRfd(*sim));
    EXPECT_TRUE(Stored().empty());
}

struct OutcomeCase {
    const char *name;
    std::vector<std::string> simOptions;
    const char *state;
    int exitCode;
};

void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }

class OutcomeTest : public RecordsCliTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTest, StateFollowsWhatTheDetectorAnswered)
{
    const OutcomeCase &c = GetParam();
    UseSqlite();
    auto sim = Detector(7, MAC_A, c.simOptions);
    // The log cannot be written: the key is in the records all the same.
    CliResult result = RunCli(home.path(), Provision(7, "VT-01", {"--log", "/dev/full"}));
    EXPECT_EQ(result.exitCode, c.exitCode) << Show(result);
    std::vector<std::string> keys = SentKeys(sim->received());
    ASSERT_EQ(keys.size(), 1u) << sim->received();
    CliResult csv = RunCli(home.path(), {"records", "--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << Show(csv);
    ASSERT_EQ(csv.out.size(), 2u) << Show(csv);
    EXPECT_NE(Lower(csv.out[1]).find("," + keys[0] + "," + c.state + ","), std::string::npos) << Show(csv);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTest,
    testing::Values(OutcomeCase{"Done", TAGGED, "provisioned", 1},
                    OutcomeCase{"NoDone", {"--scheme", "tagged", "--no-done"}, "unconfirmed", 1},
                    OutcomeCase{"HangUp", {"--scheme", "tagged", "--hangup-after", "rpr"}, "unconfirmed", 1}),
    [](const testing::TestParamInfo<OutcomeCase> &info) { return info.param.name; });

struct ReasonCase {
    const char *name;
    std::vector<std::string> simOptions;
    const char *state;
    const char *reason;
};

void PrintTo(const ReasonCase &c, std::ostream *os) { *os << c.name; }

class ReasonTest : public RecordsCliTest, public testing::WithParamInterface<ReasonCase> {};

// A row that did not end provisioned says why in the list, whether the run failed before the key went out
// or after; a provisioned row has no reason.
TEST_P(ReasonTest, ARowThatDidNotEndProvisionedSaysWhy)
{
    const ReasonCase &c = GetParam();
    UseSqlite();
    auto sim = Detector(7, MAC_A, c.simOptions);
    CliResult result = RunCli(home.path(), Provision(7, "VT-01"));
    EXPECT_EQ(result.exitCode, std::string(c.state) == "provisioned" ? 0 : 1) << Show(result);
    CliResult json = RunCli(home.path(), {"records", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << Show(json);
    std::string text;
    for (const std::string &line : json.out)
        text += line + "\n";
    QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(text)).array();
    ASSERT_EQ(rows.size(), 1) << text;
    QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row["state"].toString().toStdString(), c.state) << text;
    ASSERT_TRUE(row.contains("reason")) << text;
    EXPECT_EQ(row["reason"].toString().toStdString(), c.reason) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ReasonTest,
    testing::Values(ReasonCase{"Provisioned", TAGGED, "provisioned", ""},
                    ReasonCase{"SilentAfterRfd", {"--scheme", "tagged", "--mute-after", "rfd"}, "failed",
                               "the detector stopped answering before the key was sent"},
                    ReasonCase{"SilentAfterTheCommand", {"--scheme", "tagged", "--mute-after", "rpr"}, "unconfirmed",
                               "the provisioning command went out but the detector did not confirm it"}),
    [](const testing::TestParamInfo<ReasonCase> &info) { return info.param.name; });

// The tool killed at a moment of the run: every key the detector took is in the store.
struct KillCase {
    const char *name;
    std::function<bool(const SimProcess &)> moment;
    int laterMs;
};

void PrintTo(const KillCase &c, std::ostream *os) { *os << c.name; }

class KillTest : public RecordsCliTest, public testing::WithParamInterface<KillCase> {};

TEST_P(KillTest, EveryKeyTheDetectorTookIsInTheStore)
{
    const KillCase &c = GetParam();
    UseSqlite();
    auto sim = Detector(7, MAC_A, {"--scheme", "ypif"});
    QProcess cli;
    StartCli(cli, home.path(), Provision(7, "VT-01"));
    bool reached = false;
    for (int i = 0; i < 6000 && !(reached = c.moment(*sim)) && cli.state() != QProcess::NotRunning; ++i)
        QThread::msleep(5);
    ASSERT_TRUE(reached) << sim->received();
    QThread::msleep(c.laterMs);
    ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
    cli.waitForFinished(10000);
    std::vector<EventRow> rows = Stored();
    for (const std::string &key : SentKeys(sim->received())) {
        const EventRow *row = WithKey(rows, key);
        ASSERT_NE(row, nullptr) << "key " << key << " is not in the store";
        EXPECT_TRUE(row->state == "sending" || row->state == "provisioned") << row->state;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KillTest,
    testing::Values(
        KillCase{"AfterIdentification",
                 [](const SimProcess &sim) { return sim.received().find("rpr\r") != std::string::npos; }, 1200},
        KillCase{"AtRfd", SentRfd, 0}, KillCase{"AtProvisioningCommand", SentProvisioning, 0},
        KillCase{"WhileWaitingForDone", SentProvisioning, 400},
        KillCase{"AfterDone", [](const SimProcess &sim) { return SimNoted(sim, "provisioned"); }, 0}),
    [](const testing::TestParamInfo<KillCase> &info) { return info.param.name; });

class DuplicateTagTest : public RecordsCliTest, public testing::WithParamInterface<Backend> {};

TEST_P(DuplicateTagTest, SecondDetectorIsRefusedBeforeRfdUnlessTheTagIsGivenAgain)
{
    ASSERT_NO_FATAL_FAILURE(Use(GetParam()));
    auto first = Detector(7, MAC_A);
    auto second = Detector(8, MAC_B);
    CliResult ok = RunCli(home.path(), Provision(7, "VT-01"));
    ASSERT_EQ(ok.exitCode, 0) << Show(ok);
    // The same detector again, same tag: history, allowed.
    CliResult again = RunCli(home.path(), Provision(7, "VT-01"));
    ASSERT_EQ(again.exitCode, 0) << Show(again);

    CliResult refused = RunCli(home.path(), Provision(8, "VT-01"));
    EXPECT_EQ(refused.exitCode, 1) << Show(refused);
    std::string date = Stored()[0].time;
    EXPECT_TRUE(Contains(refused.out, "is already given to device " + MAC_A + " (" + date + ")")) << Show(refused);
    EXPECT_FALSE(SentRfd(*second)) << second->received();
    EXPECT_FALSE(SentProvisioning(*second));
    EXPECT_EQ(Stored().size(), 2u);

    CliResult reused = RunCli(home.path(), Provision(8, "VT-01", {"--reuse-tag"}));
    EXPECT_EQ(reused.exitCode, 0) << Show(reused);
    EXPECT_TRUE(Contains(reused.out, "Give it to this device too? Yes (--reuse-tag).")) << Show(reused);
    std::vector<EventRow> rows = Stored(RecordFilter{MAC_B, "", std::nullopt, "", ""});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].tagReused);
    EXPECT_EQ(rows[0].state, "provisioned");
}

// Two stations, one tag, at the same moment: exactly one detector gets a key.
TEST_P(DuplicateTagTest, TwoProcessesRacingForOneTagOneWins)
{
    ASSERT_NO_FATAL_FAILURE(Use(GetParam()));
    auto first = Detector(7, MAC_A);
    auto second = Detector(8, MAC_B);
    QProcess a, b;
    StartCli(a, home.path(), Provision(7, "VT-09"));
    StartCli(b, home.path(), Provision(8, "VT-09"));
    CliResult resultA = FinishCli(a, 90000);
    CliResult resultB = FinishCli(b, 90000);
    EXPECT_EQ((resultA.exitCode == 0) + (resultB.exitCode == 0), 1) << Show(resultA) << Show(resultB);
    EXPECT_EQ((resultA.exitCode == 1) + (resultB.exitCode == 1), 1) << Show(resultA) << Show(resultB);
    EXPECT_EQ(SentProvisioning(*first) + SentProvisioning(*second), 1);
    // The loser learns it before rfd: its detector was not even reset.
    const SimProcess &loser = resultA.exitCode == 0 ? *second : *first;
    EXPECT_FALSE(SentRfd(loser)) << loser.received();
    std::vector<EventRow> rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mac, resultA.exitCode == 0 ? MAC_A : MAC_B);
}

INSTANTIATE_TEST_SUITE_P(Databases, DuplicateTagTest, testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

const std::string LOG =
    "03-14-2025 10:21:07: SN=WGD23110042, HWVER=C3, SWVER=WGD firmware V2.14.3 (Nov  8 2023), "
    "MAC=0013A20041B7C9E5, NetworkID=037a, DeviceTag=VT-01, JoinKey=ad73aadeb76aec6c1500c2ea606ebfc1\r\n"
    "03-14-2025 10:22:15: SN=WGD23110043, HWVER=C3, SWVER=WGD firmware V2.14.3 (Nov  8 2023), DeviceTag=VT-02, "
    "MAC,JoinKey,NetworkID=0013:A200:41B7:C9E6,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,890\r\n"
    "03-14-2025 10:23:02: SN=WGD23110044, HWVER=C3, SWVER=WGD firmware V2.14.3 (Nov  8 2023), MAC,JoinKey,NetworkID=\r\n"
    "0013:A200:41B7:C9E7,A6 DF 55 9B 1C FB A9 72 0D B4 61 89 97 09 2F E3,890\r\n"
    "03-14-2025 10:24:40: SN=WGD23110042, HWVER=C3, SWVER=WGD firmware V2.14.3 (Nov  8 2023), "
    "MAC=0013A20041B7C9E5, Reset to factory default.\r\n";

// A tag a spreadsheet would run as a formula is listed as text: a leading ' and nothing else changed.
TEST_F(RecordsCliTest, CsvListsAFormulaLikeTagAsText)
{
    WriteFile(home.path() + "/odd.log",
              "03-14-2025 10:21:07: SN=WGD23110042, HWVER=C3, SWVER=V2, MAC=0013A20041B7C9E5, NetworkID=037a, "
              "DeviceTag==SUM(A1), JoinKey=ad73aadeb76aec6c1500c2ea606ebfc1\r\n");
    CliResult imported = RunCli(home.path(), {"records", "import-log", "{home}/odd.log"});
    ASSERT_EQ(imported.exitCode, 0) << Show(imported);
    CliResult csv = RunCli(home.path(), {"records", "--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << Show(csv);
    ASSERT_EQ(csv.out.size(), 2u) << Show(csv);
    EXPECT_NE(csv.out[1].find(",890,'=SUM(A1),ad73aadeb76aec6c1500c2ea606ebfc1,"), std::string::npos) << csv.out[1];
}

TEST_F(RecordsCliTest, ImportedLogListsInEveryFormatWithItsFilters)
{
    WriteFile(home.path() + "/old.log", LOG);
    CliResult imported = RunCli(home.path(), {"records", "import-log", "{home}/old.log"});
    ASSERT_EQ(imported.exitCode, 0) << Show(imported);
    EXPECT_TRUE(Contains(imported.out, "Imported 4 of 4 records")) << Show(imported);
    CliResult twice = RunCli(home.path(), {"records", "import-log", "{home}/old.log"});
    EXPECT_TRUE(Contains(twice.out, "Imported 0 of 4 records")) << Show(twice);

    CliResult csv = RunCli(home.path(), {"records", "--format", "csv", "--state", "provisioned"});
    ASSERT_EQ(csv.exitCode, 0) << Show(csv);
    ASSERT_EQ(csv.out.size(), 4u) << Show(csv);
    EXPECT_EQ(csv.out[0], "time,station,port,operator,serial,hw_version,sw_version,mac,scheme,network_id,tag,"
                          "join_key,state,ypif_file,reason");
    EXPECT_NE(csv.out[2].find(",0013A20041B7C9E6,tagged,890,VT-02,7C82CDD9A2948FE20E970A85F246F2CF,provisioned,"),
              std::string::npos) << csv.out[2];

    CliResult json = RunCli(home.path(), {"records", "--format", "json", "--mac", "0013:a200:41b7:c9e5"});
    ASSERT_EQ(json.exitCode, 0) << Show(json);
    std::string text;
    for (const std::string &line : json.out)
        text += line + "\n";
    QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(text)).array();
    ASSERT_EQ(list.size(), 2) << text;
    EXPECT_EQ(list[0].toObject()["network_id"].toInt(), 0x37a);
    EXPECT_EQ(list[0].toObject()["join_key"].toString(), "ad73aadeb76aec6c1500c2ea606ebfc1");
    EXPECT_EQ(list[1].toObject()["state"].toString(), "reset");

    CliResult lines = RunCli(home.path(), {"records", "--format", "jsonl", "--state", "done"});
    ASSERT_EQ(lines.exitCode, 0) << Show(lines);
    ASSERT_EQ(lines.out.size(), 3u) << Show(lines);
    for (const std::string &line : lines.out) {
        QJsonParseError error;
        QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_EQ(object["state"].toString(), "provisioned") << line;
    }
    CliResult empty = RunCli(home.path(), {"records", "--format", "json", "--state", "failed"});
    ASSERT_EQ(empty.exitCode, 0) << Show(empty);
    QJsonParseError emptyError;
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(empty.out.empty() ? "" : empty.out[0]), &emptyError).isArray())
        << Show(empty);

    CliResult table = RunCli(home.path(), {"records", "--network-id", "890", "--tag", "VT-02"});
    EXPECT_EQ(table.exitCode, 0) << Show(table);
    EXPECT_TRUE(Contains(table.out, "1 record.")) << Show(table);
    CliResult none = RunCli(home.path(), {"records", "--since", "2026-01-01"});
    EXPECT_TRUE(Contains(none.out, "0 records.")) << Show(none);
}

TEST_F(RecordsCliTest, ExportYpifMakesTheFileAgainFromTheRecord)
{
    WriteFile(home.path() + "/old.log", LOG);
    ASSERT_EQ(RunCli(home.path(), {"records", "import-log", "{home}/old.log"}).exitCode, 0);
    std::filesystem::create_directory(home.path() + "/out");
    CliResult made = RunCli(home.path(), {"records", "export-ypif", "--mac", "0013a20041b7c9e5", "--dir", "{home}/out"});
    ASSERT_EQ(made.exitCode, 0) << Show(made);
    std::string file = ReadFile(home.path() + "/out/0013A20041B7C9E5-VT-01.ypif");
    ASSERT_GT(file.size(), 24u);
    EXPECT_EQ(file.substr(0, 4), "YPIF");
    std::string record = file.substr(24);
    EXPECT_EQ(record.rfind("037a,0013A20041B7C9E5,VT-01,ad73aadeb76aec6c1500c2ea606ebfc1,", 0), 0u) << record;
    EXPECT_TRUE(record.ends_with(",DefaultUser\r\n")) << record;
    // An existing file stays; a detector without a YPIF record has nothing to export.
    EXPECT_EQ(RunCli(home.path(), {"records", "export-ypif", "--mac", MAC_A, "--dir", "{home}/out"}).exitCode, 1);
    CliResult tagged = RunCli(home.path(), {"records", "export-ypif", "--mac", MAC_B, "--dir", "{home}/out"});
    EXPECT_EQ(tagged.exitCode, 1);
    EXPECT_TRUE(Contains(tagged.out, "No YPIF provisioning")) << Show(tagged);
}

// A store that cannot be used: a clear message, exit 1, and the detector gets nothing, not even rfd.
struct StoreFaultCase {
    const char *name;
    std::function<std::string(const TempHome &)> prepare;  // returns the --records value, empty for the default
    const char *message;
    const char *shell = "";
};

void PrintTo(const StoreFaultCase &c, std::ostream *os) { *os << c.name; }

// What a case's `prepare` returns when this machine can not make its fault.
const std::string CANNOT_MAKE_FAULT = "\x01 the fault can not be made here";

// Made immutable (chattr +i: root, and a file system that has the flag); false when this machine can not.
bool MakeImmutable(const std::string &path, bool immutable = true)
{
    QProcess chattr;
    chattr.start("chattr", {immutable ? "+i" : "-i", QString::fromStdString(path)});
    return chattr.waitForFinished(10000) && chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0;
}

class StoreFaultTest : public RecordsCliTest, public testing::WithParamInterface<StoreFaultCase> {
protected:
    // An immutable file would keep the home folder from being removed.
    ~StoreFaultTest() override
    {
        std::string shm = home.veltrona() + "/vt_zezezo.db-shm";
        if (std::filesystem::exists(shm))
            MakeImmutable(shm, false);
    }
};

TEST_P(StoreFaultTest, NothingIsSent)
{
    const StoreFaultCase &c = GetParam();
    auto sim = Detector(7, MAC_A);
    std::string records = c.prepare(home);
    if (records == CANNOT_MAKE_FAULT)
        GTEST_SKIP() << "chattr +i is not allowed here (needs root and a file system with the flag)";
    std::string before = ReadFile(home.veltrona() + "/vt_zezezo.db");
    std::vector<std::string> arguments = {"provision", "--port", "7", "--network-id", "890", "--tag", "VT-01"};
    if (!records.empty())
        arguments.insert(arguments.end(), {"--records", records});
    CliResult result = RunCli(home.path(), arguments, 90000, c.shell);
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(Contains(result.out, c.message)) << Show(result);
    EXPECT_TRUE(Contains(result.out, "Nothing was sent.")) << Show(result);
    EXPECT_FALSE(Contains(result.out, "secret-pw")) << Show(result);
    EXPECT_FALSE(SentRfd(*sim)) << sim->received();
    EXPECT_FALSE(SentProvisioning(*sim));
    EXPECT_EQ(ReadFile(home.veltrona() + "/vt_zezezo.db"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StoreFaultTest,
    testing::Values(
        StoreFaultCase{"FileThatIsNoDatabase",
                       [](const TempHome &home) {
                           WriteFile(home.veltrona() + "/vt_zezezo.db", "a spreadsheet saved under the wrong name\n");
                           return std::string();
                       },
                       "file is not a database"},
        StoreFaultCase{"ServerNotThere",
                       [](const TempHome &) {
                           return std::string("postgresql://postgres:secret-pw@/postgres?host=%2Fnonexistent");
                       },
                       "Records database error (postgresql://postgres@"},
        StoreFaultCase{"FullDisk",
                       [](const TempHome &home) {
                           WriteFile(home.path() + "/full.db", "");
                           return home.path() + "/full.db";
                       },
                       "Records database error", "trap '' XFSZ; ulimit -f 1;"},
        // SQLite maps the -shm file into memory: one it may not write is named before SQLite touches it.
        StoreFaultCase{"SharedMemoryFileImmutable",
                       [](const TempHome &home) {
                           std::string database = home.veltrona() + "/vt_zezezo.db";
                           {
                               RecordsStore store(database);
                               EXPECT_TRUE(store.open()) << store.error();
                           }
                           WriteFile(database + "-shm", "");
                           return MakeImmutable(database + "-shm") ? std::string() : CANNOT_MAKE_FAULT;
                       },
                       "vt_zezezo.db-shm, which SQLite keeps beside the database, can not be written"}),
    [](const testing::TestParamInfo<StoreFaultCase> &info) { return info.param.name; });

TEST_F(RecordsCliTest, WrongPasswordIsRefusedAndNotShown)
{
    UsePostgres();
    auto sim = Detector(7, MAC_A);
    std::string url = server->url(false);
    url.insert(url.find('@'), ":secret-pw");
    CliResult result = RunCli(home.path(), {"provision", "--port", "7", "--network-id", "890", "--tag", "VT-01",
                                            "--records", url});
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(Contains(result.out, "password authentication failed")) << Show(result);
    EXPECT_FALSE(Contains(result.out, "secret-pw")) << Show(result);
    EXPECT_FALSE(SentRfd(*sim));
    // No quiet fall-back to the local file.
    EXPECT_FALSE(std::filesystem::exists(home.veltrona() + "/vt_zezezo.db"));
}

// The URL's query reaches libpq: the password in it is used and never shown, a wrong one refused before rfd,
// sslmode=require to a server without SSL refused with libpq's reason before rfd, an unknown name refused by
// name.
TEST_F(RecordsCliTest, UrlParametersReachTheConnection)
{
    server = std::make_unique<PostgresServer>(true);
    ASSERT_TRUE(server->ready()) << server->error();
    struct Case {
        const char *query;
        int exitCode;
        const char *said;
    };
    for (const Case &c : {Case{"&password=fixture-pw&application_name=bench%201", 0, "Provisioning is done!"},
                          Case{"&password=secret-wrong", 1, "password authentication failed"},
                          Case{"&password=fixture-pw&sslmode=require", 1, "server does not support SSL"},
                          Case{"&password=fixture-pw&sslmodus=require", 1, "parameter \"sslmodus\" is not one"}}) {
        SCOPED_TRACE(c.query);
        TempHome fresh;
        auto sim = std::make_unique<SimProcess>(fresh.portsDir(), 7, TAGGED);
        ASSERT_TRUE(sim->ready()) << sim->error();
        std::string url = server->tcpUrl() + "?" + (c.query + 1);
        CliResult result = RunCli(fresh.path(), {"provision", "--port", "7", "--network-id", "890", "--tag",
                                                 "VT-01", "--records", url});
        EXPECT_EQ(result.exitCode, c.exitCode) << Show(result);
        EXPECT_TRUE(Contains(result.out, c.said)) << Show(result);
        EXPECT_EQ(Show(result).find("secret-wrong"), std::string::npos) << Show(result);
        EXPECT_EQ(SentRfd(*sim), c.exitCode == 0);
    }
}

// The plant's server named in the settings file: used, and the item kept when the tool rewrites the file.
TEST_F(RecordsCliTest, SettingsItemChoosesTheServerAndIsKept)
{
    UsePostgres();
    auto sim = Detector(7, MAC_A);
    std::filesystem::create_directories(home.veltrona());
    const std::string item = "RecordsDatabase = \"" + location + "\"\r\n";
    WriteFile(home.veltrona() + "/vt_zezezo.ini", "[vt_zezezo]\r\nCommPort = 7\r\n" + item + "\r\n");
    CliResult result = RunCli(home.path(), {"provision", "--network-id", "890", "--tag", "VT-01"});
    ASSERT_EQ(result.exitCode, 0) << Show(result);
    EXPECT_EQ(Stored().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(home.veltrona() + "/vt_zezezo.db"));
    std::string settings = ReadFile(home.veltrona() + "/vt_zezezo.ini");
    EXPECT_NE(settings.find(item), std::string::npos) << settings;
    EXPECT_NE(settings.find("DeviceTag = \"VT-01\""), std::string::npos) << settings;
    CliResult listed = RunCli(home.path(), {"records", "--format", "csv"});
    EXPECT_EQ(listed.out.size(), 2u) << Show(listed);
}

// The server goes away in the middle of a batch: the detector in hand gets nothing and the batch stops.
TEST_F(RecordsCliTest, ServerStoppedMidBatchStopsTheBatch)
{
    UsePostgres();
    auto sim = Detector(7, MAC_A, {"--scheme", "tagged", "--count", "3"});
    WriteFile(home.path() + "/order.csv", "VT-01\nVT-02\nVT-03\n");
    QProcess cli;
    StartCli(cli, home.path(), {"provision", "--port", "7", "--network-id", "890", "--batch", "{home}/order.csv",
                                "--records", location});
    bool first = false;
    for (int i = 0; i < 6000 && !(first = SimNoted(*sim, "provisioned")) && cli.state() != QProcess::NotRunning; ++i)
        QThread::msleep(10);
    ASSERT_TRUE(first);
    ASSERT_TRUE(server->stop());
    CliResult result = FinishCli(cli, 120000);
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(Contains(result.out, "The batch stops: the records database can not be used.")) << Show(result);
    // The server stops either before the first row is marked provisioned (the row stays `sending` and the batch
    // stops at once) or after it (the next detector is refused before anything is sent, and the batch stops).
    bool stoppedAtFirst = Contains(result.out, "Batch done: 1 provisioned, 0 unconfirmed, 0 failed, 2 not started.") &&
                          Contains(result.out, "Warning: VT-01: the key is recorded as sending: check the records "
                                               "database (Records database error (");
    bool stoppedAtSecond = Contains(result.out, "Batch done: 1 provisioned, 0 unconfirmed, 1 failed, 1 not started.");
    EXPECT_TRUE(stoppedAtFirst || stoppedAtSecond) << Show(result);
    EXPECT_EQ(SentKeys(sim->received()).size(), 1u);
}

// The server stops answering just after rfd reached the detector (its processes stopped, the connection left
// open): the run ends within 30 s with that reason and status 1, and the row, once it can be read, says at
// least what reached the detector.
TEST_F(RecordsCliTest, ServerThatStopsAnsweringDuringARunEndsItWithTheReason)
{
    UsePostgres();
    auto sim = Detector(7, MAC_A);
    QProcess cli;
    StartCli(cli, home.path(), Provision(7, "VT-01"));
    for (int i = 0; i < 6000 && !SentRfd(*sim) && cli.state() != QProcess::NotRunning; ++i)
        QThread::msleep(5);
    ASSERT_TRUE(SentRfd(*sim));
    ASSERT_TRUE(server->pause());
    QElapsedTimer stalled;
    stalled.start();
    CliResult result = FinishCli(cli, 60000);
    qint64 took = stalled.elapsed();
    ASSERT_TRUE(server->resume());

    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_LT(took, 30000) << Show(result);
    EXPECT_NE(Show(result).find("the records database has not answered for 10 s"), std::string::npos) << Show(result);
    std::vector<EventRow> rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    if (SentProvisioning(*sim))
        EXPECT_TRUE(rows[0].state == "sending" || rows[0].state == "unconfirmed") << rows[0].state;
    else
        EXPECT_TRUE(rows[0].state == "reset-sent" || rows[0].state == "sending") << rows[0].state;
}

// SQLite's -shm file made immutable during a batch, while the tool has it mapped: the batch stops with the file
// named and status 1, instead of dying of a bus error, and the rows written before stay.
TEST_F(RecordsCliTest, SharedMemoryFileMadeImmutableMidBatchStopsItWithTheFileNamed)
{
    UseSqlite();
    auto sim = Detector(7, MAC_A, {"--scheme", "tagged", "--count", "3"});
    WriteFile(home.path() + "/order.csv", "VT-01\nVT-02\nVT-03\n");
    QProcess cli;
    StartCli(cli, home.path(), {"provision", "--port", "7", "--network-id", "890", "--batch", "{home}/order.csv"});
    // While the second detector wakes up and is identified, seconds in which the tool touches no record.
    bool second = false;
    for (int i = 0; i < 6000 && !(second = SimNoted(*sim, "plugged detector=2")) && cli.state() != QProcess::NotRunning;
         ++i)
        QThread::msleep(10);
    ASSERT_TRUE(second);
    const std::string shm = location + "-shm";
    if (!MakeImmutable(shm)) {
        FinishCli(cli, 60000);
        GTEST_SKIP() << "chattr +i is not allowed here (needs root and a file system with the flag)";
    }
    CliResult result = FinishCli(cli, 60000);
    MakeImmutable(shm, false);
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(Contains(result.out, "vt_zezezo.db-shm, which SQLite keeps beside the database, can not be written"))
        << Show(result);
    EXPECT_TRUE(Contains(result.out, "The batch stops: the records database can not be used.")) << Show(result);
    std::vector<EventRow> rows = Stored();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].tag, "VT-01");
    for (const std::string &key : SentKeys(sim->received()))
        EXPECT_NE(WithKey(rows, key), nullptr) << key << " is held by the detector and not recorded";
}

// A run that stops after its row was committed and before the command went out: the row says failed, and the
// detector got no key.
TEST_F(RecordsCliTest, RunStoppedAfterApprovalBeforeTheCommandIsFailed)
{
    UseSqlite();
    auto sim = Detector(7, MAC_A, {"--scheme", "tagged", "--mute-after", "rfd"});
    QProcess cli;
    StartCli(cli, home.path(), Provision(7, "VT-01"));
    for (int i = 0; i < 3000 && !SentRfd(*sim) && cli.state() != QProcess::NotRunning; ++i)
        QThread::msleep(5);
    std::vector<EventRow> atRfd = Stored();
    CliResult result = FinishCli(cli, 60000);
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    ASSERT_TRUE(SentRfd(*sim));
    EXPECT_FALSE(SentProvisioning(*sim));
    ASSERT_EQ(atRfd.size(), 1u);
    EXPECT_EQ(atRfd[0].state, "reset-sent") << "a crash from here on leaves a row that says the detector was reset";
    std::vector<EventRow> rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "failed");
    EXPECT_EQ(rows[0].tag, "VT-01");
    EXPECT_NE(Show(result).find("No prompt from device after rfd"), std::string::npos) << "the run says why it ended";
}

// The key reached the detector and "Done." came, but the store keeps the row from leaving "sending": one
// provisioning run says so and ends with status 1, as a batch does.
TEST_F(RecordsCliTest, SingleRunWhoseRowStaysSendingFails)
{
    UseSqlite();
    std::filesystem::create_directories(home.veltrona());
    {
        RecordsStore store(location);
        ASSERT_TRUE(store.open()) << store.error();
    }
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "trigger");
        raw.setDatabaseName(QString::fromStdString(location));
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        ASSERT_TRUE(query.exec("CREATE TRIGGER no_finish BEFORE UPDATE ON events WHEN NEW.state NOT IN "
                               "('reset-sent', 'sending') BEGIN SELECT RAISE(ABORT, 'kept by the test'); END"));
    }
    QSqlDatabase::removeDatabase("trigger");
    auto sim = Detector(7, MAC_A, TAGGED);
    CliResult result = RunCli(home.path(), Provision(7, "VT-01"));
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(SentProvisioning(*sim));
    EXPECT_NE(Show(result).find("The record stays in state sending."), std::string::npos) << Show(result);
    std::vector<EventRow> rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "sending");
}

// Stops that come while the detector is being reset: any number of SIGTERMs (a lost station signals twice, a
// logout once more) let the run finish; a second Ctrl-C aborts, and the row says what reached the detector.
TEST_F(RecordsCliTest, StopsDuringARunFinishItUnlessCtrlCComesTwice)
{
    struct Case {
        const char *name;
        std::vector<int> stops;
        int exitCode;
    };
    for (const Case &c : {Case{"lost station and logout", {SIGTERM, SIGTERM, SIGHUP}, 0},
                          Case{"Ctrl-C twice", {SIGINT, SIGINT}, 130}}) {
        SCOPED_TRACE(c.name);
        TempHome fresh;
        location = fresh.veltrona() + "/vt_zezezo.db";
        auto sim = std::make_unique<SimProcess>(fresh.portsDir(), 7,
                                                std::vector<std::string>{"--scheme", "tagged", "--delay", "0.3"});
        ASSERT_TRUE(sim->ready()) << sim->error();
        QProcess cli;
        StartCli(cli, fresh.path(), Provision(7, "VT-01"));
        for (int i = 0; i < 3000 && !SentRfd(*sim) && cli.state() != QProcess::NotRunning; ++i)
            QThread::msleep(5);
        ASSERT_TRUE(SentRfd(*sim));
        for (int stop : c.stops) {
            kill(static_cast<pid_t>(cli.processId()), stop);
            QThread::msleep(20);
        }
        CliResult result = FinishCli(cli, 60000);
        EXPECT_EQ(result.exitCode, c.exitCode) << Show(result);
        EXPECT_EQ(result.err.find("Aborted.") != std::string::npos, c.exitCode == 130) << Show(result);
        std::vector<EventRow> rows = Stored();
        ASSERT_EQ(rows.size(), 1u);
        const char *said = c.exitCode == 0 ? "provisioned" : SentProvisioning(*sim) ? "sending" : "reset-sent";
        EXPECT_EQ(rows[0].state, said) << Show(result);
    }
}

// A plant's server where the station's user lacks a right: the store refuses, and the message says what the
// detector got. The schema is made by the owner first, as a plant's administrator does.
class RestrictedUserTest : public RecordsCliTest {
protected:
    std::string url;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(UsePostgres());
        RecordsStore owner(location);
        ASSERT_TRUE(owner.open()) << owner.error();
    }

    // A user with `grants` ("SELECT ON events, tag_claims" ...) and the password restricted-pw.
    void Restrict(const std::vector<std::string> &grants)
    {
        std::vector<std::string> statements = {"CREATE ROLE station LOGIN PASSWORD 'restricted-pw'",
                                               "GRANT SELECT ON schema_version TO station"};
        for (const std::string &grant : grants)
            statements.push_back("GRANT " + grant + " TO station");
        QSqlDatabase raw = QSqlDatabase::addDatabase("QPSQL", "admin");
        raw.setHostName(QString::fromStdString(server->socketDir()));
        raw.setUserName(PostgresServer::USER);
        raw.setPassword(PostgresServer::PASSWORD);
        raw.setDatabaseName("postgres");
        ASSERT_TRUE(raw.open());
        {
            QSqlQuery query(raw);
            for (const std::string &statement : statements)
                ASSERT_TRUE(query.exec(QString::fromStdString(statement))) << statement;
        }
        raw.close();
        raw = QSqlDatabase();
        QSqlDatabase::removeDatabase("admin");
        url = location;
        url.replace(url.find("postgres:"), std::string("postgres:").size() + std::strlen(PostgresServer::PASSWORD),
                    "station:restricted-pw");
    }

    std::vector<std::string> ProvisionAs(int com, const std::string &tag)
    {
        return {"provision", "--port", std::to_string(com), "--network-id", "890", "--tag", tag, "--records", url};
    }
};

// The row and the tag claim can not be written: refused before rfd, with "Nothing was sent." after a reason
// that ends with its own full stop.
TEST_F(RestrictedUserTest, UserThatMayOnlyReadIsRefusedBeforeRfd)
{
    ASSERT_NO_FATAL_FAILURE(Restrict({"SELECT ON events, tag_claims"}));
    auto sim = Detector(7, MAC_A);
    CliResult result = RunCli(home.path(), ProvisionAs(7, "VT-01"));
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(Contains(result.out, "permission denied for table events")) << Show(result);
    EXPECT_TRUE(Contains(result.out, ". Nothing was sent.")) << Show(result);
    EXPECT_FALSE(Contains(result.out, "restricted-pw")) << Show(result);
    EXPECT_FALSE(SentRfd(*sim)) << sim->received();
    EXPECT_TRUE(Stored().empty());
}

// The row was written but the station's user may not update it: the run stops before rfd, and the message
// says the detector got nothing.
TEST_F(RestrictedUserTest, RowThatCanNotBeMarkedStopsBeforeRfd)
{
    ASSERT_NO_FATAL_FAILURE(Restrict({"SELECT, INSERT ON events, tag_claims", "UPDATE ON tag_claims", "USAGE ON SEQUENCE events_id_seq"}));
    auto sim = Detector(7, MAC_A);
    CliResult result = RunCli(home.path(), ProvisionAs(7, "VT-01"));
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    // The row is marked before rfd goes out: a store that can not mark it stops the run with the detector
    // untouched.
    EXPECT_TRUE(Contains(result.out, "permission denied for table events")) << Show(result);
    EXPECT_TRUE(Contains(result.out, "Nothing was sent.")) << Show(result);
    EXPECT_FALSE(SentRfd(*sim)) << sim->received();
    EXPECT_FALSE(SentProvisioning(*sim)) << sim->received();
    std::vector<EventRow> rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "approved");
}

// A reset the store refuses to record ends with status 1.
TEST_F(RestrictedUserTest, ResetThatCanNotBeRecordedExitsOne)
{
    ASSERT_NO_FATAL_FAILURE(Restrict({"SELECT ON events, tag_claims"}));
    auto sim = Detector(7, MAC_A);
    CliResult result = RunCli(home.path(), {"reset", "--port", "7", "--records", url});
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    EXPECT_TRUE(Contains(result.out, "The reset is not recorded.")) << Show(result);
    EXPECT_TRUE(SentRfd(*sim));
}

// Whatever the location, no output names its password; a URL that can not be read says which and why.
// Without a home folder the store is in the working directory; its messages name the whole path, not a bare
// file name the user would have to guess the folder of.
TEST_F(RecordsCliTest, WithoutAHomeFolderTheStoresMessageNamesItsWholePath)
{
    WriteFile(home.path() + "/vt_zezezo.db", "a spreadsheet saved under the wrong name\n");
    for (const char *shell : {"unset HOME;", "export HOME=;"}) {
        SCOPED_TRACE(shell);
        CliResult result = RunCli(home.path(), {"records"}, 90000, shell);
        EXPECT_NE(result.exitCode, 0) << Show(result);
        const std::string said = "Records database error (" + home.path() + "/vt_zezezo.db): file is not a database";
        EXPECT_NE(Show(result).find(said), std::string::npos) << Show(result);
        EXPECT_FALSE(std::filesystem::exists(home.veltrona())) << "no home folder was made";
    }
}

TEST_F(RecordsCliTest, NoLocationShowsItsPassword)
{
    const std::pair<std::string, std::string> cases[] = {
        {"PostgreSQL://vt:secret-pw@/vt_records?host=%2Fnonexistent", "Records database error (PostgreSQL://vt@/vt_records"},
        {"postgresql://vt:secret-pw@db.plant:99999/vt_records",
         "Records database error (postgresql://vt@db.plant:99999/vt_records): not a valid URL: invalid port"},
        {"postgresql://vt:sec/ret-pw@/vt_records?host=%2Fnonexistent", "Records database error (postgresql://vt@/vt_records"},
        {"postgresq://vt:secret-pw@db.plant/vt_records", "postgresq://vt@db.plant/vt_records): can not create the file"},
    };
    for (const auto &[url, message] : cases) {
        SCOPED_TRACE(url);
        CliResult result = RunCli(home.path(), {"records", "--records", url});
        EXPECT_EQ(result.exitCode, 1) << Show(result);
        EXPECT_TRUE(Contains(result.out, message)) << Show(result);
        EXPECT_FALSE(Contains(result.out, "secret") || Contains(result.out, "ret-pw")) << Show(result);
        EXPECT_EQ(result.err.find("secret"), std::string::npos) << Show(result);
    }
}

// The server's notices stay with the server: a fresh database and a known one print nothing of theirs.
TEST_F(RecordsCliTest, ServerNoticesAreNotShown)
{
    UsePostgres();
    for (int round = 0; round < 2; ++round) {
        CliResult result = RunCli(home.path(), {"records", "--records", location});
        EXPECT_EQ(result.exitCode, 0) << Show(result);
        EXPECT_EQ(result.err.find("NOTICE"), std::string::npos) << Show(result);
        EXPECT_FALSE(Contains(result.out, "NOTICE")) << Show(result);
    }
}

struct ArgumentCase {
    std::vector<std::string> arguments;
    const char *message;
};

// --since takes only dates that exist; --state takes every state word and "done".
TEST_F(RecordsCliTest, SinceAndStateAreChecked)
{
    UseSqlite();
    for (const ArgumentCase &c : std::vector<ArgumentCase>{
             {{"--since", "2026-13-01"}, "there is no date 2026-13-01"},
             {{"--since", "2026-02-30"}, "there is no date 2026-02-30"},
             {{"--since", "2026-00-10"}, "there is no date"},
             {{"--since", "2026-12-01T25:00"}, "--since takes a date"},
             {{"--since", "2026-12-01 10:00 tomorrow"}, "--since takes a date"},
             {{"--state", "finished"}, "--state takes approved, reset-sent, sending, provisioned, unconfirmed, failed, reset"},
         }) {
        std::vector<std::string> arguments = {"records"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CliResult result = RunCli(home.path(), arguments);
        EXPECT_EQ(result.exitCode, 2) << Show(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << Show(result);
    }
    for (const char *state : {"approved", "reset-sent", "sending", "provisioned", "done", "unconfirmed", "failed", "reset"}) {
        CliResult result = RunCli(home.path(), {"records", "--state", state, "--since", "2024-02-29T23:59:59Z"});
        EXPECT_EQ(result.exitCode, 0) << state << Show(result);
    }
}

// A log with bad lines among good records: every good one imported, every bad one named by its line, and
// status 1; a second import adds nothing.
TEST_F(RecordsCliTest, ImportReportsBadLinesAndImportsTheRest)
{
    std::string randomBytes = "\x01\xff\xfe garbage \x7f\x80 03-14-2025 10:21:07: SN=";
    const std::string log =
        LOG +                                                                                       // lines 1-5
        "03-14-2025 10:30:00: SN=WGD23110050, HWVER=C3, SWVER=fw, DeviceTag=VT-09, MAC,JoinKey,NetworkID="
        "0013:A200:41B7:C9F0,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,123456789012345678901234567890\r\n"  // 6
        "03-14-2025 10:31:00: SN=WGD23110051, HWVER=C3, SWVER=fw, DeviceTag=VT-10, MAC,JoinKey,NetworkID="
        "0013:A200:41B7:C9F1,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,999999\r\n"            // 7
        + randomBytes + "\r\n" +                                                                     // 8
        "03-14-2025 10:32:00: SN=WGD23110052, HWVER=C3, SWVER=fw, DeviceTag=VT-11, MAC,JoinKey,NetworkID="
        "0013:A200:41B7:C9F2,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,891\r\n"               // 9
        "03-14-2025 10:33:00: SN=WGD23110053, HWVER=C4, SWVER=fw, MAC,JoinKey,NetworkID=\r\n";      // 10, cut off
    WriteFile(home.path() + "/old.log", log);
    CliResult result = RunCli(home.path(), {"records", "import-log", "{home}/old.log"});
    EXPECT_EQ(result.exitCode, 1) << Show(result);
    for (const char *line : {"Line 6 skipped: the network ID", "Line 7 skipped: the network ID 999999 is out of range",
                             "Line 8 skipped: not a record of the tool.", "Line 10 skipped: the key-only record"})
        EXPECT_TRUE(Contains(result.out, line)) << line << Show(result);
    EXPECT_TRUE(Contains(result.out, "Imported 5 of 5 records (0 known already).")) << Show(result);
    EXPECT_TRUE(Contains(result.out, "4 lines skipped.")) << Show(result);
    UseSqlite();
    EXPECT_EQ(Stored().size(), 5u);
    EXPECT_EQ(Stored(RecordFilter{"", "VT-11", 891, "", ""}).size(), 1u);

    CliResult again = RunCli(home.path(), {"records", "import-log", "{home}/old.log"});
    EXPECT_TRUE(Contains(again.out, "Imported 0 of 5 records (5 known already).")) << Show(again);
    EXPECT_EQ(Stored().size(), 5u);

    // A missing file, a folder and an endless device are said, never a crash or a hang.
    const std::pair<const char *, const char *> unreadableLogs[] = {
        {"{home}/missing.log", "can not be read."}, {"{home}", "is a folder, not a file."},
        {"/dev/zero", "is not a regular file."}};
    for (const auto &[notALog, why] : unreadableLogs) {
        CliResult unreadable = RunCli(home.path(), {"records", "import-log", notALog});
        EXPECT_EQ(unreadable.exitCode, 1) << notALog << Show(unreadable);
        EXPECT_TRUE(Contains(unreadable.out, why)) << notALog << Show(unreadable);
    }
}

// The log of runs the tool recorded live, imported afterwards, adds no second row of any of them.
TEST_F(RecordsCliTest, LogOfLiveRunsAddsNothing)
{
    UseSqlite();
    auto tagged = Detector(7, MAC_A);
    auto keyOnly = Detector(8, MAC_B, {"--scheme", "key-only"});
    const std::string logPath = home.path() + "/live.log";
    ASSERT_EQ(RunCli(home.path(), Provision(7, "VT-01", {"--log", logPath})).exitCode, 0);
    CliResult keyOnlyRun = RunCli(home.path(), {"provision", "--port", "8", "--network-id", "891", "--records",
                                                location, "--log", logPath});
    ASSERT_EQ(keyOnlyRun.exitCode, 0) << Show(keyOnlyRun);
    ASSERT_EQ(RunCli(home.path(), {"reset", "--port", "7", "--records", location, "--log", logPath}).exitCode, 0);
    ASSERT_EQ(Stored().size(), 3u);

    CliResult imported = RunCli(home.path(), {"records", "import-log", logPath});
    EXPECT_EQ(imported.exitCode, 0) << Show(imported) << ReadFile(logPath);
    EXPECT_TRUE(Contains(imported.out, "Imported 0 of 3 records (3 known already).")) << Show(imported);
    EXPECT_EQ(Stored().size(), 3u);
}

// A YPIF file made again from the records is the run's file, byte for byte, and lands where the run put its
// own: the YPIF folder of the settings.
TEST_F(RecordsCliTest, ExportYpifGivesTheRunsFileByteForByte)
{
    UseSqlite();
    auto sim = Detector(7, MAC_A, {"--scheme", "ypif"});
    const std::string folder = home.path() + "/ypif";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(home.veltrona());
    WriteFile(home.veltrona() + "/vt_zezezo.ini", "[vt_zezezo]\r\nYPIF_Dir = \"" + folder + "\"\r\n");
    CliResult run = RunCli(home.path(), Provision(7, "VT-01"));
    ASSERT_EQ(run.exitCode, 0) << Show(run);
    const std::string file = folder + "/" + MAC_A + "-VT-01.ypif";
    const std::string made = ReadFile(file);
    ASSERT_GT(made.size(), 24u);
    std::filesystem::rename(file, home.path() + "/run.ypif");

    // The run's second ticks on; the file keeps the run's own time.
    QThread::msleep(1100);
    CliResult again = RunCli(home.path(), {"records", "export-ypif", "--mac", MAC_A});
    ASSERT_EQ(again.exitCode, 0) << Show(again);
    EXPECT_TRUE(Contains(again.out, "YPIF file: " + file)) << Show(again);
    EXPECT_EQ(ReadFile(file), made);
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{MAC_A + "-VT-01.ypif"});

    // The file there stays as it is.
    WriteFile(file, "the technician's copy");
    CliResult refused = RunCli(home.path(), {"records", "export-ypif", "--mac", MAC_A});
    EXPECT_EQ(refused.exitCode, 1) << Show(refused);
    EXPECT_EQ(ReadFile(file), "the technician's copy");
}

// Text of any kind that another program wrote into the rows comes out of json and jsonl as it went in: quotes,
// backslashes, control characters and letters beyond ASCII.
TEST_F(RecordsCliTest, JsonKeepsEveryCharacterOfTheText)
{
    const std::string tag = "VT\"\\\t\x01\xc3\xbc";
    const std::string serial = "SN \"quoted\" \\ back";
    WriteFile(home.path() + "/plain.log",
              "03-14-2025 10:22:15: SN=WGD1, HWVER=C3, SWVER=fw, DeviceTag=VT-01"
              ", MAC,JoinKey,NetworkID=0013:A200:41B7:C9E6,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,890\r\n");
    CliResult imported = RunCli(home.path(), {"records", "import-log", "{home}/plain.log"});
    ASSERT_EQ(imported.exitCode, 0) << Show(imported);
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "another-program");
        raw.setDatabaseName(QString::fromStdString(home.veltrona() + "/vt_zezezo.db"));
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        ASSERT_TRUE(query.prepare("UPDATE events SET tag = ?, serial = ?"));
        query.addBindValue(QString::fromStdString(tag));
        query.addBindValue(QString::fromStdString(serial));
        ASSERT_TRUE(query.exec());
    }
    QSqlDatabase::removeDatabase("another-program");
    for (const char *format : {"json", "jsonl"}) {
        SCOPED_TRACE(format);
        CliResult listed = RunCli(home.path(), {"records", "--format", format});
        ASSERT_EQ(listed.exitCode, 0) << Show(listed);
        std::string text;
        for (const std::string &line : listed.out)
            text += line + "\n";
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromStdString(std::string(format) == "json" ? text : listed.out.at(0)), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
        QJsonObject object = document.isArray() ? document.array().at(0).toObject() : document.object();
        EXPECT_EQ(object["tag"].toString().toStdString(), tag);
        EXPECT_EQ(object["serial"].toString().toStdString(), serial);
        EXPECT_EQ(object["network_id"].toInt(), 890);
        EXPECT_FALSE(object["tag_reused"].toBool(true));
    }
}

// Text another program wrote into the store: terminal escapes, a carriage return, a bell and bytes that are not
// UTF-8. Every output shows them escaped (JSON: \u00HH, U+FFFD for the bytes), says so on standard error, and
// is itself UTF-8 with no control character but its line ends.
TEST_F(RecordsCliTest, StoredControlCharactersAndBadBytesAreNeverPrintedRaw)
{
    WriteFile(home.path() + "/old.log", LOG);
    ASSERT_EQ(RunCli(home.path(), {"records", "import-log", "{home}/old.log"}).exitCode, 0);
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "another-program");
        raw.setDatabaseName(QString::fromStdString(home.veltrona() + "/vt_zezezo.db"));
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        // tag: VT ESC[2J CR FAKE 0xff; serial: SN, an overlong '/', BEL
        ASSERT_TRUE(query.exec("UPDATE events SET tag = CAST(X'56541b5b324a0d46414b45ff' AS TEXT), "
                               "serial = CAST(X'534ec0af07' AS TEXT) WHERE mac = '0013A20041B7C9E5' AND scheme = 'ypif'"));
        ASSERT_EQ(query.numRowsAffected(), 1);
    }
    QSqlDatabase::removeDatabase("another-program");

    struct Case {
        const char *format;
        std::string shows;  // the tag as shown, for the formats read as text
    };
    for (const Case &c : {Case{"table", " VT\\x1b[2J\\x0dFAKE\\xff "}, Case{"csv", ",VT\\x1b[2J\\x0dFAKE\\xff,"},
                          Case{"json", ""}, Case{"jsonl", ""}}) {
        SCOPED_TRACE(c.format);
        QProcess cli;
        StartCli(cli, home.path(), {"records", "--format", c.format});
        ASSERT_TRUE(cli.waitForFinished(30000));
        ASSERT_EQ(cli.exitCode(), 0);
        const QByteArray out = cli.readAllStandardOutput();
        const std::string err = cli.readAllStandardError().toStdString();

        QStringDecoder utf8(QStringConverter::Utf8);
        const QString text = utf8(out);
        EXPECT_FALSE(utf8.hasError()) << out.toStdString();
        EXPECT_FALSE(std::any_of(out.begin(), out.end(), [](char b) { return (b >= 0 && b < 0x20 && b != '\n') || b == 0x7f; }))
            << out.toStdString();
        EXPECT_NE(err.find("2 stored values held control characters or bytes that are not UTF-8"), std::string::npos)
            << err;
        if (!c.shows.empty()) {
            EXPECT_NE(out.toStdString().find(c.shows), std::string::npos) << out.toStdString();
            continue;
        }
        QJsonParseError error;
        QByteArray document = std::string(c.format) == "json" ? out : "[" + out.trimmed().replace('\n', ',') + "]";
        QJsonArray rows = QJsonDocument::fromJson(document, &error).array();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
        auto odd = std::find_if(rows.begin(), rows.end(), [](const QJsonValue &row) {
            return row.toObject()["scheme"].toString() == "ypif" && row.toObject()["mac"].toString() == "0013A20041B7C9E5";
        });
        ASSERT_NE(odd, rows.end());
        EXPECT_EQ(odd->toObject()["tag"].toString(), QString::fromUtf8("VT\x1b[2J\rFAKE\xef\xbf\xbd"));
        EXPECT_EQ(odd->toObject()["serial"].toString(), QString::fromUtf8("SN\xef\xbf\xbd\xef\xbf\xbd\x07"));
    }

    // The file name a YPIF export would take from that tag is refused, and shown escaped.
    std::filesystem::create_directory(home.path() + "/out");
    CliResult exported =
        RunCli(home.path(), {"records", "export-ypif", "--mac", "0013A20041B7C9E5", "--dir", "{home}/out"});
    EXPECT_EQ(exported.exitCode, 1) << Show(exported);
    EXPECT_TRUE(Contains(exported.out, "0013A20041B7C9E5-VT\\x1b[2J\\x0dFAKE\\xff.ypif is no plain file name."))
        << Show(exported);
    EXPECT_TRUE(std::filesystem::is_empty(home.path() + "/out"));
}

// A settings file the user made readable by all, naming the records server with its password: the first run
// that writes the key into it leaves it the owner's alone, and keeps what it held.
TEST_F(RecordsCliTest, SettingsFileMadeOpenIsTheOwnersAloneAfterTheRunWritesTheKey)
{
    UsePostgres();
    const std::string ini = home.veltrona() + "/vt_zezezo.ini";
    std::filesystem::create_directories(home.veltrona());
    WriteFile(ini, "[vt_zezezo]\r\nRecordsDatabase = \"" + location + "\"\r\n");
    ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
    auto sim = Detector(7, MAC_A);

    CliResult result = RunCli(home.path(), {"provision", "--port", "7", "--network-id", "890", "--tag", "VT-01"});

    ASSERT_EQ(result.exitCode, 0) << Show(result);
    struct stat info {};
    ASSERT_EQ(stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::vector<std::string> keys = SentKeys(sim->received());
    ASSERT_EQ(keys.size(), 1u);
    const std::string settings = Lower(ReadFile(ini));
    EXPECT_NE(settings.find("joinkey = \"" + keys[0] + "\""), std::string::npos) << settings;
    EXPECT_NE(settings.find(Lower("RecordsDatabase = \"" + location + "\"")), std::string::npos) << settings;
    std::vector<EventRow> rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Lower(rows[0].joinKey), keys[0]);
}

}  // namespace
