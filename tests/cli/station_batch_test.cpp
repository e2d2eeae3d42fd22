// A batch over several ports at once, end to end: the real vt_zezezo-cli and its workers, one simulated
// detector line per port, and what the log, the YPIF folder and the printed lines hold afterwards.
#include "records/record_states.h"
#include "records/records_store.h"
#include "tests/support/cli_process.h"
#include "tests/support/postgres_server.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Line {
    int com;
    std::vector<std::string> options;
};

std::vector<std::string> Detectors(int line, const std::vector<std::string> &more)
{
    char mac[17];
    char serial[16];
    std::snprintf(mac, sizeof mac, "0013A2004100%02X00", line);
    std::snprintf(serial, sizeof serial, "WGD%02d00000", line);
    std::vector<std::string> options = {"--mac", mac, "--serial", serial};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// The worker of `port` among the children of the station process, or 0.
long long WorkerOf(long long station, const std::string &port)
{
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        long long pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile status("/proc/" + entry + "/status");
        if (!status.open(QIODevice::ReadOnly) || !status.readAll().contains("PPid:\t" + QByteArray::number(station) + "\n"))
            continue;
        QFile command("/proc/" + entry + "/cmdline");
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains(QByteArray("worker") + '\0' + "--port" + '\0' + port.c_str() + '\0'))
            return pid;
    }
    return 0;
}

// The command line's batch over COM11 and COM12 on a tmux terminal `columns` wide, as a person sees it; its exit
// status lands in the home folder's `status` file, and the terminal goes with the test.
class TerminalBatch {
public:
    TerminalBatch(const std::string &home, const std::string &name, int columns) : home_(home)
    {
        socket_ = QString::fromStdString("vt-" + name + "-" + std::to_string(::getpid()));
        const std::string script = home + "/board.sh";
        WriteFile(script, "#!/bin/sh\ncd '" + home + "' && HOME='" + home +
                              "' QT_QPA_PLATFORM=offscreen '" VT_BINARY_DIR "/bin/vt_zezezo-cli' provision --batch "
                              "rows.csv --network-id 890 --port COM11,COM12 2>/dev/null\necho \"exit=$?\" > '" +
                              home + "/status.tmp' && mv '" + home + "/status.tmp' '" + home + "/status'\nexec sleep 600\n");
        tmux({"new-session", "-d", "-x", QString::number(columns), "-y", "30", "-s", "board", "sh",
              QString::fromStdString(script)});
    }
    ~TerminalBatch() { tmux({"kill-server"}); }
    TerminalBatch(const TerminalBatch &) = delete;
    TerminalBatch &operator=(const TerminalBatch &) = delete;

    // The pane's whole history, wrapped lines joined: a line the board let wrap comes out longer than the width.
    std::string screen() const { return tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "board"}); }
    // Waits for the batch's end; its status line ("exit=N"), empty after the time.
    std::string waitForStatus(QDeadlineTimer deadline) const
    {
        const QString status = QString::fromStdString(home_ + "/status");
        while (!QFile::exists(status) && !deadline.hasExpired())
            QThread::msleep(200);
        return QFile::exists(status) ? ReadFile(home_ + "/status") : std::string();
    }

private:
    std::string home_;
    QString socket_;

    std::string tmux(const QStringList &arguments) const
    {
        QProcess process;
        process.start("tmux", QStringList{"-L", socket_, "-f", "/dev/null"} + arguments);
        process.waitForFinished(30000);
        return process.readAllStandardOutput().toStdString();
    }
};

class StationBatchTest : public testing::Test {
protected:
    TempHome home;
    std::vector<std::unique_ptr<SimProcess>> sims;
    QProcess station;
    std::vector<std::string> out;

    void Attach(const std::vector<Line> &lines)
    {
        for (const Line &line : lines) {
            sims.push_back(std::make_unique<SimProcess>(home.portsDir(), line.com, line.options));
            ASSERT_TRUE(sims.back()->ready()) << sims.back()->error();
        }
    }

    void Start(const std::string &rows, const std::vector<std::string> &arguments)
    {
        WriteFile(home.path() + "/rows.csv", rows);
        std::vector<std::string> list{"provision", "--batch", "rows.csv", "--network-id", "890"};
        list.insert(list.end(), arguments.begin(), arguments.end());
        StartCli(station, home.path(), list);
    }

    // Reads the station's lines until it ends; `onLine` sees each as it comes. Its exit code, -1 on a crash
    // or after the time.
    int Finish(const std::function<void(const std::string &)> &onLine = {}, int timeoutMs = 150000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (station.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            station.waitForReadyRead(200);
            while (station.canReadLine()) {
                std::string line = station.readLine().toStdString();
                line.pop_back();
                out.push_back(line);
                if (onLine)
                    onLine(line);
            }
        }
        if (station.state() != QProcess::NotRunning) {
            station.kill();
            station.waitForFinished(10000);
            return -1;
        }
        for (const QByteArray &rest : station.readAllStandardOutput().split('\n'))
            if (!rest.isEmpty())
                out.push_back(rest.toStdString());
        return station.exitStatus() == QProcess::NormalExit ? station.exitCode() : -1;
    }

