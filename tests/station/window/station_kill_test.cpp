// The station window killed (SIGKILL) at random moments of a batch over two ports, on a private X server
// (tests/station/window/on_private_x): its workers finish the detector in hand and end, and the records say
// at least what reached every detector.
#include "records/record_states.h"
#include "records/records_store.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Fifteen trials in all: five runs of three, which CTest runs side by side, each on its own X server.
constexpr int SHARDS = 5;
constexpr int TRIALS = 3;

bool Xdotool(const QStringList &arguments, QString *output = nullptr)
{
    QProcess xdotool;
    xdotool.start("xdotool", arguments);
    bool ok = xdotool.waitForFinished(20000) && xdotool.exitStatus() == QProcess::NormalExit &&
              xdotool.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    return ok;
}

// The children of `parent` now.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    const QByteArray line = "PPid:\t" + QByteArray::number(parent) + "\n";
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        pid_t pid = static_cast<pid_t>(entry.toLongLong(&number));
        QFile status("/proc/" + entry + "/status");
        if (number && status.open(QIODevice::ReadOnly) && status.readAll().contains(line))
            children.push_back(pid);
    }
    return children;
}

// What one simulated detector line took: the detectors that received rfd (by MAC, once per rfd) and the
// keys they hold ("MAC KEY"), from the simulator's notes.
struct LineSeen {
    std::multiset<std::string> rfd;
    std::set<std::string> keys;
};

LineSeen Seen(const SimProcess &sim, const std::string &firstMac)
{
    LineSeen seen;
    std::string mac = firstMac;
    for (const std::string &note : sim.notes()) {
        std::size_t at = note.find(" mac=");
        std::string named = at == std::string::npos ? "" : note.substr(at + 5, 16);
        if (note.find("plugged detector=") != std::string::npos && note.find("unplugged") == std::string::npos)
            mac = named;
        else if (note.find("command \"rfd\"") != std::string::npos)
            seen.rfd.insert(mac);
        else if (std::size_t key = note.find(" key="); note.find("provisioned detector=") != std::string::npos &&
                                                     key != std::string::npos)
            seen.keys.insert(named + " " + QString::fromStdString(note.substr(key + 5)).toUpper().toStdString());
    }
    return seen;
}

bool SaysSent(const std::string &state)
{
    return state == RecordState::RESET_SENT || state == RecordState::SENDING || state == RecordState::UNCONFIRMED ||
           state == RecordState::PROVISIONED;
}

std::size_t Noted(const SimProcess &sim, const std::string &part)
{
    std::vector<std::string> notes = sim.notes();
    return static_cast<std::size_t>(
        std::count_if(notes.begin(), notes.end(), [&](const std::string &n) { return n.find(part) != std::string::npos; }));
}

class StationKill : public testing::TestWithParam<int> {};

