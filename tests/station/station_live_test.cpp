// The live state the plant's page reads, from every kind of station: the one-port tool's observer step by
// step, the bench window's real panel and the command line on one port over simulated detectors, and a station
// whose detector waits for its tag. The rows are read back from the real records database.
#include "link/sequence_events.h"
#include "records/records_store.h"
#include "station/bench_live.h"
#include "station/station_engine.h"
#include "station/station_live.h"
#include "tests/support/cli_process.h"
#include "tests/support/panel_session.h"
#include "tests/support/postgres_server.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"
#include "ui/controls.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct LiveRow {
    std::string state, tag, serial, mac, reason;
    bool stopped = false;
};

// The row of `port` in live_ports; an empty state when there is none.
LiveRow ReadLive(const std::string &location, const std::string &port)
{
    LiveRow live;
    RecordsStore store(location);
    ListStatement statement{QStringLiteral("SELECT state, tag, serial, mac, reason, stopped FROM live_ports WHERE port = ?"),
                            {QString::fromStdString(port)}};
    store.select(statement, [&](const QSqlQuery &row) {
        live = {row.value(0).toString().toStdString(), row.value(1).toString().toStdString(),
                row.value(2).toString().toStdString(), row.value(3).toString().toStdString(),
                row.value(4).toString().toStdString(), row.value(5).toInt() != 0};
        return false;
    });
    return live;
}

// Waits (processing events, for a station run in this process) until the row of `port` is in `state`.
LiveRow AwaitLive(const std::string &location, const std::string &port, const std::string &state, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    LiveRow live = ReadLive(location, port);
    while (live.state != state && !deadline.hasExpired()) {
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
        live = ReadLive(location, port);
    }
    return live;
}

std::string NewStore(const TempHome &home)
{
    std::string location = home.path() + "/records.db";
    RecordsStore store(location);
    EXPECT_TRUE(store.open()) << store.error();
    return location;
}

SequenceReport Event(SequenceEvent event, const std::string &mac = "", const std::string &tag = "")
{
    SequenceReport report;
    report.event = event;
    report.comPort = 7;
    report.macAddress = mac;
    report.serialNumber = mac.empty() ? "" : "SN-" + mac.substr(mac.size() - 2);
    report.deviceTag = tag;
    report.provisioningSupported = true;
    report.scheme = 1;  // tagged
    report.logWritten = true;
    return report;
}

