// The real program, started the way a user starts it, with a temporary home folder.
#include "tests/support/temp_home.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <string>

namespace {

// Starts the real tool in `home`, waits until its event loop runs, ends it as a logout does (SIGTERM acts as
// Exit) and returns its exit code, or -1 when it did not end normally.
int RunToolUntilExit(const TempHome &home)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home.path()));
    environment.remove("HOMEDRIVE");
    environment.remove("HOMEPATH");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    tool.setProcessEnvironment(environment);
    tool.start(VT_BINARY_DIR "/bin/vt_zezezo", {});
    if (!tool.waitForStarted(10000))
        return -1;
    for (int i = 0; i < 600 && !CatchesTerm(tool.processId()); ++i)
        QThread::msleep(50);
    if (!CatchesTerm(tool.processId())) {
        ADD_FAILURE() << "the event loop never started";
        tool.kill();
        tool.waitForFinished(5000);
        return -1;
    }
    kill(static_cast<pid_t>(tool.processId()), SIGTERM);  // a logout: handled like Exit
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

struct SettingsCase {
    const char *name;
    std::string before;
    std::string after;  // "{home}" stands for the tool's home folder
    bool readOnly = false;
};

std::string Expand(std::string text, const std::string &home)
{
    for (std::size_t at; (at = text.find("{home}")) != std::string::npos;)
        text.replace(at, 6, home);
    return text;
}

const std::string REST = "NetworkID = 890\r\nDeviceTag = \"VT-01\"\r\n";
const std::string KEY = "JoinKey = \"5e8a17f3b2d6094e7a1c3f58d2b6e490\"\r\n";
const std::string FOLDERS = "YPIF_Dir = \"{home}\"\r\nLogFileName = \"{home}/vt_zezezo.log\"\r\n";

TEST(Binary, SettingsFileFromStartToExit)
{
    const SettingsCase cases[] = {
        {"only CommPort", "[vt_zezezo]\r\nCommPort = 4\r\n",
         "[vt_zezezo]\r\nCommPort = 4\r\n" + REST + KEY + FOLDERS + "\r\n"},
        {"other letter case", "[VT_ZEZEZO]\ncommport = 2\n",
         "[VT_ZEZEZO]\r\nCommPort = 2\r\n" + REST + KEY + FOLDERS + "\r\n"},
        {"two JoinKey items",
         "[vt_zezezo]\r\nJoinKey = \"0123456789abcdef0123456789abcdef\"\r\nCommPort = 3\r\n"
         "JoinKey = \"fedcba9876543210fedcba9876543210\"\r\n",
         "[vt_zezezo]\r\nJoinKey = \"0123456789abcdef0123456789abcdef\"\r\nCommPort = 3\r\n" + REST + FOLDERS +
             "\r\n"},
        {"40-character JoinKey", "[vt_zezezo]\r\nJoinKey = \"0123456789abcdef0123456789abcdef01234567\"\r\n",
         "[vt_zezezo]\r\nJoinKey = \"0123456789abcdef0123456789abcdef\"\r\nCommPort = 1\r\n" + REST + FOLDERS +
             "\r\n"},
        {"read-only file", "[vt_zezezo]\r\nCommPort = 4\r\n", "[vt_zezezo]\r\nCommPort = 4\r\n", true},
    };
    for (const SettingsCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        std::filesystem::create_directory(home.veltrona());
        std::string settings = home.veltrona() + "/vt_zezezo.ini";
        WriteFile(settings, c.before);
        if (c.readOnly)
            chmod(settings.c_str(), 0444);
        EXPECT_EQ(RunToolUntilExit(home), 0);
        EXPECT_EQ(ReadFile(settings), Expand(c.after, home.veltrona()));
    }
}

TEST(Binary, StartsInItsHomeFolderAndEndsWithStatusZeroSavingItsSettings)
{
    TempHome home;
    EXPECT_EQ(RunToolUntilExit(home), 0);
    std::string settings = ReadFile(home.veltrona() + "/vt_zezezo.ini");
    EXPECT_EQ(settings.rfind("[vt_zezezo]\r\nCommPort = 1\r\nNetworkID = 890\r\n", 0), 0u) << settings;
}

// A logout (SIGTERM) whose settings cannot be saved ends all the same, with status 1 and the reason on
// standard error: nobody is there to answer a message box, and the session would wait for ever.
TEST(Binary, LogoutWithASaveThatFailsEndsWithStatusOne)
{
    TempHome home;
    std::filesystem::create_directories(home.veltrona() + "/vt_zezezo.ini");
    EXPECT_EQ(RunToolUntilExit(home), 1);
}

}  // namespace