    std::string Shown() const
    {
        std::string text;
        for (const std::string &line : out)
            text += line + "\n";
        return text + "--- stderr\n" + const_cast<QProcess &>(station).readAllStandardError().toStdString();
    }
};

// What each row came to, from the station's lines "COMn [i/N] TAG: provisioned|UNCONFIRMED|FAILED ...".
struct Outcome {
    std::string port;
    std::string tag;
    bool provisioned;
    std::string mac;
    std::string line;
    bool unconfirmed = false;
};

std::map<int, std::vector<Outcome>> Outcomes(const std::vector<std::string> &lines)
{
    static const std::regex shape(
        R"((COM\d+) \[(\d+)/\d+\] (\S+): (provisioned|UNCONFIRMED|FAILED) SN=\S* MAC=(\w*)([:;] .*)?)");
    std::map<int, std::vector<Outcome>> rows;
    for (const std::string &line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, shape))
            rows[std::stoi(m[2])].push_back({m[1], m[3], m[4] == "provisioned", m[5], line, m[4] == "UNCONFIRMED"});
    }
    return rows;
}

// Three ports: COM12's first detector takes the command and stores nothing, COM13's worker is killed while
// its first detector is provisioned. Every row is taken once; the two lost rows are listed; every record
// and YPIF file is its own detector's.
TEST_F(StationBatchTest, RowsEachTakenOnceFailingDetectorAndKilledWorkerReported)
{
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "3"})},
                                    {12, Detectors(2, {"--count", "3", "--fail-detector", "1"})},
                                    {13, Detectors(3, {"--count", "3"})}}));
    ASSERT_NO_FATAL_FAILURE(Start("tag\nS-1\nS-2\nS-3\nS-4\nS-5\nS-6\n", {"--port", "COM11,COM12", "--port", "COM13"}));

    bool killed = false;
    int status = Finish([&](const std::string &line) {
        if (!killed && line.starts_with("COM13 [") && line.find(": provisioning ") != std::string::npos) {
            long long worker = WorkerOf(station.processId(), "COM13");
            ASSERT_NE(worker, 0);
            killed = ::kill(static_cast<pid_t>(worker), SIGKILL) == 0;
        }
    });

    ASSERT_TRUE(killed) << Shown();
    EXPECT_EQ(status, 1) << Shown();
    // Off a terminal every line before the summary starts with its port. COM12's detector took the command
    // without confirming it; COM13's was killed before or after its command went out.
    static const std::regex total(R"(Batch done: 4 provisioned, ([12]) unconfirmed, ([01]) failed, 0 not started\.)");
    auto summary = std::find_if(out.begin(), out.end(), [](const std::string &line) {
        std::smatch m;
        return std::regex_match(line, m, total) && std::stoi(m[1]) + std::stoi(m[2]) == 2;
    });
    ASSERT_NE(summary, out.end()) << Shown();
    for (auto line = out.begin(); line != summary; ++line)
        EXPECT_TRUE(std::regex_match(*line, std::regex("COM1[123][ :].*"))) << *line;

    std::map<int, std::vector<Outcome>> rows = Outcomes(out);
    ASSERT_EQ(rows.size(), 6u) << Shown();
    std::vector<std::string> failedTags;
    std::map<std::string, std::string> provisioned;  // MAC -> tag
    for (const auto &[row, outcomes] : rows) {
        ASSERT_EQ(outcomes.size(), 1u) << "row " << row << " ended more than once\n" << Shown();
        const Outcome &o = outcomes[0];
        EXPECT_EQ(o.tag, "S-" + std::to_string(row));
        if (o.provisioned) {
            EXPECT_TRUE(provisioned.emplace(o.mac, o.tag).second) << "one detector, two rows: " << o.mac;
            continue;
        }
        failedTags.push_back(o.tag);
        if (o.port == "COM12") {
            EXPECT_EQ(o.mac, "0013A20041000200") << o.line;
            EXPECT_TRUE(o.unconfirmed) << o.line;
        } else {
            EXPECT_TRUE(o.port == "COM13" && o.line.find("killed") != std::string::npos) << o.line;
        }
        // The summary names each with its port in the same word, a failure with its reason.
        const std::string named = o.tag + " (" + o.port + ")";
        EXPECT_NE(std::find_if(summary, out.end(),
                               [&](const std::string &line) {
                                   return o.unconfirmed ? line == "Unconfirmed: " + named
                                                        : line.starts_with("Failed: " + named + ": ");
                               }),
                  out.end())
            << o.line << "\n" << Shown();
    }
    ASSERT_EQ(failedTags.size(), 2u) << Shown();

    // The log holds the four records whole, and each YPIF file its own detector's MAC, tag and key.
    std::string log = ReadFile(home.veltrona() + "/vt_zezezo.log");
    static const std::regex record(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d: SN=\S+, HWVER=C3, SWVER=[^,]+, MAC=(\w+), NetworkID=037a, DeviceTag=(\S+), JoinKey=(\w{32})\r)");
    std::size_t records = 0;
    std::size_t start = 0;
    for (std::size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
        std::string line = log.substr(start, end - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, record)) << line;
        ++records;
        ASSERT_EQ(provisioned.count(m[1]), 1u) << line;
        EXPECT_EQ(provisioned[m[1]], m[2]) << line;
        std::string file = ReadFile(home.veltrona() + "/" + std::string(m[1]) + "-" + std::string(m[2]) + ".ypif");
        EXPECT_NE(file.find("037a," + std::string(m[1]) + "," + std::string(m[2]) + "," + std::string(m[3]) + ","),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(start, log.size()) << "the log ends with a whole record";
    EXPECT_EQ(records, 4u) << log;
    std::size_t ypifFiles = 0;
    for (const auto &entry : fs::directory_iterator(home.veltrona()))
        ypifFiles += entry.path().extension() == ".ypif" ? 1 : 0;
    EXPECT_EQ(ypifFiles, 4u);
}

