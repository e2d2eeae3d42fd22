// The settings file at start-up and at Exit, with the real panel in a temporary home folder.
#include "app/app_state.h"
#include "app/defaults.h"
#include "app/fixed_text.h"
#include "app/inifile.h"
#include "app/settings_file.h"
#include "tests/support/temp_home.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets its own home folder. The destructor stops the tool only if Start ran it, then
// disposes the settings handle held in the global app state.
class SettingsFile : public testing::Test {
protected:
    TempHome home;
    std::string iniFile = home.veltrona() + "/vt_zezezo.ini";
    // Set by Start so that StopTool runs only after StartTool.
    bool started = false;

    ~SettingsFile() override
    {
        if (started)
            StopTool();
        // the tool keeps its settings object for the whole process; a test ends sooner
        Ini_Dispose(app.iniHandle);
        // Nulled so that a later test never sees a handle that has already been disposed.
        app.iniHandle = nullptr;
    }
    // Puts a settings file in the home folder, then starts the tool on it.
    void Start(const std::string *file = nullptr)
    {
        // The folder is made first because the file is written inside it. With no file, the tool
        // starts on its defaults.
        std::filesystem::create_directory(home.veltrona());
        if (file)
            WriteFile(iniFile, *file);
        StartTool();
        started = true;
    }
    std::string Text(int control)
    {
        // Starts empty so that a failed read still returns an empty string.
        char buffer[PATH_SIZE] = "";
        EXPECT_EQ(GetCtrlVal(app.panelHandle, control, buffer), 0);
        return buffer;
    }
    // What the lines of the tool's own items look like for the folder of this test.
    std::string OwnItems(int port, const std::string &key) const
    {
        // The six items in the order the tool writes them. NetworkID and DeviceTag are fixed, and
        // both folder items derive from this test's home.
        return "CommPort = " + std::to_string(port) + "\r\nNetworkID = 890\r\nDeviceTag = \"VT-01\"\r\nJoinKey = \"" +
               key + "\"\r\nYPIF_Dir = \"" + home.veltrona() + "\"\r\nLogFileName = \"" + home.veltrona() +
               "/vt_zezezo.log\"\r\n";
    }
};