TEST(BenchLive, FollowsThePortThroughTheSequencesEvents)
{
    struct Step {
        SequenceReport report;
        const char *state;
        const char *serial;
        const char *tag;
        const char *reason;  // how the reason starts; empty: no reason
    };
    SequenceReport failed = Event(SequenceEvent::Failed, "0013A20041000002", "T-2");
    failed.reason = FailReason::NoPrompt;
    SequenceReport unsupported = Event(SequenceEvent::Identified, "0013A20041000003", "T-2");
    unsupported.provisioningSupported = false;
    SequenceReport keyOnly = Event(SequenceEvent::Identified, "0013A20041000004");
    keyOnly.scheme = 0;
    SequenceReport lost = Event(SequenceEvent::Failed);
    lost.reason = FailReason::NoContact;
    const Step steps[] = {
        {Event(SequenceEvent::Connecting), "identifying", "", "", ""},
        // The tag typed for the detector before is not this one's.
        {Event(SequenceEvent::Identified, "0013A20041000001", "OLD"), "scan a tag", "SN-01", "", ""},
        {Event(SequenceEvent::Approving, "0013A20041000001", "T-1"), "provisioning", "SN-01", "T-1", ""},
        {Event(SequenceEvent::Sending, "0013A20041000001", "T-1"), "provisioning", "SN-01", "T-1", ""},
        {Event(SequenceEvent::Provisioned, "0013A20041000001", "T-1"), "done", "SN-01", "T-1", ""},
        {Event(SequenceEvent::Closed), "done", "SN-01", "T-1", ""},
        // The detector done, still attached, is looked at again: it stays done.
        {Event(SequenceEvent::Connecting), "done", "SN-01", "T-1", ""},
        {Event(SequenceEvent::Identified, "0013A20041000001", "T-1"), "done", "SN-01", "T-1", ""},
        {Event(SequenceEvent::Identified, "0013A20041000002", "T-1"), "scan a tag", "SN-02", "", ""},
        {Event(SequenceEvent::Approving, "0013A20041000002", "T-2"), "provisioning", "SN-02", "T-2", ""},
        {failed, "failed", "SN-02", "T-2", "the detector stopped answering"},
        {Event(SequenceEvent::Closed), "failed", "SN-02", "T-2", "the detector stopped answering"},
        {Event(SequenceEvent::Connecting), "failed", "SN-02", "T-2", "the detector stopped answering"},
        {unsupported, "failed", "SN-03", "", "provisioning is not supported"},
        {keyOnly, "waiting", "SN-04", "", "provisioning is not supported"},
        {Event(SequenceEvent::Closed), "waiting", "", "", "provisioning is not supported"},
        // Identification that finds nothing leaves the port waiting.
        {Event(SequenceEvent::Connecting), "identifying", "", "", "provisioning is not supported"},
        {lost, "waiting", "", "", "provisioning is not supported"},
    };
    TempHome home;
    std::string location = NewStore(home);
    {
        BenchLive live(location, true, 7, std::chrono::milliseconds(200));
        EXPECT_EQ(AwaitLive(location, "COM7", "waiting").state, "waiting") << "the chosen port shows from the start";
        int index = 0;
        for (const Step &step : steps) {
            Refusal refusal;
            EXPECT_TRUE(live.onSequenceEvent(step.report, refusal));
            const LivePort &shown = live.shown();
            EXPECT_EQ(shown.port, "COM7");
            EXPECT_EQ(shown.state, step.state) << "step " << index;
            EXPECT_EQ(shown.serial, step.serial) << "step " << index;
            EXPECT_EQ(shown.tag, step.tag) << "step " << index;
            EXPECT_EQ(shown.reason.rfind(step.reason, 0), 0u) << "step " << index << ": " << shown.reason;
            EXPECT_EQ(std::string(step.reason).empty(), shown.reason.empty()) << "step " << index;
            ++index;
        }
        LiveRow written = AwaitLive(location, "COM7", "waiting");
        EXPECT_FALSE(written.stopped);
    }
    EXPECT_TRUE(ReadLive(location, "COM7").stopped) << "the tool that ends says the station stopped";
}

// The command line's run follows identification at once: no tag is waited for there.
TEST(BenchLive, TheCommandLineNeverWaitsForATag)
{
    TempHome home;
    std::string location = NewStore(home);
    BenchLive live(location, false, 7, std::chrono::milliseconds(200));
    Refusal refusal;
    live.onSequenceEvent(Event(SequenceEvent::Identified, "0013A20041000001"), refusal);
    EXPECT_EQ(live.shown().state, "identifying");
    EXPECT_EQ(live.shown().mac, "0013A20041000001");
}

// The bench window's own panel over a simulated detector, the observer subscribed as the window does it.
class BenchWindowLive : public PanelSession {};

TEST_F(BenchWindowLive, ShowsIdentifyingThenScanATagThenTheRunAndStopsWithTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"}), false));
    std::string location = NewStore(home);
    {
        BenchLive live(location, true, COM, std::chrono::milliseconds(200));
        SequenceSubscription subscription(&live);
        std::string during;
        AfterLines({{TB_COMMTEXT, "MAC: "}}, [&] { during = live.shown().state; });
        ASSERT_NO_FATAL_FAILURE(Connect());
        EXPECT_EQ(during, "identifying");
        LiveRow identified = AwaitLive(location, "COM3", "scan a tag");
        EXPECT_EQ(identified.state, "scan a tag");
        EXPECT_EQ(identified.serial, "WGD23110042");
        EXPECT_EQ(identified.mac, "0013a20041b7c9e5");

        SetText(S_DEVICE_TAG, "VT-LIVE-1");
        SetNumber(N_NETWORK_ID, 890);
        std::string running;
        AfterLines({{TB_OUTTEXT, "Send rfd command."}}, [&] { running = live.shown().state; });
        Click(B_DO_PROVISIONING);
        EXPECT_EQ(running, "provisioning");
        LiveRow done = AwaitLive(location, "COM3", "done");
        EXPECT_EQ(done.state, "done");
        EXPECT_EQ(done.tag, "VT-LIVE-1");
        EXPECT_FALSE(done.stopped);
    }
    EXPECT_TRUE(ReadLive(location, "COM3").stopped);
}

