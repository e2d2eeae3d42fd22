// The provisioning log around real runs and resets: files that cannot be opened or written,
// files chosen with Select..., and buttons pressed while the run waits for the detector.
#include "tests/support/panel_session.h"

#include "app/app_state.h"
#include "file_access.h"
#include "record_shape.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The output of a run that goes through without error, in order.
const std::vector<std::string> DONE_LINES = {"Send rfd command.", "Send provisioning command.", "Provisioning is done!",
                                             "Device disconnected!"};

class LogTest : public PanelSession {
protected:
    void Prepare()
    {
        // 0x037a is 890 in decimal, which is how the tagged record shows it at the end of
        // TaggedRecord.
        SetNumber(N_NETWORK_ID, 0x037a);
        SetText(S_DEVICE_TAG, "VT-07");
    }
    // The run's last wait: the detector has answered the command with "Done." and its prompt.
    std::vector<Expected> LastWait()
    {
        return {{TB_OUTTEXT, "Send provisioning command."}, {TB_COMMTEXT, "Done."}, {TB_COMMTEXT, "WGD> "}};
    }
    // The record of the last run, its date and time as "@".
    std::string TaggedRecord()
    {
        // The key is read from the panel's join key field after the run and turned by KeyPairs
        // into upper-case pairs.
        return "@: " + KNOWN_IDENTITY + ", DeviceTag=VT-07, MAC,JoinKey,NetworkID=0013:A200:41B7:C9E5," +
               KeyPairs(Text(S_JOIN_KEY)) + ",890\r\n";
    }
};

TEST_F(LogTest, LogThatCannotBeOpenedStopsRunAndResetBeforeAnythingIsSentEveryTime)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    SetText(S_LOGFILE, home.path() + "/no such folder/vt.log");
    std::string key = Text(S_JOIN_KEY);
    std::size_t sent = SentMark();
    std::size_t mark = Mark();

    // Two provisioning presses and one reset each try the log first, and each reports the same
    // open error.
    Click(B_DO_PROVISIONING);
    Click(B_DO_PROVISIONING);
    Click(B_RFD);

    const std::string error = "Open Log File Error: No such file or directory";
    EXPECT_EQ(Out(mark), (std::vector<std::string>{error, error, error}));
    EXPECT_EQ(Text(S_JOIN_KEY), key);       // stopped before a key was made
    EXPECT_EQ(Value(N_NETWORK_ID), 0x037a);  // and before the reset cleared the fields
    // The connection stays open: the caption still offers Close.
    EXPECT_EQ(Caption(B_CONNECT), "Close");
    // The 300 ms wait gives any stray bytes time to reach the detector before the check that none
    // arrived.
    QTest::qWait(300);
    EXPECT_EQ(Received(sent), "");

    // Once the path is good the same connection provisions.
    SetText(S_LOGFILE, home.path() + "/good.log");
    // Fixing only the path lets the next press provision over the same connection, with no
    // reconnect in between.
    mark = Mark();
    Click(B_DO_PROVISIONING);
    EXPECT_EQ(Out(mark), DONE_LINES);
    EXPECT_EQ(Unstamped(ReadFile(home.path() + "/good.log")), TaggedRecord());
}

TEST_F(LogTest, ReadOnlyLogIsReportedAndLeftAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    std::string log = home.path() + "/read-only.log";
    WriteFile(log, "earlier\r\n");
    chmod(log.c_str(), 0444);
    SetText(S_LOGFILE, log);
    std::size_t sent = SentMark();
    std::size_t mark = Mark();
    {
        // The braces give the capabilities back right after the click; as root, the 0444 file
        // would open.
        WithoutFileAccessOverride asUser;
        ASSERT_TRUE(asUser.ok());
        Click(B_DO_PROVISIONING);
    }
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Open Log File Error: Permission denied"}));
    QTest::qWait(300);
    EXPECT_EQ(Received(sent), "");
    EXPECT_EQ(ReadFile(log), "earlier\r\n");
    // The failed open leaves no log marked open.
    EXPECT_EQ(app.logFileOpen, 0);
}

TEST_F(LogTest, RecordThatCannotBeWrittenIsReportedBeforeDone)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    SetText(S_LOGFILE, "/dev/full");
    std::size_t mark = Mark();

    Click(B_DO_PROVISIONING);

    // The write error comes before Provisioning is done!, so the record is written before done is
    // shown, and the run still finishes.
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Send provisioning command.",
                                                   "Log write error: /dev/full: No space left on device",
                                                   "Provisioning is done!", "Device disconnected!"}));
}

TEST_F(LogTest, RecordsAreInTheFileWhenDoneIsShown)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    std::string atDone;
    std::string atReset;
    // Each hook reads the log at the moment its line appears, so the checks below see what was in
    // the file at that time.
    AfterLines({{TB_OUTTEXT, "Provisioning is done!"}}, [&] { atDone = ReadFile(LogPath()); });
    AfterLines({{TB_OUTTEXT, "Communication device is reset to factory default."}},
               [&] { atReset = ReadFile(LogPath()); });

    Click(B_DO_PROVISIONING);
    // The run ends with the device disconnected, so the reset needs a new connection.
    ASSERT_NO_FATAL_FAILURE(Connect());
    Click(B_RFD);

    EXPECT_EQ(Unstamped(atDone), TaggedRecord());
    // The reset record is appended behind the provisioning record.
    EXPECT_TRUE(atReset.starts_with(atDone));
    EXPECT_EQ(Unstamped(atReset.substr(atDone.size())),
              "@: " + KNOWN_IDENTITY + ", MAC=0013a20041b7c9e5, Reset to factory default.\r\n");  // identified anew
}