// A port given that is not there is reported and the others work; a port with detectors but no rows left
// waits, and the batch ends when the rows are done.
TEST_F(StationBatchTest, MissingPortReportedOthersWorkAndTheBatchEndsWithItsRows)
{
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "3"})}, {12, Detectors(2, {"--count", "3"})}}));
    ASSERT_NO_FATAL_FAILURE(Start("R-1\nR-2\n", {"--port", "COM11,COM19,COM12"}));

    int status = Finish();

    EXPECT_EQ(status, 0) << Shown();
    EXPECT_NE(std::find(out.begin(), out.end(), "COM19: FAILED: COM19 is not among the serial ports present"),
              out.end())
        << Shown();
    std::map<int, std::vector<Outcome>> rows = Outcomes(out);
    ASSERT_EQ(rows.size(), 2u) << Shown();
    for (const auto &[row, outcomes] : rows)
        EXPECT_TRUE(outcomes.size() == 1 && outcomes[0].provisioned) << Shown();
    EXPECT_EQ(out.back(), "Batch done: 2 provisioned, 0 unconfirmed, 0 failed, 0 not started.") << Shown();
    // Every worker closed its port before it ended, the idle ones included: no lock file is left to make the
    // port look busy to the next program that opens it.
    for (const auto &sim : sims) {
        std::string device = sim->slavePath().substr(sim->slavePath().rfind('/') + 1);
        EXPECT_FALSE(fs::exists("/run/lock/LCK..pts_" + device) || fs::exists("/var/lock/LCK..pts_" + device))
            << sim->slavePath();
    }
    // The settings are saved once, by the station, and remember the files it used.
    EXPECT_NE(ReadFile(home.veltrona() + "/vt_zezezo.ini").find("LogFileName = "), std::string::npos);
}

std::size_t Count(const std::string &text, const std::string &part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The records database goes away while detectors are provisioned on two ports: the station hands out no
// further row, every detector in hand is reported, no detector gets a command after that, and the summary
// says why.
// The records URL with its password, given to the station: no worker's command line holds the password at
// any moment of a 2-port batch (the command line is every local user's to read), and the rows are recorded.
TEST_F(StationBatchTest, NoWorkerCommandLineHoldsTheRecordsPassword)
{
    PostgresServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {})}, {12, Detectors(2, {})}}));
    ASSERT_NO_FATAL_FAILURE(Start("P-1\nP-2\n", {"--port", "COM11,COM12", "--records", server.url()}));
    std::set<long long> looked;
    std::vector<std::string> holders;
    QFile own("/proc/" + QString::number(station.processId()) + "/cmdline");
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    const QByteArray stationCommand = own.readAll();
    auto look = [&] {
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            long long pid = entry.toLongLong(&number);
            if (!number || pid == station.processId())
                continue;
            // Only the station's own children: other tests on the machine use the same fixture password.
            QFile status("/proc/" + entry + "/status");
            if (!status.open(QIODevice::ReadOnly) ||
                !status.readAll().contains("PPid:\t" + QByteArray::number(station.processId()) + "\n"))
                continue;
            QFile command("/proc/" + entry + "/cmdline");
            if (!command.open(QIODevice::ReadOnly))
                continue;
            QByteArray text = command.readAll();
            if (text == stationCommand)
                continue;  // the station's fork of a worker, not yet the worker: it shows its parent's words
            if (text.contains("worker"))
                looked.insert(pid);
            if (text.contains(PostgresServer::PASSWORD))
                holders.push_back(text.replace('\0', ' ').toStdString());
        }
    };
    int status = Finish([&](const std::string &) { look(); });
    EXPECT_EQ(status, 0) << Shown();
    EXPECT_GE(looked.size(), 2u) << "both workers were seen running";
    EXPECT_TRUE(holders.empty()) << testing::PrintToString(holders);
    EXPECT_EQ(Outcomes(out).size(), 2u) << Shown();
}

