// The real window on a private X server, clicked and typed the way a person does.
#include "tests/support/temp_home.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Runs `script` in bash on a private X server with HOME the test's home, TOOL the real program and SIM the
// simulated detector; returns what it printed.
struct XSession {
    bool finished = false;
    std::string output;
    std::string errors;
};

XSession RunOnPrivateXServer(const TempHome &home, const char *script, int timeoutMs)
{
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.insert("TOOL", VT_BINARY_DIR "/bin/vt_zezezo");
    environment.insert("SIM", VT_BINARY_DIR "/bin/wgd-sim");
    environment.remove("HOMEDRIVE");
    environment.remove("HOMEPATH");
    environment.remove("QT_QPA_PLATFORM");
    session.setProcessEnvironment(environment);
    session.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c", script});
    XSession result;
    result.finished = session.waitForFinished(timeoutMs);
    result.output = session.readAllStandardOutput().toStdString();
    result.errors = session.readAllStandardError().toStdString();
    return result;
}

TEST(Window, OpensCollapsedAndExitAtItsCentreEndsTheToolWithStatusZero)
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xvfb-run and xdotool (installed by scripts/test)";
    TempHome home;
    // Exit is 50x24 at left 577, top 17: its centre is (602, 29) in the window.
    const char *script = R"(
        "$TOOL" & tool=$!
        window=$(timeout 30 xdotool search --sync --name 'VT Provisioning Tool v1.9' | head -n 1)
        [ -n "$window" ] || { kill $tool; exit 3; }
        xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: /size=/p'
        xdotool mousemove --window "$window" 602 29 click 1
        wait $tool
        echo "status=$?")";
    XSession session = RunOnPrivateXServer(home, script, 90000);
    ASSERT_TRUE(session.finished);
    const std::string &output = session.output;
    EXPECT_NE(output.find("size=643x363"), std::string::npos) << output;
    EXPECT_NE(output.find("status=0"), std::string::npos) << output << session.errors;
    EXPECT_FALSE(ReadFile(home.veltrona() + "/vt_zezezo.ini").empty());
}

// The detector is pulled (its simulator ends) and another is plugged into the same COM3; one click on Connect
// identifies it, and a tag typed with Return, as a barcode scanner types it, provisions it.
TEST(Window, AfterAnUnplugOneConnectIdentifiesTheNextDetectorAndReturnInDeviceTagProvisionsIt)
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xvfb-run and xdotool (installed by scripts/test)";
    TempHome home;
    // Centres in the window: Connect (237, 29), Exit (602, 29), Network ID (121, 144), Device Tag (170, 170).
    const char *script = R"(
        mkdir -p "$HOME/Veltrona/ports"
        printf '[vt_zezezo]\r\nCommPort = 3\r\n' > "$HOME/Veltrona/vt_zezezo.ini"
        plug() {
            "$SIM" --ports-dir "$HOME/Veltrona/ports" --com 3 --scheme tagged --serial "$1" > "$HOME/$1.out" & sim=$!
            for i in $(seq 100); do grep -q '^ready' "$HOME/$1.out" && return; sleep 0.1; done
            exit 4
        }
        plug WGD-FIRST
        "$TOOL" & tool=$!
        window=$(timeout 30 xdotool search --sync --name 'VT Provisioning Tool v1.9' | head -n 1)
        [ -n "$window" ] || { kill $tool $sim; exit 3; }
        sleep 1
        xdotool mousemove --window "$window" 237 29 click 1
        sleep 6
        kill $sim; wait $sim
        sleep 1
        plug WGD-SECOND
        xdotool mousemove --window "$window" 237 29 click 1
        sleep 6
        xdotool mousemove --window "$window" 121 144 click --repeat 3 1 type 890
        xdotool mousemove --window "$window" 170 170 click 1 type 'VT-01'
        xdotool key Return
        sleep 5
        xdotool mousemove --window "$window" 602 29 click 1
        wait $tool
        echo "status=$?"
        kill $sim; wait $sim
        cat "$HOME/WGD-SECOND.out")";
    XSession session = RunOnPrivateXServer(home, script, 120000);
    ASSERT_TRUE(session.finished);
    const std::string &output = session.output;
    EXPECT_NE(output.find("status=0"), std::string::npos) << output << session.errors;
    EXPECT_NE(output.find("provisioned detector=1 serial=WGD-SECOND"), std::string::npos) << output;
    EXPECT_NE(output.find("netid=037a tag=VT-01"), std::string::npos) << output;
    std::string log = ReadFile(home.veltrona() + "/vt_zezezo.log");
    EXPECT_NE(log.find("SN=WGD-SECOND"), std::string::npos) << log;
    EXPECT_EQ(log.find("SN=WGD-FIRST"), std::string::npos) << log;
}