// No file exists after start, so the first save writes only the tool's section, with port 3 set
// here, and owner-only 0600 permissions.
TEST_F(SettingsFile, FirstExitWritesTheToolsSection)
{
    Start();
    ASSERT_FALSE(std::filesystem::exists(iniFile));
    ASSERT_NE(app.iniHandle, nullptr);
    app.comPort = 3;
    EXPECT_EQ(WriteIniFile(), 0);
    EXPECT_EQ(ReadFile(iniFile), "[vt_zezezo]\r\n" + OwnItems(3, DEFAULT_JOIN_KEY) + "\r\n");
    struct stat info {};
    ASSERT_EQ(stat(iniFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

struct StartCase {
    const char *name;
    std::string file;
    int comPort;
    std::string joinKey;
    std::string ypifDir;  // "~" stands for the home folder
    std::string logPath;  // "~" stands for the home folder's log
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

// 32 hex digits unlike the default key, so a test can tell that the key came from the file.
const std::string kKey2 = "00112233445566778899aabbccddeeff";

// Only CommPort, JoinKey, YPIF_Dir and LogFileName are taken, with names matched ignoring case and
// only from the tool's section. A bad port or an unquoted empty key keeps the default, while a
// quoted empty folder is taken as empty. Overlong values are cut: a 40-byte key to 32 and a
// 301-byte path to 259. Of two keys, the first wins.
const StartCase kStartCases[] = {
    {"NoFile", "", 1, DEFAULT_JOIN_KEY, "~", "~"},
    {"AllFourTaken",
     "[vt_zezezo]\r\nCommPort = 4\r\nJoinKey = \"" + kKey2 + "\"\r\nYPIF_Dir = \"/data/ypif\"\r\n"
     "LogFileName = \"/data/prov.log\"\r\n",
     4, kKey2, "/data/ypif", "/data/prov.log"},
    {"OtherLetterCase", "[VT_ZEZEZO]\ncommport = 2\njoinkey = \"" + kKey2 + "\"\n", 2, kKey2, "~", "~"},
    {"NetworkIdAndTagNotRead", "[vt_zezezo]\nNetworkID = 5\nDeviceTag = \"X\"\n", 1, DEFAULT_JOIN_KEY, "~", "~"},
    {"PortNotANumber", "[vt_zezezo]\nCommPort = abc\n", 1, DEFAULT_JOIN_KEY, "~", "~"},
    {"PortQuotedWithBlanks", "[vt_zezezo]\nCommPort = \" 5 \"\n", 5, DEFAULT_JOIN_KEY, "~", "~"},
    {"EmptyKeyLineDropped", "[vt_zezezo]\nJoinKey =\n", 1, DEFAULT_JOIN_KEY, "~", "~"},
    {"EmptyFolder", "[vt_zezezo]\rYPIF_Dir = \"\"\r", 1, DEFAULT_JOIN_KEY, "", "~"},
    {"LongKeyCut", "[vt_zezezo]\nJoinKey = \"" + kKey2 + "01234567\"\n", 1, kKey2, "~", "~"},
    {"FirstOfTwoKeys", "[vt_zezezo]\nJoinKey = \"" + kKey2 + "\"\nJoinKey = \"x\"\n", 1, kKey2, "~", "~"},
    {"EscapedPath", "[vt_zezezo]\nLogFileName = \"C:\\\\logs\\\\a \\\"b\\\".log\"\n", 1, DEFAULT_JOIN_KEY, "~",
     "C:\\logs\\a \"b\".log"},
    {"LongPathCut", "[vt_zezezo]\nLogFileName = \"/" + std::string(300, 'p') + "\"\n", 1, DEFAULT_JOIN_KEY, "~",
     "/" + std::string(258, 'p')},
    {"OtherSectionIgnored", "[other]\nCommPort = 7\n", 1, DEFAULT_JOIN_KEY, "~", "~"},
};

// Joins the fixture and a parameter so that each start case gets its own home folder.
class SettingsAtStart : public SettingsFile, public testing::WithParamInterface<StartCase> {};

TEST_P(SettingsAtStart, ValuesTakenAndShown)
{
    const StartCase &c = GetParam();
    if (c.file.empty())
        Start();
    else
        Start(&c.file);
    // '~' is resolved here because the home folder is known only at run time.
    std::string ypif = c.ypifDir == "~" ? home.veltrona() : c.ypifDir;
    std::string log = c.logPath == "~" ? home.veltrona() + "/vt_zezezo.log" : c.logPath;
    EXPECT_EQ(app.comPort, c.comPort);
    EXPECT_EQ(std::string(app.joinKey), c.joinKey);
    EXPECT_EQ(Text(S_JOIN_KEY), c.joinKey);
    EXPECT_EQ(Text(S_YPIF_DIR), ypif);
    EXPECT_EQ(Text(S_LOGFILE), log);
    // Network id and device tag must hold the built-in values in every case, including one whose
    // file sets both.
    EXPECT_EQ(std::string(app.deviceTag), "VT-01");
    EXPECT_EQ(app.networkId, 890);
    EXPECT_NE(app.iniHandle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsAtStart, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// At Exit the six items are put in their places or appended; everything else of the file stays.
TEST_F(SettingsFile, ExitRewritesInPlaceAndKeepsTheRest)
{
    // After Exit, the comments and the other section stay. commport is rewritten in place as
    // CommPort, NetworkID goes back to 890, the first JoinKey is replaced and the duplicate
    // dropped, and mine is kept. The three absent items are appended after it, and ;end is left
    // after the section's closing blank line.
    const std::string file = "; my settings\r\n\r\n[Other]\r\nx = 1\r\n"
                             "[VT_ZEZEZO]\r\n; my port\r\ncommport = 4\r\nNetworkID = 5\r\nJoinKey = \"one\"\r\nmine = \"keep\"\r\n"
                             "joinkey = \"two\"\r\n;end\r\n";
    Start(&file);
    EXPECT_EQ(app.comPort, 4);
    // the user changes the three fields before Exit
    ASSERT_EQ(SetCtrlVal(app.panelHandle, S_JOIN_KEY, kKey2.c_str()), 0);
    ASSERT_EQ(SetCtrlVal(app.panelHandle, S_YPIF_DIR, "/data/ypif"), 0);
    ASSERT_EQ(SetCtrlVal(app.panelHandle, S_LOGFILE, "C:\\logs\\prov.log"), 0);
    // The save takes the three fields from the panel into the app state before writing, as the
    // checks below show.
    EXPECT_EQ(WriteIniFile(), 0);
    EXPECT_EQ(std::string(app.joinKey), kKey2);
    EXPECT_EQ(std::string(app.ypifDir), "/data/ypif");
    EXPECT_EQ(std::string(app.logPath), "C:\\logs\\prov.log");
    EXPECT_EQ(ReadFile(iniFile), "; my settings\r\n\r\n[Other]\r\nx = 1\r\n\r\n"
                                 "[VT_ZEZEZO]\r\n; my port\r\nCommPort = 4\r\nNetworkID = 890\r\nJoinKey = \"" +
                                     kKey2 +
                                     "\"\r\nmine = \"keep\"\r\nDeviceTag = \"VT-01\"\r\n"
                                     "YPIF_Dir = \"/data/ypif\"\r\nLogFileName = \"C:\\\\logs\\\\prov.log\"\r\n\r\n"
                                     ";end\r\n");
}

TEST_F(SettingsFile, LongFolderSplitAndReadBack)
{
    // Escaped, the 130-byte folder splits at 80 bytes into '/' plus 79 f, then the other 41 f and
    // the quoted tail with each quote backslashed.
    const std::string folder = "/" + std::string(120, 'f') + "/\"quoted\"";
    Start();
    ASSERT_EQ(SetCtrlVal(app.panelHandle, S_YPIF_DIR, folder.c_str()), 0);
    WriteIniFile();
    std::string written = ReadFile(iniFile);
    EXPECT_NE(written.find("YPIF_Dir Line0001 = \"/" + std::string(79, 'f') + "\"\r\n"), std::string::npos);
    EXPECT_NE(written.find("YPIF_Dir Line0002 = \"" + std::string(41, 'f') + "/\\\"quoted\\\"\"\r\n"),
              std::string::npos);
    StopTool();
    started = false;

    // A second start in one process needs a fresh app state and no live handle, so the old handle
    // is disposed and app is reset first.
    Ini_Dispose(app.iniHandle);
    app = AppState();
    Start();
    EXPECT_EQ(Text(S_YPIF_DIR), folder);
    EXPECT_EQ(std::string(app.ypifDir), folder);
}

// A file that could be read only in part is not written back: the rest of it would be lost.
TEST_F(SettingsFile, FileReadInPartLeftAlone)
{
    std::filesystem::create_directory(home.veltrona());
    WriteFile(iniFile, "[vt_zezezo]\r\nCommPort = 4\r\n; the rest is very long\r\n");
    // truncate pads the file with zero bytes to one past INI_MAX_FILE_SIZE, which makes the reader
    // refuse it while the real lines stay at its head.
    ASSERT_EQ(truncate(iniFile.c_str(), INI_MAX_FILE_SIZE + 1), 0);
    struct stat before {};
    ASSERT_EQ(stat(iniFile.c_str(), &before), 0);
    Start();
    EXPECT_EQ(app.iniHandle, nullptr);
    EXPECT_EQ(app.comPort, 1);  // nothing taken
    // With no handle the save writes nothing, yet it still reports 0.
    EXPECT_EQ(WriteIniFile(), 0);
    // a write would have put a new file (another inode) in its place
    struct stat after {};
    ASSERT_EQ(stat(iniFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(SettingsFile, ReadStatuses)
{
    std::filesystem::create_directory(home.veltrona());
    // The tool's path is pointed at the test file so that ReadIniFile can be called directly,
    // without a start.
    CopyText(app.iniPath, iniFile.c_str());

    EXPECT_EQ(ReadIniFile(), 0);  // missing
    EXPECT_NE(app.iniHandle, nullptr);
    Ini_Dispose(app.iniHandle);

    // A folder at the file's path still reads as success with an empty object.
    std::filesystem::create_directory(iniFile);
    EXPECT_EQ(ReadIniFile(), 0);  // cannot be opened as a file
    EXPECT_NE(app.iniHandle, nullptr);
    EXPECT_EQ(WriteIniFile(), INI_ERR_OPEN_WRITE);  // and cannot be replaced: the caller is told
    EXPECT_TRUE(std::filesystem::is_directory(iniFile));
    Ini_Dispose(app.iniHandle);
    std::filesystem::remove(iniFile);

    WriteFile(iniFile, "");
    ASSERT_EQ(truncate(iniFile.c_str(), INI_MAX_FILE_SIZE + 1), 0);
    // Of the three cases, only the oversize file makes ReadIniFile fail, returning -1 and leaving
    // no handle.
    EXPECT_EQ(ReadIniFile(), -1);
    EXPECT_EQ(app.iniHandle, nullptr);
}

TEST_F(SettingsFile, ReadOnlyFileUnchangedAtExit)
{
    const std::string file = "[vt_zezezo]\r\nCommPort = 2\r\n";
    Start(&file);
    // The file is made read-only after start. The save must still report 0 and leave both its
    // bytes and its mode unchanged.
    ASSERT_EQ(chmod(iniFile.c_str(), 0444), 0);
    app.comPort = 6;
    EXPECT_EQ(WriteIniFile(), 0);
    EXPECT_EQ(ReadFile(iniFile), file);
    struct stat info {};
    ASSERT_EQ(stat(iniFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

}  // namespace