TEST_F(StationBatchTest, RecordsDatabaseDownStopsHandingOutRows)
{
    PostgresServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "4"})}, {12, Detectors(2, {"--count", "4"})}}));
    ASSERT_NO_FATAL_FAILURE(Start("D-1\nD-2\nD-3\nD-4\nD-5\nD-6\nD-7\nD-8\n",
                                  {"--port", "COM11,COM12", "--records", server.url()}));

    bool stopped = false;
    int status = Finish([&](const std::string &line) {
        if (!stopped && line.find(": provisioned SN=") != std::string::npos)
            stopped = server.stop();
    });

    ASSERT_TRUE(stopped) << Shown();
    EXPECT_EQ(status, 1) << Shown();
    auto reason = std::find(out.begin(), out.end(), "The batch stops: the records database can not be used.");
    ASSERT_NE(reason, out.end()) << Shown();
    ASSERT_NE(reason + 1, out.end()) << Shown();
    EXPECT_NE(reason[1].find("Records database error"), std::string::npos) << Shown();

    // Each row handed out ("provisioning") has its one outcome; after the first outcome the database could
    // not take, no row is handed out.
    static const std::regex handed(R"(COM1[12] \[(\d+)/8\] \S+: provisioning .*)");
    std::set<int> taken;
    std::size_t firstStoreFailure = out.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::smatch m;
        if (std::regex_match(out[i], m, handed)) {
            EXPECT_LT(i, firstStoreFailure) << "a row handed out after the database failed: " << out[i] << "\n"
                                            << Shown();
            taken.insert(std::stoi(m[1]));
        }
        bool storeFailure = (out[i].find(": FAILED ") != std::string::npos &&
                             out[i].find("Records database error") != std::string::npos) ||
                            out[i].find("the key is recorded as sending: check the records database") !=
                                std::string::npos;
        if (storeFailure && firstStoreFailure == out.size() && out[i].starts_with("COM"))
            firstStoreFailure = i;
    }
    ASSERT_LT(firstStoreFailure, out.size()) << Shown();
    std::map<int, std::vector<Outcome>> rows = Outcomes(out);
    EXPECT_EQ(rows.size(), taken.size()) << Shown();
    std::size_t sent = 0;  // rows whose command went out: provisioned, or failed after the key was sent
    for (int row : taken) {
        ASSERT_EQ(rows[row].size(), 1u) << "row " << row << "\n" << Shown();
        const Outcome &o = rows[row][0];
        bool refusedBeforeSending = o.line.find("Nothing was sent.") != std::string::npos;
        sent += refusedBeforeSending ? 0 : 1;
    }
    std::size_t untaken = 0;
    for (const std::string &line : out)
        untaken += line.starts_with("Not started: D-") ? 1 : 0;
    EXPECT_EQ(untaken + taken.size(), 8u) << Shown();
    EXPECT_GE(untaken, 1u) << Shown();

    // The detectors themselves: one provisioning command for each row whose key went out, none other.
    std::size_t commands = 0;
    for (const auto &sim : sims)
        commands += Count(sim->received(), "rpr ");
    EXPECT_EQ(commands, sent) << Shown();
}

// A records database that refuses every run from the start (a password it does not take): the detectors in hand
// fail with the database's whole message on their line, nothing is sent, and the batch ends by itself.
TEST_F(StationBatchTest, RecordsDatabaseRefusingFromTheStartEndsTheBatch)
{
    PostgresServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "2"})}, {12, Detectors(2, {"--count", "2"})}}));
    ASSERT_NO_FATAL_FAILURE(Start("W-1\nW-2\nW-3\nW-4\n", {"--port", "COM11,COM12", "--records", server.url(false)}));

    int status = Finish();

    EXPECT_EQ(status, 1) << Shown();
    ASSERT_NE(std::find(out.begin(), out.end(), "The batch stops: the records database can not be used."), out.end())
        << Shown();
    std::map<int, std::vector<Outcome>> rows = Outcomes(out);
    ASSERT_FALSE(rows.empty()) << Shown();
    for (const auto &[row, outcomes] : rows) {
        ASSERT_EQ(outcomes.size(), 1u) << Shown();
        EXPECT_FALSE(outcomes[0].provisioned) << outcomes[0].line;
        EXPECT_NE(outcomes[0].line.find(": Records database error ("), std::string::npos) << outcomes[0].line;
        EXPECT_NE(outcomes[0].line.find("Nothing was sent."), std::string::npos) << outcomes[0].line;
    }
    std::size_t untaken = 0;
    for (const std::string &line : out)
        untaken += line.starts_with("Not started: W-") ? 1 : 0;
    EXPECT_EQ(untaken + rows.size(), 4u) << Shown();
    for (const auto &sim : sims)
        EXPECT_EQ(sim->received().find("rpr "), std::string::npos) << "a key went out without its record";
}

// The keys the simulated detectors hold, as "MAC KEY", from their "provisioned ... mac=M ... key=K" notes.
std::set<std::string> KeysHeld(const std::vector<std::unique_ptr<SimProcess>> &sims)
{
    static const std::regex shape(R"(.*provisioned detector=\d+ serial=\S+ mac=(\w+) .* key=(\w+)$)");
    std::set<std::string> keys;
    for (const auto &sim : sims)
        for (const std::string &note : sim->notes()) {
            std::smatch m;
            if (std::regex_match(note, m, shape))
                keys.insert(RecordsStore::NormalizedMac(m[1]) + " " + QString::fromStdString(m[2]).toUpper().toStdString());
        }
    return keys;
}

