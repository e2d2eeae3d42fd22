// One window of each program per user, the real programs started as a user starts them: a second start says
// so and ends, the first goes on, and a lock left by a killed copy is taken over.
#include "tests/support/cli_process.h"
#include "tests/support/temp_home.h"

#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The process named in the lock file at `path`, 0 when none can be read.
qint64 LockHolder(const std::string &path)
{
    QLockFile lock(QString::fromStdString(path));
    qint64 pid = 0;
    QString host, application;
    return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}

// Starts `program` and waits until it holds its lock; false (with the reason added) when it never does.
bool StartHolding(QProcess &process, const std::string &program, const TempHome &home, const std::string &lock,
                  const std::string &shell = "")
{
    StartProgram(process, program, home.path(), {}, shell);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << program << " did not start";
        return false;
    }
    if (QTest::qWaitFor([&] { return LockHolder(lock) == process.processId(); }, 30000))
        return true;
    ADD_FAILURE() << program << " never took " << lock << ": " << process.readAllStandardError().toStdString();
    return false;
}

void Kill(QProcess &process, int signal)
{
    ::kill(static_cast<pid_t>(process.processId()), signal);
    EXPECT_TRUE(process.waitForFinished(20000));
}

TEST(OneWindow, ASecondStartSaysSoAndEndsTheFirstGoesOnAndAKilledCopysLockIsTakenOver)
{
    struct Case {
        const char *program;
        const char *title;
    };
    const Case cases[] = {{"vt_zezezo", "VT Provisioning Tool"}, {"vt_zezezo-station", "VT Provisioning Station"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        TempHome home;
        const std::string lock = home.veltrona() + "/" + c.program + ".lock";
        QProcess first;
        ASSERT_TRUE(StartHolding(first, c.program, home, lock));

        CliResult second = RunProgram(c.program, home.path(), {}, 30000);
        EXPECT_EQ(second.exitCode, 3) << Show(second);
        // Qt may warn of its own before (a missing XDG_RUNTIME_DIR); the program's word is the last line.
        const std::vector<std::string> said = Lines(second.err);
        ASSERT_FALSE(said.empty()) << Show(second);
        EXPECT_EQ(said.back(), std::string(c.title) + " is running already (process " +
                                   std::to_string(first.processId()) + "): use its window.");
        EXPECT_EQ(first.state(), QProcess::Running) << "the first copy goes on";
        EXPECT_EQ(LockHolder(lock), first.processId());

        // Killed, it leaves its lock behind; the next start finds the holder gone and takes the lock.
        Kill(first, SIGKILL);
        ASSERT_TRUE(std::filesystem::exists(lock));
        QProcess next;
        ASSERT_TRUE(StartHolding(next, c.program, home, lock));
        Kill(next, SIGTERM);
    }
}

// The window ends on a logout as on Exit: its lock goes with it, also without a home folder, where the lock
// is in the folder it started in and the window has moved on to the YPIF folder of its settings.
TEST(OneWindow, TheWindowThatEndsLeavesNoLock)
{
    for (bool homeless : {false, true}) {
        SCOPED_TRACE(homeless ? "no home folder" : "home folder");
        TempHome home;
        const std::string lock = (homeless ? home.path() : home.veltrona()) + "/vt_zezezo.lock";
        if (homeless) {
            std::filesystem::create_directory(home.path() + "/ypif");
            WriteFile(home.path() + "/vt_zezezo.ini", "[vt_zezezo]\r\nYPIF_Dir = \"" + home.path() + "/ypif\"\r\n");
        }
        QProcess window;
        ASSERT_TRUE(StartHolding(window, "vt_zezezo", home, lock, homeless ? "unset HOME;" : ""));
        ASSERT_TRUE(QTest::qWaitFor([&] { return CatchesTerm(window.processId()); }, 30000));
        Kill(window, SIGTERM);
        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(window.exitCode(), 0);
        EXPECT_FALSE(std::filesystem::exists(lock));
    }
}

}  // namespace
