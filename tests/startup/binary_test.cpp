// The real program, started the way a user starts it, with a temporary home folder.
#include "tests/support/temp_home.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

namespace {

TEST(Binary, StartsInItsHomeFolderAndEndsWithStatusZeroSavingItsSettings)
{
    TempHome home;
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.remove("HOMEDRIVE");
    environment.remove("HOMEPATH");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    tool.setProcessEnvironment(environment);
    tool.start(VT_BINARY_DIR "/bin/vt_zezezo", {});
    ASSERT_TRUE(tool.waitForStarted(10000));
    for (int i = 0; i < 600 && !CatchesTerm(tool.processId()); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(CatchesTerm(tool.processId())) << "the event loop never started";

    kill(static_cast<pid_t>(tool.processId()), SIGTERM);  // a logout: handled like Exit
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    std::string settings = ReadFile(home.veltrona() + "/vt_zezezo.ini");
    EXPECT_EQ(settings.rfind("[vt_zezezo]\r\nCommPort = 1\r\nNetworkID = 890\r\n", 0), 0u) << settings;
}

}  // namespace