// The states of the records database's rows by "MAC KEY"; empty when it can not be read.
std::map<std::string, std::string> RecordedKeys(const std::string &location)
{
    RecordsStore store(location);
    std::vector<EventRow> rows;
    EXPECT_TRUE(store.list({}, rows)) << store.error();
    std::map<std::string, std::string> keys;
    for (const EventRow &row : rows)
        keys[row.mac + " " + QString::fromStdString(row.joinKey).toUpper().toStdString()] = row.state;
    return keys;
}

// A server that stops answering mid-batch, its connections left open (all its processes stopped): the batch
// stops with that reason within 30 s, every key a detector holds has its row, and once the server runs again
// a new batch works.
TEST_F(StationBatchTest, ARecordsServerThatStopsAnsweringStopsTheBatchWithItsReasonAndLosesNothing)
{
    PostgresServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "6"})}, {12, Detectors(2, {"--count", "6"})}}));
    ASSERT_NO_FATAL_FAILURE(Start("H-1\nH-2\nH-3\nH-4\nH-5\nH-6\nH-7\nH-8\n",
                                  {"--port", "COM11,COM12", "--records", server.url()}));

    bool paused = false;
    QElapsedTimer stalled;
    int status = Finish([&](const std::string &line) {
        if (!paused && line.find(": provisioned SN=") != std::string::npos) {
            paused = server.pause();
            stalled.start();
        }
    }, 90000);
    qint64 took = stalled.isValid() ? stalled.elapsed() : -1;

    ASSERT_TRUE(paused) << Shown();
    EXPECT_EQ(status, 1) << Shown();
    EXPECT_LT(took, 30000) << Shown();
    auto reason = std::find(out.begin(), out.end(), "The batch stops: the records database can not be used.");
    ASSERT_NE(reason, out.end()) << Shown();
    ASSERT_NE(reason + 1, out.end()) << Shown();
    EXPECT_NE(reason[1].find("has not answered for"), std::string::npos) << Shown();

    ASSERT_TRUE(server.resume());
    std::set<std::string> held = KeysHeld(sims);
    ASSERT_FALSE(held.empty()) << Shown();
    std::map<std::string, std::string> recorded = RecordedKeys(server.url());
    for (const std::string &key : held) {
        auto row = recorded.find(key);
        ASSERT_NE(row, recorded.end()) << key << " is held by a detector and not recorded\n" << Shown();
        EXPECT_TRUE(row->second == RecordState::SENDING || row->second == RecordState::UNCONFIRMED ||
                    row->second == RecordState::PROVISIONED)
            << key << ": " << row->second;
    }

    out.clear();
    ASSERT_NO_FATAL_FAILURE(Start("J-1\nJ-2\n", {"--port", "COM11,COM12", "--records", server.url()}));
    EXPECT_EQ(Finish(), 0) << Shown();
    std::set<std::string> heldNow = KeysHeld(sims);
    EXPECT_EQ(heldNow.size(), held.size() + 2) << Shown();
    recorded = RecordedKeys(server.url());
    for (const std::string &key : heldNow)
        if (!held.count(key)) {
            auto row = recorded.find(key);
            ASSERT_NE(row, recorded.end()) << key << "\n" << Shown();
            EXPECT_EQ(row->second, RecordState::PROVISIONED) << key;
        }
}

// A station whose second port's worker cannot start, for want of descriptors: that port is reported at once,
// the first port's detectors are provisioned, and the command ends. The open-file limit that lets exactly
// one worker start is found first, with ports that have no detector behind them.
TEST_F(StationBatchTest, APortWhoseWorkerCannotStartIsReportedAndTheOthersWork)
{
    WriteFile(home.path() + "/probe.csv", "P-1\n");
    auto probe = [&](int limit) {
        return RunCli(home.path(), {"provision", "--batch", "probe.csv", "--network-id", "890", "--port", "COM91,COM92"},
                      60000, "ulimit -n " + std::to_string(limit) + ";");
    };
    auto started = [](const CliResult &result, const std::string &port) {
        return std::find(result.out.begin(), result.out.end(),
                         port + ": FAILED: " + port + " is not among the serial ports present") != result.out.end();
    };
    int low = 4;    // the first worker cannot start
    int high = 64;  // it can
    ASSERT_TRUE(started(probe(high), "COM91"));
    while (high - low > 1) {
        int middle = (low + high) / 2;
        (started(probe(middle), "COM91") ? high : low) = middle;
    }
    CliResult edge = probe(high);
    ASSERT_TRUE(started(edge, "COM91")) << Show(edge);
    ASSERT_FALSE(started(edge, "COM92")) << "at " << high << " descriptors both workers start\n" << Show(edge);
    EXPECT_NE(std::find_if(edge.out.begin(), edge.out.end(),
                           [](const std::string &line) {
                               return line.starts_with("COM92: FAILED: cannot start the port's worker: ");
                           }),
              edge.out.end())
        << Show(edge);
    EXPECT_EQ(edge.exitCode, 1) << Show(edge);

    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "2"})}, {12, Detectors(2, {"--count", "2"})}}));
    WriteFile(home.path() + "/rows.csv", "F-1\nF-2\n");
    CliResult result = RunCli(home.path(), {"provision", "--batch", "rows.csv", "--network-id", "890", "--port",
                                            "COM11,COM12"},
                              150000, "ulimit -n " + std::to_string(high) + ";");
    EXPECT_EQ(result.exitCode, 0) << Show(result);
    EXPECT_NE(std::find_if(result.out.begin(), result.out.end(),
                           [](const std::string &line) {
                               return line.starts_with("COM12: FAILED: cannot start the port's worker: ");
                           }),
              result.out.end())
        << Show(result);
    std::map<int, std::vector<Outcome>> rows = Outcomes(result.out);
    ASSERT_EQ(rows.size(), 2u) << Show(result);
    for (const auto &[row, outcomes] : rows)
        EXPECT_TRUE(outcomes.size() == 1 && outcomes[0].provisioned && outcomes[0].port == "COM11") << Show(result);
    EXPECT_EQ(result.out.back(), "Batch done: 2 provisioned, 0 unconfirmed, 0 failed, 0 not started.") << Show(result);
    EXPECT_EQ(sims[1]->received().find("rpr "), std::string::npos) << "nothing reaches the port without a worker";
}

