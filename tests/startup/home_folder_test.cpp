// Where the tool keeps its files, decided from the environment at start-up.
#include "app/app_init.h"
#include "app/app_state.h"
#include "tests/support/temp_home.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// One row of the table: each variable is unset when nullopt, and `expected` is what FormHomeDir
// must leave in the buffer, empty when no folder can be formed.
struct Environment {
    std::optional<std::string> homeDrive, homePath, home;
    std::string expected;
};

// A present empty string stays set instead of unset, which lets the cases tell an empty HOMEDRIVE
// apart from a missing one.
void setOrUnset(const char *name, const std::optional<std::string> &value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

TEST(HomeFolder, FormedFromTheEnvironment)
{
    TempHome home;  // restores HOME afterwards
    const std::string overlong(250, 'p');
    const Environment cases[] = {
        {std::nullopt, std::nullopt, "/home/tech", "/home/tech/Veltrona"},
        {"", "/profiles/tech", "/home/tech", "/profiles/tech/Veltrona"},  // an empty HOMEDRIVE counts as set
        {"/mnt/c", "/Users/tech", "/home/tech", "/mnt/c/Users/tech/Veltrona"},
        {"C:", std::nullopt, "/home/tech", ""},  // no path formed from a missing HOMEPATH
        {"C:", "", "/home/tech", ""},
        {std::nullopt, std::nullopt, "", ""},
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {std::nullopt, std::nullopt, "/" + overlong, ""},  // would not fit: not used, never cut
        {"", "/" + overlong, std::nullopt, ""},
    };
    // Every case sets or unsets all three variables, so nothing carries over from the previous
    // case.
    for (const Environment &c : cases) {
        setOrUnset("HOMEDRIVE", c.homeDrive);
        setOrUnset("HOMEPATH", c.homePath);
        setOrUnset("HOME", c.home);
        // The "stale" prefill checks that FormHomeDir overwrites the buffer even when it forms no
        // folder, rather than leaving old text behind.
        char homeDir[PATH_SIZE] = "stale";
        FormHomeDir(homeDir, sizeof homeDir);
        EXPECT_EQ(homeDir, c.expected) << c.homeDrive.value_or("(unset)") << " | " << c.homePath.value_or("(unset)")
                                       << " | " << c.home.value_or("(unset)");
    }
}

TEST(HomeFolder, FirstStartCreatesItOwnerOnlyAndWorksInIt)
{
    TempHome home;
    StartTool();
    struct stat info {};
    ASSERT_EQ(stat(home.veltrona().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the permission bits are compared; the file-type bits are masked off.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // StartTool also moves the process's working directory into the folder.
    EXPECT_EQ(std::filesystem::current_path().string(), home.veltrona());
    EXPECT_EQ(std::string(app.iniPath), home.veltrona() + "/vt_zezezo.ini");
    EXPECT_EQ(std::string(app.ypifDir), home.veltrona());
    StopTool();
}

TEST(HomeFolder, AnExistingFolderIsUsedUnchanged)
{
    TempHome home;
    std::filesystem::create_directory(home.veltrona());
    // 0755 differs from the 0700 a new folder gets, so the mode check below shows the tool left it
    // alone.
    chmod(home.veltrona().c_str(), 0755);
    WriteFile(home.veltrona() + "/keep.txt", "mine");
    StartTool();
    struct stat info {};
    stat(home.veltrona().c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(ReadFile(home.veltrona() + "/keep.txt"), "mine");
    StopTool();
}

TEST(HomeFolder, AFileInItsPlaceLeavesTheBareNames)
{
    TempHome home;
    WriteFile(home.veltrona(), "not a folder");
    // The working directory is set before start, so the final check shows the tool stayed where it
    // started.
    std::filesystem::current_path(home.path());
    StartTool();
    EXPECT_STREQ(app.iniPath, "vt_zezezo.ini");
    EXPECT_STREQ(app.logPath, "vt_zezezo.log");
    EXPECT_STREQ(app.ypifDir, "");
    // Reads back the log path the panel shows, which must match the bare name too.
    char shown[PATH_SIZE] = "";
    GetCtrlVal(app.panelHandle, S_LOGFILE, shown);
    EXPECT_STREQ(shown, "vt_zezezo.log");
    EXPECT_EQ(std::filesystem::current_path().string(), home.path());
    StopTool();
}

}  // namespace
