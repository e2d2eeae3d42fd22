// The real station window on a private X server: keys pressed the way an operator presses them.
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StationWindowOnX, F5ProvisionsTwoDetectorsOnEachOfTwoPortsAndCtrlQThenEndsWithStatusZero)
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xvfb-run and xdotool (installed by scripts/test)";
    TempHome home;
    SimProcess com31(home.portsDir(), 31, {"--scheme", "tagged", "--count", "2"});
    SimProcess com32(home.portsDir(), 32, {"--scheme", "tagged", "--count", "2", "--mac", "0013A20041B7D000"});
    ASSERT_TRUE(com31.ready()) << com31.error();
    ASSERT_TRUE(com32.ready()) << com32.error();
    std::string batch = home.path() + "/line7.csv";
    WriteFile(batch, "VT-401\nVT-402\nVT-403\nVT-404\n");

    // Ctrl+Q goes only once the log holds all four records and the engine has had time to end the batch:
    // during a batch it would ask instead, and the station would stay until `timeout` ends it.
    // The station is ended by `timeout` if it outlives the test, so nothing is left behind on a failure.
    const char *script = R"sh(
        timeout -k 5 150 "$STATION" --port COM31 --port COM32 --network-id 900 --batch "$BATCH" & station=$!
        window=$(timeout 30 xdotool search --sync --name '^VT Provisioning Station$' | head -n 1)
        [ -n "$window" ] || { kill $station; exit 3; }
        xdotool windowfocus --sync "$window"
        xdotool key F5
        for i in $(seq 900); do
            logged=$(grep -c 'DeviceTag=VT-40' "$LOG" 2>/dev/null)
            [ "$logged" = 4 ] && break
            sleep 0.1
        done
        echo "logged=$logged"
        sleep 2
        xdotool windowfocus --sync "$window"
        xdotool key ctrl+q
        wait $station
        echo "status=$?")sh";
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.insert("STATION", VT_BINARY_DIR "/bin/vt_zezezo-station");
    environment.insert("BATCH", QString::fromStdString(batch));
    environment.insert("LOG", QString::fromStdString(home.veltrona() + "/vt_zezezo.log"));
    environment.remove("QT_QPA_PLATFORM");
    session.setProcessEnvironment(environment);
    session.start("xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "bash", "-c", script});
    ASSERT_TRUE(session.waitForFinished(180000));
    std::string output = session.readAllStandardOutput().toStdString();
    EXPECT_NE(output.find("status=0"), std::string::npos) << output << session.readAllStandardError().toStdString();

    std::string log = ReadFile(home.veltrona() + "/vt_zezezo.log");
    for (const char *tag : {"VT-401", "VT-402", "VT-403", "VT-404"})
        EXPECT_NE(log.find(std::string("DeviceTag=") + tag + ","), std::string::npos) << tag << "\n" << log;
    EXPECT_NE(ReadFile(home.veltrona() + "/vt_zezezo_station.ini").find("COM31,COM32"), std::string::npos);
}

}  // namespace