// The board on a terminal of 80 columns, as a person sees it at the end of a batch over two ports: one line
// per port and the total line, each once (nothing stale, nothing wrapped), none wider than the terminal.
TEST_F(StationBatchTest, BoardFitsTheTerminalAndEndsWithOneLinePerPort)
{
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "1", "--serial", "WGD-A-LONG-SERIAL"})},
                                    {12, Detectors(2, {"--count", "1"})}}));
    // A long tag and long messages make every column full.
    WriteFile(home.path() + "/rows.csv", "TAG-OF-14-CHRS\nB-2\n");
    TerminalBatch terminal(home.path(), "board", 80);
    const std::string status = terminal.waitForStatus(QDeadlineTimer(150000));
    std::string screen = terminal.screen();
    ASSERT_EQ(status, "exit=0\n") << screen;

    std::vector<std::string> lines = Lines(screen);
    std::map<std::string, int> seen;
    for (const std::string &line : lines) {
        EXPECT_LE(line.size(), 80u) << line;
        for (const char *start : {"COM11 ", "COM12 ", "Total: "})
            seen[start] += line.starts_with(start) ? 1 : 0;
    }
    EXPECT_EQ(seen["COM11 "], 1) << screen;
    EXPECT_EQ(seen["COM12 "], 1) << screen;
    EXPECT_EQ(seen["Total: "], 1) << screen;
    for (const char *start : {"COM11 ", "COM12 "}) {
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.starts_with(start); });
        ASSERT_NE(line, lines.end());
        EXPECT_NE(line->find("provisioned: take it off"), std::string::npos) << *line;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Batch done: 2 provisioned, 0 unconfirmed, 0 failed, 0 not started."),
              lines.end())
        << screen;
}

// The station is killed while a detector is being provisioned: its worker finishes that detector (the command
// confirmed, the record written whole) and ends, instead of dying in the middle of the command.
TEST_F(StationBatchTest, AWorkerWhoseStationVanishesFinishesTheDetectorInHand)
{
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "2", "--delay", "0.5"})}}));
    ASSERT_NO_FATAL_FAILURE(Start("V-1\nV-2\n", {"--port", "COM11,COM12"}));

    long long worker = 0;
    Finish([&](const std::string &line) {
        if (worker == 0 && line.starts_with("COM11 [1/2] V-1: provisioning ")) {
            worker = WorkerOf(station.processId(), "COM11");
            station.kill();
            // A dying multi-threaded station's parent-death signal may come twice, and a logout adds its own.
            for (int signal : {SIGTERM, SIGHUP})
                if (worker != 0)
                    kill(static_cast<pid_t>(worker), signal);
        }
    });
    ASSERT_NE(worker, 0) << Shown();

    // The worker's end, as its process state says (an orphan may stay a zombie until it is reaped).
    auto ended = [&] {
        QFile status("/proc/" + QString::number(worker) + "/status");
        return !status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ");
    };
    QDeadlineTimer deadline(60000);
    while (!ended() && !deadline.hasExpired())
        QThread::msleep(100);
    ASSERT_TRUE(ended()) << "the worker goes on without its station";

    std::vector<std::string> notes = sims[0]->notes();
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string &n) { return n.find("provisioned") != std::string::npos; }),
              1)
        << "the detector in hand got its whole command, and no other detector was started";
    EXPECT_EQ(Count(sims[0]->received(), "rpr "), 1u);
    std::string log = ReadFile(home.veltrona() + "/vt_zezezo.log");
    EXPECT_EQ(Count(log, "DeviceTag=V-1, JoinKey="), 1u) << log;
    EXPECT_EQ(Count(log, "\n"), 1u) << "one whole record\n" << log;
}

// The tags each provisioning of the simulator stored, in order.
std::vector<std::string> StoredTags(const SimProcess &sim)
{
    std::vector<std::string> tags;
    for (const std::string &note : sim.notes())
        if (std::size_t tag = note.find(" tag="); note.find("provisioned") != std::string::npos && tag != std::string::npos)
            tags.push_back(note.substr(tag + 5, note.find(' ', tag + 5) - tag - 5));
    return tags;
}

