// The real window on a private X server, clicked the way a person clicks it.
#include "tests/support/temp_home.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <string>

namespace {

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
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.insert("TOOL", VT_BINARY_DIR "/bin/vt_zezezo");
    environment.remove("HOMEDRIVE");
    environment.remove("HOMEPATH");
    environment.remove("QT_QPA_PLATFORM");
    session.setProcessEnvironment(environment);
    session.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "bash", "-c", script});
    ASSERT_TRUE(session.waitForFinished(90000));
    std::string output = session.readAllStandardOutput().toStdString();
    EXPECT_NE(output.find("size=643x363"), std::string::npos) << output;
    EXPECT_NE(output.find("status=0"), std::string::npos) << output << session.readAllStandardError().toStdString();
    EXPECT_FALSE(ReadFile(home.veltrona() + "/vt_zezezo.ini").empty());
}

}  // namespace