// The bench both scanner tests stand on: COM3 saved, a detector plugged with `plug SERIAL MAC`, and waits
// for its N-th identification (then `settle` seconds for the tool's last wait) and N-th provisioning.
const std::string SCANNER_BENCH = R"sh(
        mkdir -p "$HOME/Veltrona/ports"
        printf '[vt_zezezo]\r\nCommPort = 3\r\n' > "$HOME/Veltrona/vt_zezezo.ini"
        plug() {
            "$SIM" --ports-dir "$HOME/Veltrona/ports" --com 3 --scheme tagged --serial "$1" --mac "$2" \
                --transcript "$HOME/$1.transcript" > "$HOME/$1.out" & sim=$!
            for i in $(seq 100); do grep -q '^ready' "$HOME/$1.out" && return; sleep 0.1; done
            exit 4
        }
        identified() {
            for i in $(seq 300); do
                [ "$(grep -c '^# .* command "rpr"$' "$HOME/$1.transcript")" -ge "$2" ] && { sleep "${settle:-2}"; return; }
                sleep 0.1
            done
            exit 5
        }
        provisioned() {
            for i in $(seq 300); do
                [ "$(grep -c '^provisioned' "$HOME/$1.out")" -ge "$2" ] && { sleep 2; return; }
                sleep 0.1
            done
            exit 6
        }
        scan() { xdotool type --delay 30 "$1"; xdotool key Return; }
        connect() { xdotool mousemove --window "$window" 237 29 click 1; }
)sh";

// A technician with a barcode scanner: every tag is typed, then Return, into whatever has the focus, never
// into a field clicked first. Connect, scan (provisioned); Connect, scan a second tag: the detector gets that
// tag alone. Another detector, the first tag again: "Device Tag in use", answered No with the keyboard, then
// a third scan provisions it, and the log file named in the settings is the one it was.
TEST(Window, ScannedTagsReplaceTheLastOneAndNeverLandInAPathField)
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "needs xvfb-run and xdotool (installed by scripts/test)";
    TempHome home;
    // Centres in the window: Connect (237, 29), Exit (602, 29), Network ID (121, 144).
    const std::string script = SCANNER_BENCH + R"sh(
        trap 'kill $tool $sim 2> /dev/null' EXIT

        plug WGD-A 0013a20041b7c9e5
        "$TOOL" & tool=$!
        window=$(timeout 30 xdotool search --sync --name 'VT Provisioning Tool v1.9' | head -n 1)
        [ -n "$window" ] || exit 3
        sleep 1
        xdotool mousemove --window "$window" 121 144 click --repeat 3 1 type 890
        connect; identified WGD-A 1
        scan VT-B01; provisioned WGD-A 1
        connect; identified WGD-A 2
        scan VT-B02; provisioned WGD-A 2
        kill $sim; wait $sim

        plug WGD-B 0013a20041b7c9e6
        connect; identified WGD-B 1
        scan VT-B02
        question=$(timeout 20 xdotool search --sync --name 'Device Tag in use' | head -n 1)
        [ -n "$question" ] || exit 7
        echo "asked"
        sleep 0.5
        xdotool key Return    # No is the default answer
        for i in $(seq 100); do xdotool search --name 'Device Tag in use' > /dev/null || break; sleep 0.1; done
        sleep 1
        scan VT-B03; provisioned WGD-B 1

        xdotool mousemove --window "$window" 602 29 click 1
        wait $tool
        echo "status=$?"
        kill $sim; wait $sim
        trap - EXIT
        cat "$HOME/WGD-A.out" "$HOME/WGD-B.out")sh";
    XSession session = RunOnPrivateXServer(home, script.c_str(), 240000);
    ASSERT_TRUE(session.finished);
    const std::string output = session.output + ReadFile(home.path() + "/WGD-A.out") + ReadFile(home.path() + "/WGD-B.out");
    EXPECT_NE(output.find("asked"), std::string::npos) << output << session.errors;
    EXPECT_NE(output.find("status=0"), std::string::npos) << output << session.errors;
    EXPECT_NE(output.find("serial=WGD-A mac=0013a20041b7c9e5 netid=037a tag=VT-B01 key="), std::string::npos)
        << output;
    EXPECT_NE(output.find("serial=WGD-A mac=0013a20041b7c9e5 netid=037a tag=VT-B02 key="), std::string::npos)
        << output;
    EXPECT_NE(output.find("serial=WGD-B mac=0013a20041b7c9e6 netid=037a tag=VT-B03 key="), std::string::npos)
        << output;
    EXPECT_EQ(output.find("tag=VT-B01VT"), std::string::npos) << output;
    // What the detector received, as its transcript notes each command.
    std::string transcript = ReadFile(home.path() + "/WGD-A.transcript");
    EXPECT_NE(transcript.find("command \"rpr 037a VT-B02 "), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("VT-B01VT-B02"), std::string::npos) << transcript;
    EXPECT_EQ(output.find("serial=WGD-B mac=0013a20041b7c9e6 netid=037a tag=VT-B02"), std::string::npos) << output;

    std::string settings = ReadFile(home.veltrona() + "/vt_zezezo.ini");
    EXPECT_NE(settings.find("LogFileName = \"" + home.veltrona() + "/vt_zezezo.log\"\r\n"), std::string::npos)
        << settings;
    EXPECT_NE(settings.find("DeviceTag = \"VT-B03\""), std::string::npos) << settings;
    std::string log = ReadFile(home.veltrona() + "/vt_zezezo.log");
    for (const char *tag : {"DeviceTag=VT-B01,", "DeviceTag=VT-B02,", "DeviceTag=VT-B03,"})
        EXPECT_NE(log.find(tag), std::string::npos) << tag << "\n" << log;
    EXPECT_FALSE(std::filesystem::exists(home.veltrona() + "/VT-B03"));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/VT-B03"));
}