// A list that names each detector by its serial number, in another order than the detectors' ports, and a fifth
// detector it does not name: each named detector holds its own tag, the fifth is refused before anything is sent.
// One named detector is plugged in only after the fifth was refused, so the batch is still running to refuse it.
TEST_F(StationBatchTest, ASerialNumberListGivesEachDetectorItsOwnTagAndRefusesTheOneItDoesNotName)
{
    // Detector n (serial WGD0n00000) on the port of each entry; detector 5 is not in the list; COM14 is empty
    // until then.
    const std::vector<std::pair<int, int>> placed = {{11, 2}, {12, 5}, {13, 4}, {14, 1}, {15, 3}};
    std::vector<Line> lines;
    lines.reserve(placed.size());
    for (const auto &[com, detector] : placed)
        lines.push_back({com, com == 14 ? std::vector<std::string>{"--silent"} : Detectors(detector, {})});
    ASSERT_NO_FATAL_FAILURE(Attach(lines));
    ASSERT_NO_FATAL_FAILURE(Start("serial,tag\nWGD0300000,SN-3\nWGD0100000,SN-1\nWGD0400000,SN-4\nWGD0200000,SN-2\n",
                                  {"--port", "COM11,COM12,COM13,COM14,COM15"}));

    const std::string refused = "COM12: not in the list SN=WGD0500000 MAC=0013A20041000500: nothing sent, take it off";
    std::unique_ptr<SimProcess> late;
    int status = Finish([&](const std::string &line) {
        if (line == refused && !late) {
            late = std::make_unique<SimProcess>(home.portsDir(), 14, Detectors(1, {}));
            ASSERT_TRUE(late->ready()) << late->error();
        }
    }, 60000);

    ASSERT_TRUE(late) << "the fifth detector was not refused\n" << Shown();
    EXPECT_EQ(status, 1) << "a refused detector needs the operator\n" << Shown();
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const auto [com, detector] = placed[i];
        const SimProcess &sim = com == 14 ? *late : *sims[i];
        if (detector == 5) {
            EXPECT_TRUE(StoredTags(sim).empty()) << testing::PrintToString(StoredTags(sim));
            EXPECT_EQ(Count(sim.received(), "rfd"), 0u) << "nothing is sent to a detector the list does not name";
            EXPECT_EQ(Count(sim.received(), "rpr "), 0u);
        } else {
            EXPECT_EQ(StoredTags(sim), std::vector<std::string>{"SN-" + std::to_string(detector)}) << "COM" << com;
        }
    }
    // Each row is reported under its place in the list, whatever port its detector was on.
    std::map<int, std::vector<Outcome>> rows = Outcomes(out);
    const std::map<int, std::pair<std::string, std::string>> expected = {
        {1, {"COM15", "SN-3"}}, {2, {"COM14", "SN-1"}}, {3, {"COM13", "SN-4"}}, {4, {"COM11", "SN-2"}}};
    ASSERT_EQ(rows.size(), expected.size()) << Shown();
    for (const auto &[row, place] : expected) {
        ASSERT_EQ(rows[row].size(), 1u) << Shown();
        EXPECT_TRUE(rows[row][0].provisioned) << rows[row][0].line;
        EXPECT_EQ(rows[row][0].port, place.first) << rows[row][0].line;
        EXPECT_EQ(rows[row][0].tag, place.second) << rows[row][0].line;
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), refused), 1) << "said once, though it is looked at again\n" << Shown();
    const std::string log = ReadFile(home.veltrona() + "/vt_zezezo.log");
    EXPECT_EQ(Count(log, "DeviceTag=SN-"), 4u) << log;
    EXPECT_EQ(Count(log, "MAC=0013A20041000500"), 0u) << "no record of the refused detector\n" << log;
    auto summary = std::find(out.begin(), out.end(), "Batch done: 4 provisioned, 0 unconfirmed, 0 failed, 0 not started.");
    ASSERT_NE(summary, out.end()) << Shown();
    EXPECT_NE(std::find(summary, out.end(), "Not in the list: SN=WGD0500000 MAC=0013A20041000500 (COM12)"), out.end())
        << Shown();
}

