// The real program killed with SIGKILL at random moments while Exit writes a large settings file:
// afterwards the file must be the old one or the new one, whole, every time.
#include "tests/support/temp_home.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// About 2 MiB of the user's own sections around the tool's, so that writing it takes a while.
std::string OldSettings()
{
    std::string text = "; kept by the user\r\n[vt_zezezo]\r\nCommPort = 3\r\nNetworkID = 1234\r\nDeviceTag = \"OLD\"\r\n\r\n";
    for (int section = 0; text.size() < (2u << 20); ++section) {
        text += "[site " + std::to_string(section) + "]\r\n";
        for (int item = 0; item < 8; ++item)
            text += "detector" + std::to_string(item) + " = \"WGD" + std::to_string(section * 8 + item) +
                    " at shelf " + std::to_string(item) + "\"\r\n";
        text += "\r\n";
    }
    return text;
}

// One home folder in which the tool is started again and again.
class Slot {
public:
    Slot() : settings_(veltrona() + "/vt_zezezo.ini") { fs::create_directories(veltrona()); }

    std::string veltrona() const { return dir_.path().toStdString() + "/Veltrona"; }
    const std::string &settings() const { return settings_; }
    pid_t pid() const { return pid_; }

    // Puts the old file back, alone in the folder, and starts the tool on it.
    bool Start(const std::string &old)
    {
        for (const auto &entry : fs::directory_iterator(veltrona()))
            fs::remove_all(entry.path());
        WriteFile(settings_, old);

        std::vector<std::string> variables;
        for (char **entry = environ; *entry; ++entry) {
            std::string variable = *entry;
            for (const char *drop : {"HOME=", "HOMEDRIVE=", "HOMEPATH=", "QT_QPA_PLATFORM="})
                if (variable.starts_with(drop))
                    variable.clear();
            if (!variable.empty())
                variables.push_back(variable);
        }
        variables.push_back("HOME=" + dir_.path().toStdString());
        variables.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char *> envp;
        envp.reserve(variables.size() + 1);
        for (std::string &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        std::string binary = VT_BINARY_DIR "/bin/vt_zezezo";
        char *argv[] = {binary.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int failed = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0;
    }

    bool WaitUntilRunning()
    {
        for (int i = 0; i < 6000; ++i) {
            if (CatchesTerm(pid_))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The wait status.
    int Reap()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    ~Slot()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap();
        }
    }

    // Files next to the settings file: what a killed write left behind.
    int Leftovers() const
    {
        int count = 0;
        for (const auto &entry : fs::directory_iterator(veltrona()))
            count += entry.path() != fs::path(settings_);
        return count;
    }

private:
    QTemporaryDir dir_;
    std::string settings_;
    pid_t pid_ = -1;
};

TEST(SettingsKill, KilledWhileExitWritesLeavesTheOldOrTheNewFileWhole)
{
    constexpr int HOMES = 4;
    constexpr int KILLS = 100;
    const std::string old = OldSettings();
    std::vector<std::unique_ptr<Slot>> homes;
    homes.reserve(HOMES);
    for (int i = 0; i < HOMES; ++i)
        homes.push_back(std::make_unique<Slot>());

    // One uninterrupted Exit per folder gives the new bytes and how long Exit takes.
    std::vector<std::string> fresh(HOMES);
    double longestExit = 0;
    for (int i = 0; i < HOMES; ++i) {
        Slot &slot = *homes[i];
        ASSERT_TRUE(slot.Start(old));
        ASSERT_TRUE(slot.WaitUntilRunning()) << "the event loop never started";
        Clock::time_point asked = Clock::now();
        kill(slot.pid(), SIGTERM);
        int status = slot.Reap();
        longestExit = std::max(longestExit, std::chrono::duration<double>(Clock::now() - asked).count());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        fresh[i] = ReadFile(slot.settings());
        ASSERT_NE(fresh[i], old);
        ASSERT_NE(fresh[i].find("NetworkID = 890\r\n"), std::string::npos);
        ASSERT_GT(fresh[i].size(), 2u << 20);
    }

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, static_cast<int>(longestExit * 1e6));
    int oldKept = 0, newWritten = 0, leftovers = 0;
    for (int round = 0; round < KILLS / HOMES; ++round) {
        for (auto &slot : homes)
            ASSERT_TRUE(slot->Start(old));
        for (auto &slot : homes)
            ASSERT_TRUE(slot->WaitUntilRunning()) << "the event loop never started";
        for (auto &slot : homes) {
            kill(slot->pid(), SIGTERM);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            kill(slot->pid(), SIGKILL);
        }
        for (int i = 0; i < HOMES; ++i) {
            Slot &slot = *homes[i];
            slot.Reap();
            std::string now = ReadFile(slot.settings());
            if (now == old)
                ++oldKept;
            else if (now == fresh[i])
                ++newWritten;
            else
                ADD_FAILURE() << "round " << round << ": torn settings file of " << now.size() << " bytes (old "
                              << old.size() << ", new " << fresh[i].size() << ")";
            leftovers += slot.Leftovers();
        }
    }
    std::printf("Exit took up to %.3f s; %d kills kept the old file, %d found the new one; %d files left beside it\n",
                longestExit, oldKept, newWritten, leftovers);
    EXPECT_EQ(oldKept + newWritten, KILLS);
    // Both outcomes show that the kills landed around the write, not all before or all after it.
    EXPECT_GT(oldKept, 0);
    EXPECT_GT(newWritten, 0);
}

}  // namespace