TEST_F(LogTest, WithLoggingOffARunOpensNoFile)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    // Clicking the checkbox turns logging off, which the logToFile check below confirms.
    Click(CB_LOG2FILE);
    std::size_t mark = Mark();

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Out(mark), DONE_LINES);
    EXPECT_EQ(app.logToFile, 0);
    EXPECT_EQ(app.logFileOpen, 0);
    EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(LogTest, ExitDuringTheLastWaitLeavesNoRecordInTheClosedLog)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    std::size_t sent = SentMark();
    std::size_t mark = Mark();
    AfterLines(LastWait(), [&] { Click(B_EXIT); });

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Out(mark), DONE_LINES);
    EXPECT_EQ(app.logFileOpen, 0);
    // The log reads empty and is closed: exiting during the wait left the run's record out.
    EXPECT_EQ(ReadFile(LogPath()), "");
    EXPECT_EQ(app.comOpen, 0);
    // Exiting still leaves the .ini file under home.veltrona().
    EXPECT_TRUE(fs::exists(home.veltrona() + "/vt_zezezo.ini"));
    std::string bytes = Received(sent);
    EXPECT_TRUE(bytes.starts_with(RUN_START_BYTES + "rpr 037a VT-07 ")) << bytes;
    // The key is random, so only the length is compared. Any 32-character key gives the same
    // command length as the one made of zeros, and nothing follows the command.
    EXPECT_EQ(bytes.size(), RUN_START_BYTES.size() + RprCommand(0x037a, "VT-07", std::string(32, '0')).size());
}

// Select... is no press while the run waits: the record goes to the log the run checked.
TEST_F(LogTest, SelectDuringTheLastWaitIsIgnoredAndTheRecordGoesToTheRunsLog)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    std::string firstLog = LogPath();
    std::size_t mark = Mark();
    AfterLines(LastWait(), [&] {
        // The button is dimmed while the run waits.
        EXPECT_EQ(Dimmed(B_BROWS), 1);
        Click(B_BROWS);
        OnBrowser(panel, B_BROWS, EVENT_COMMIT, nullptr, 0, 0);  // no dialog comes up to hang the test
    });

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Send provisioning command.",
                                                   "Provisioning is done!", "Device disconnected!"}));
    EXPECT_EQ(LogPath(), firstLog);
    EXPECT_NE(ReadFile(firstLog).find("DeviceTag=VT-07"), std::string::npos);
    // Once the run ends, the button is active again.
    EXPECT_EQ(Dimmed(B_BROWS), 0);
}

// Close pressed while the run waits: the run must not open the port again when it ends.
TEST_F(LogTest, CloseDuringTheLastWaitKeepsTheRecordAndDoesNotReconnect)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    std::size_t sent = SentMark();
    std::size_t mark = Mark();
    AfterLines(LastWait(), [&] { Click(B_CONNECT); });

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Out(mark), DONE_LINES);
    // The port stays closed after the run: Connect is offered again.
    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_EQ(Unstamped(ReadFile(LogPath())), TaggedRecord());
    QTest::qWait(300);
    std::string bytes = Received(sent);
    // Only the run's start and its command reached the detector, so the end of the run opened no
    // new connection.
    EXPECT_EQ(bytes.size(), RUN_START_BYTES.size() + RprCommand(0x037a, "VT-07", std::string(32, '0')).size())
        << bytes;
}

TEST_F(LogTest, ChosenFilesTakeEffectAtTheNextRecordAndCancelKeepsTheOpenLog)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Prepare();
    std::string existing = home.path() + "/existing.log";
    WriteFile(existing, "earlier record\r\n");

    std::size_t mark = Mark();
    OnNextModal(Choose(existing));
    Click(B_BROWS);
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Provisioning's log will be appended to selected file."}));
    EXPECT_EQ(LogPath(), existing);

    Click(B_DO_PROVISIONING);
    std::string log = ReadFile(existing);
    ASSERT_TRUE(log.starts_with("earlier record\r\n")) << log;
    // "earlier record\r\n" is 16 characters, so the new record starts right behind it.
    EXPECT_EQ(Unstamped(log.substr(16)), TaggedRecord());
    // The log stays open between runs.
    ASSERT_EQ(app.logFileOpen, 1);

    mark = Mark();
    OnNextModal(Cancel());
    Click(B_BROWS);
    // Cancel prints nothing and keeps both the path and the open log.
    EXPECT_EQ(Out(mark), std::vector<std::string>{});
    EXPECT_EQ(LogPath(), existing);
    EXPECT_EQ(app.logFileOpen, 1);

    std::string fresh = home.path() + "/fresh.log";
    OnNextModal(Choose(fresh));
    Click(B_BROWS);
    // mark is still the one taken before Cancel, which printed nothing, so only this line is
    // expected.
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Provisioning's log will be written to selected file."}));
    EXPECT_EQ(LogPath(), fresh);
    // Choosing a new file closes the open log and does not create the new one.
    EXPECT_EQ(app.logFileOpen, 0);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(LogTest, PathTooLongForTheToolIsReportedAndChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartPanelOnly());
    // Two 200-character directory names make the chosen path over 400 characters long.
    std::string deep = home.path() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    fs::create_directories(deep);
    std::string before = LogPath();
    std::size_t mark = Mark();
    OnNextModal(Choose(deep + "/vt.log"));
    Click(B_BROWS);
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Select file error: The path is too long."}));
    // The refused choice leaves the log path as it was.
    EXPECT_EQ(LogPath(), before);
}

}  // namespace