// Under a window manager, as on a desktop, the question has the keyboard: a scanned label typed into it
// ("VY-12345", with the Y of Yes in it) answers nothing, its Return answers No, and the next scan lands in
// Device Tag.
TEST(Window, AScannedLabelTypedIntoTheTagInUseQuestionAnswersNoAndTheNextScanReachesDeviceTag)
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty() ||
        QStandardPaths::findExecutable("openbox").isEmpty())
        GTEST_SKIP() << "needs xvfb-run, xdotool and openbox (installed by scripts/test)";
    TempHome home;
    // Centres in the window: Connect (237, 29), Exit (602, 29), Network ID (121, 144).
    const std::string script = SCANNER_BENCH + R"sh(
        openbox & wm=$!
        # The tool ends identification after the last answer: on a loaded machine that takes a while.
        settle=4
        trap 'kill $tool $sim $wm 2> /dev/null' EXIT

        plug WGD-A 0013a20041b7c9e5
        "$TOOL" & tool=$!
        window=$(timeout 30 xdotool search --sync --name 'VT Provisioning Tool v1.9' | head -n 1)
        [ -n "$window" ] || exit 3
        # Keys reach the window only once the window manager has made it active.
        timeout 20 xdotool windowactivate --sync "$window" || exit 8
        sleep 1
        xdotool mousemove --window "$window" 121 144 click --repeat 3 1 type 890
        connect; identified WGD-A 1
        scan VY-12345; provisioned WGD-A 1
        kill $sim; wait $sim

        plug WGD-B 0013a20041b7c9e6
        connect; identified WGD-B 1
        scan VY-12345
        question=$(timeout 20 xdotool search --sync --name 'Device Tag in use' | head -n 1)
        [ -n "$question" ] || exit 7
        echo "asked"
        sleep 0.5
        scan VY-12345
        for i in $(seq 100); do xdotool search --name 'Device Tag in use' > /dev/null || break; sleep 0.1; done
        sleep 1
        scan VT-C03; provisioned WGD-B 1

        xdotool mousemove --window "$window" 602 29 click 1
        wait $tool
        echo "status=$?"
        kill $sim; wait $sim
        trap - EXIT
        kill $wm)sh";
    XSession session = RunOnPrivateXServer(home, script.c_str(), 240000);
    ASSERT_TRUE(session.finished);
    const std::string a = ReadFile(home.path() + "/WGD-A.out");
    const std::string b = ReadFile(home.path() + "/WGD-B.out");
    EXPECT_NE(session.output.find("asked"), std::string::npos) << session.output << session.errors;
    EXPECT_NE(session.output.find("status=0"), std::string::npos) << session.output << session.errors;
    EXPECT_NE(a.find("tag=VY-12345 key="), std::string::npos) << a;
    EXPECT_EQ(b.find("tag=VY-12345"), std::string::npos) << b;
    EXPECT_NE(b.find("serial=WGD-B mac=0013a20041b7c9e6 netid=037a tag=VT-C03 key="), std::string::npos) << b;
}

}  // namespace