// `provision --batch` on one port: a station of one port, its detectors' states live, stopped at the end.
TEST(OnePortLive, TheBatchPublishesEachDetectorAndItsFailure)
{
    TempHome home;
    std::string location = NewStore(home);
    SimProcess sim(home.portsDir(), 11, {"--scheme", "tagged", "--serial", "WGD0100000", "--mac",
                                         "0013A20041000100", "--count", "2", "--fail-detector", "2"});
    ASSERT_TRUE(sim.ready()) << sim.error();
    WriteFile(home.path() + "/rows.csv", "L-1\nL-2\n");
    QProcess station;
    StartCli(station, home.path(), {"provision", "--batch", "rows.csv", "--network-id", "890", "--port", "COM11",
                                    "--records", location, "--live-heartbeat", "200"});
    std::set<std::string> seen;
    QDeadlineTimer deadline(60000);
    while (station.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        seen.insert(ReadLive(location, "COM11").state);
        station.waitForFinished(100);
    }
    CliResult result = FinishCli(station, 5000);
    EXPECT_EQ(result.exitCode, 1) << Show(result);  // the second detector failed
    EXPECT_TRUE(seen.count("provisioning"));
    EXPECT_TRUE(seen.count("done"));
    LiveRow last = ReadLive(location, "COM11");
    EXPECT_EQ(last.state, "unconfirmed");
    EXPECT_EQ(last.tag, "L-2");
    EXPECT_EQ(last.serial, "WGD0100001");
    EXPECT_FALSE(last.reason.empty());
    EXPECT_TRUE(last.stopped);
}

// A single provision on PostgreSQL: the plant's shared database gets the bench's row too.
TEST(OnePortLive, ASingleProvisionPublishesIntoPostgres)
{
    TempHome home;
    PostgresServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    SimProcess sim(home.portsDir(), 11, {"--scheme", "tagged"});
    ASSERT_TRUE(sim.ready()) << sim.error();
    CliResult result = RunCli(home.path(), {"provision", "--port", "COM11", "--tag", "P-1", "--network-id", "890",
                                            "--records", server.url()});
    EXPECT_EQ(result.exitCode, 0) << Show(result);
    LiveRow live = ReadLive(server.url(), "COM11");
    EXPECT_EQ(live.state, "done");
    EXPECT_EQ(live.tag, "P-1");
    EXPECT_TRUE(live.stopped);
}

// A station taking typed tags: the detector identified on its port waits for one, and the page says so.
TEST(StationLiveTags, ADetectorWaitingForItsTagShowsAsScanATag)
{
    TempHome home;
    std::string location = NewStore(home);
    SimProcess sim(home.portsDir(), 11, {"--scheme", "tagged", "--serial", "WGD0300000", "--mac", "0013A20041000300"});
    ASSERT_TRUE(sim.ready()) << sim.error();
    StationEngine engine;
    engine.setWorkerProgram(QStringLiteral(VT_BINARY_DIR "/bin/vt_zezezo-cli"));
    StationSettings settings;
    settings.ports << "COM11";
    settings.networkId = 890;
    settings.records = QString::fromStdString(location);
    settings.keepRunning = true;
    QString error;
    ASSERT_TRUE(engine.start(settings, {}, &error)) << error.toStdString();
    StationLive live(engine, location, std::chrono::milliseconds(200));

    LiveRow waiting = AwaitLive(location, "COM11", "scan a tag");
    EXPECT_EQ(waiting.state, "scan a tag");
    EXPECT_EQ(waiting.serial, "WGD0300000");
    EXPECT_EQ(waiting.mac, "0013A20041000300");
    EXPECT_EQ(waiting.tag, "");

    BatchRow row;
    row.tag = "S-1";
    engine.addRow(row);
    LiveRow done = AwaitLive(location, "COM11", "done");
    EXPECT_EQ(done.state, "done");
    EXPECT_EQ(done.tag, "S-1");
    // The detector done stays attached and is looked at again: the port keeps saying it is done.
    QDeadlineTimer settle(3000);
    while (!settle.hasExpired()) {
        QEventLoop wait;
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        wait.exec();
        EXPECT_EQ(ReadLive(location, "COM11").state, "done");
    }
    QEventLoop finished;
    QObject::connect(&engine, &StationEngine::finished, &finished, &QEventLoop::quit);
    QTimer::singleShot(20000, &finished, &QEventLoop::quit);
    engine.stop();
    if (engine.running())
        finished.exec();
}

}  // namespace