// A detector done on one port and then plugged into another is refused there with its row's word, nothing sent; the
// next detector on that port takes its own row.
TEST_F(StationBatchTest, ADetectorWhoseRowIsDoneIsRefusedOnAnotherPort)
{
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {})}, {12, {"--silent"}}}));
    ASSERT_NO_FATAL_FAILURE(Start("mac,tag\n0013a20041000100,M-1\n0013A20041000200,M-2\n", {"--port", "COM11,COM12"}));

    const std::string refused = "COM12: already provisioned in this batch as M-1 SN=WGD0100000 MAC=0013A20041000100: "
                                "nothing sent, take it off";
    std::unique_ptr<SimProcess> again, next;
    int status = Finish([&](const std::string &line) {
        if (!again && line.starts_with("COM11 [1/2] M-1: provisioned ")) {
            again = std::make_unique<SimProcess>(home.portsDir(), 12, Detectors(1, {}));
            ASSERT_TRUE(again->ready()) << again->error();
        } else if (!next && line == refused) {
            next = std::make_unique<SimProcess>(home.portsDir(), 12, Detectors(2, {}));
            ASSERT_TRUE(next->ready()) << next->error();
        }
    }, 60000);

    ASSERT_TRUE(next) << Shown();
    EXPECT_EQ(status, 1) << Shown();
    EXPECT_EQ(Count(again->received(), "rfd"), 0u) << "nothing is sent to the detector done on COM11";
    EXPECT_EQ(StoredTags(*sims[0]), std::vector<std::string>{"M-1"});
    EXPECT_EQ(StoredTags(*next), std::vector<std::string>{"M-2"});
    auto summary = std::find(out.begin(), out.end(), "Batch done: 2 provisioned, 0 unconfirmed, 0 failed, 0 not started.");
    ASSERT_NE(summary, out.end()) << Shown();
    EXPECT_NE(std::find(summary, out.end(),
                        "Refused: SN=WGD0100000 MAC=0013A20041000100 (COM12): already provisioned in this batch as M-1"),
              out.end())
        << Shown();
}

// A runtime folder of the wrong mode makes Qt warn in every worker. The warning lands in the diagnostics log
// with its port and never among what the station hears from a port (here echoed on standard error as
// "COMn: ..."), so no board or reason can show it as a detector's message.
TEST_F(StationBatchTest, AWorkersLibraryWarningGoesToTheDiagnosticsLogNotToItsPort)
{
    ASSERT_NO_FATAL_FAILURE(Attach({{11, Detectors(1, {"--count", "1"})}, {12, Detectors(2, {"--count", "1"})}}));
    const std::string runtime = home.path() + "/runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    WriteFile(home.path() + "/rows.csv", "W-1\nW-2\n");
    CliResult result = RunCli(home.path(), {"provision", "--batch", "rows.csv", "--network-id", "890", "--port",
                                            "COM11,COM12", "--echo"},
                              90000, "export XDG_RUNTIME_DIR='" + runtime + "';");
    ASSERT_EQ(result.exitCode, 0) << Show(result);

    const std::string log = ReadFile(home.veltrona() + "/vt_zezezo-diagnostics.log");
    for (const char *port : {"COM11", "COM12"})
        EXPECT_NE(log.find(std::string(port) + " worker warning: QStandardPaths: wrong permissions on runtime "
                                               "directory " + runtime),
                  std::string::npos)
            << log;
    for (const std::string &line : result.out)
        EXPECT_EQ(line.find("QStandardPaths"), std::string::npos) << line;
    int echoed = 0;
    for (const std::string &line : Lines(result.err)) {
        if (!line.starts_with("COM11: ") && !line.starts_with("COM12: "))
            continue;
        ++echoed;
        EXPECT_EQ(line.find("QStandardPaths"), std::string::npos) << line;
    }
    EXPECT_GT(echoed, 0) << "the ports' messages are echoed\n" << Show(result);
}

// On a terminal a refused detector's reason is printed whole above the board, once, and its port's line on the board
// says it while the detector stays; the summary names it. COM11's detector comes only once the refusal is shown.
TEST_F(StationBatchTest, OnATerminalTheBoardShowsADetectorNotInTheList)
{
    ASSERT_NO_FATAL_FAILURE(Attach({{11, {"--silent"}}, {12, Detectors(2, {})}}));
    WriteFile(home.path() + "/rows.csv", "serial,tag\nWGD0100000,B-1\n");
    TerminalBatch terminal(home.path(), "refused", 100);
    auto screen = [&] { return terminal.screen(); };

    const std::string above = "COM12: not in the list SN=WGD0200000 MAC=0013A20041000200: nothing sent, take it off";
    QDeadlineTimer deadline(60000);
    std::string shown;
    while ((shown = screen()).find(above) == std::string::npos && !deadline.hasExpired())
        QThread::msleep(200);
    ASSERT_NE(shown.find(above), std::string::npos) << shown;
    // The board drawn again under the line printed above it.
    std::vector<std::string> lines = Lines(shown);
    auto board = std::find_if(std::find(lines.begin(), lines.end(), above), lines.end(),
                              [](const std::string &l) { return l.starts_with("COM12 "); });
    ASSERT_NE(board, lines.end()) << shown;
    EXPECT_NE(board->find("not in the list: nothing sent, take it off"), std::string::npos) << shown;

    SimProcess late(home.portsDir(), 11, Detectors(1, {}));
    ASSERT_TRUE(late.ready()) << late.error();
    const std::string status = terminal.waitForStatus(deadline);
    shown = screen();
    ASSERT_EQ(status, "exit=1\n") << shown;
    lines = Lines(shown);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), above), 1) << shown;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Not in the list: SN=WGD0200000 MAC=0013A20041000200 (COM12)"),
              lines.end())
        << shown;
    EXPECT_EQ(StoredTags(late), std::vector<std::string>{"B-1"});
    EXPECT_EQ(Count(sims[1]->received(), "rfd"), 0u);
}

}  // namespace