TEST_P(StationKill, KilledAtRandomMomentsItsWorkersFinishTheDetectorInHandAndTheRecordsSayWhatWasSent)
{
    if (std::getenv("VT_NO_X"))
        GTEST_SKIP() << "needs Xvfb and xdotool (installed by scripts/test)";
    // The workers of a killed station come to this process, which then sees how each one ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempHome home;
    const std::string mac41 = "0013A20041410000", mac42 = "0013A20041420000";
    SimProcess com41(home.portsDir(), 41, {"--scheme", "tagged", "--count", "60", "--mac", mac41});
    SimProcess com42(home.portsDir(), 42, {"--scheme", "tagged", "--count", "60", "--mac", mac42});
    ASSERT_TRUE(com41.ready()) << com41.error();
    ASSERT_TRUE(com42.ready()) << com42.error();
    const quint32 seed = QRandomGenerator::system()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    std::map<pid_t, int> ends;  // every worker seen, and its wait status
    for (int trial = 1; trial <= TRIALS; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " of shard " + std::to_string(GetParam()));
        std::string batch = home.path() + "/trial" + std::to_string(trial) + ".csv";
        std::string rows;
        for (int row = 1; row <= 12; ++row)
            rows += "K" + std::to_string(trial) + "-" + std::to_string(row) + "\n";
        WriteFile(batch, rows);
        QProcess station;
        station.setProcessEnvironment(environment);
        station.start(VT_BINARY_DIR "/bin/vt_zezezo-station",
                      {"--port", "COM41,COM42", "--network-id", "900", "--batch", QString::fromStdString(batch)});
        ASSERT_TRUE(station.waitForStarted(10000));
        QString window;
        ASSERT_TRUE(Xdotool({"search", "--sync", "--onlyvisible", "--pid", QString::number(station.processId()), "--name",
                             "^VT Provisioning Station$"},
                            &window));
        window = window.section('\n', 0, 0);
        // Three kinds of moment: while the workers start; from the identification through approval, rfd and
        // the key to the next detector (the wake-up and identification take seconds of the protocol's own
        // pauses); and after rfd, when the key must follow.
        const int kind = trial % 3;
        const char *const after = kind == 2 ? "command \"ver\"" : "command \"rfd\"";
        const std::size_t before = Noted(com41, after);
        ASSERT_TRUE(Xdotool({"windowfocus", "--sync", window}) && Xdotool({"key", "F5"}));
        const pid_t stationPid = static_cast<pid_t>(station.processId());
        QDeadlineTimer asked(30000);
        if (kind == 1) {
            while (ChildrenOf(stationPid).size() < 2 && !asked.hasExpired())
                QThread::msleep(10);
        } else {
            while (Noted(com41, after) == before && !asked.hasExpired())
                QThread::msleep(20);
            ASSERT_GT(Noted(com41, after), before) << "the detector on COM41 got no " << after;
        }
        QThread::msleep(random.bounded(kind == 2 ? 5000 : 1500));
        std::vector<pid_t> workers = ChildrenOf(stationPid);
        ASSERT_EQ(::kill(stationPid, SIGKILL), 0);
        station.waitForFinished(10000);
        ASSERT_EQ(workers.size(), 2u) << "both workers were running when the station was killed";

        // Each worker finishes its detector in hand (a provisioning takes a few seconds) and ends.
        QDeadlineTimer deadline(30000);
        for (pid_t worker : workers) {
            int status = 0;
            pid_t ended = 0;
            while ((ended = waitpid(worker, &status, WNOHANG)) == 0 && !deadline.hasExpired())
                QThread::msleep(50);
            ASSERT_EQ(ended, worker) << "worker " << worker << " still runs 30 s after its station was killed";
            ends[worker] = status;
        }
    }

    for (const auto &[worker, status] : ends) {
        EXPECT_TRUE(WIFEXITED(status)) << "worker " << worker << " died of signal " << WTERMSIG(status);
        EXPECT_NE(WEXITSTATUS(status), 130) << "worker " << worker << " aborted instead of finishing";
    }
    std::map<std::string, std::multiset<std::string>> statesByMac;
    std::map<std::string, std::string> stateByKey;
    RecordsStore store(home.veltrona() + "/vt_zezezo.db");
    store.setReadOnly(true);
    std::vector<EventRow> recorded;
    ASSERT_TRUE(store.list({}, recorded)) << store.error();
    for (const EventRow &row : recorded) {
        statesByMac[row.mac].insert(row.state);
        stateByKey[row.mac + " " + QString::fromStdString(row.joinKey).toUpper().toStdString()] = row.state;
    }
    std::size_t keysSeen = 0;
    for (const auto &[sim, firstMac] : {std::pair<SimProcess *, std::string>{&com41, mac41}, {&com42, mac42}}) {
        LineSeen seen = Seen(*sim, firstMac);
        // Each rfd a detector received has its own row that says the detector was reset, or more.
        for (const std::string &mac : std::set<std::string>(seen.rfd.begin(), seen.rfd.end())) {
            std::size_t saying = 0;
            for (const std::string &state : statesByMac[mac])
                saying += SaysSent(state) ? 1 : 0;
            EXPECT_GE(saying, seen.rfd.count(mac)) << mac << " received rfd " << seen.rfd.count(mac) << " times";
        }
        for (const std::string &key : seen.keys) {
            auto row = stateByKey.find(key);
            ASSERT_NE(row, stateByKey.end()) << key << " is held by a detector and not recorded";
            EXPECT_NE(row->second, RecordState::RESET_SENT) << key;
            EXPECT_TRUE(SaysSent(row->second)) << key << ": " << row->second;
        }
        keysSeen += seen.keys.size();
    }
    std::string states;
    for (const EventRow &row : recorded)
        states += row.mac + " " + row.tag + " " + row.state + "\n";
    std::string notes;
    for (const std::string &note : com41.notes())
        notes += note + "\n";
    EXPECT_GE(keysSeen, 1u) << "the detector killed after rfd was provisioned by its worker\n" << states << notes;
}

INSTANTIATE_TEST_SUITE_P(Shards, StationKill, testing::Range(1, SHARDS + 1));

}  // namespace
