// What the run and the factory reset do when the detector does not answer as it should.
#include "tests/support/panel_session.h"
#include "record_shape.h"

#include "app/app_state.h"
#include "ui/callbacks.h"
#include "ui/controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Paused stops the detector process before the click, so nothing it receives is answered until it
// is resumed.
enum class Silence { None, Paused };

// One failure case: the detector's options, whether the provisioning command must reach it, the
// text-box lines the run must print, and the bytes sent before that command.
struct RunFailure {
    const char *name;
    std::vector<std::string> detector;
    Silence silence;  // Paused: the detector is stopped before the press
    bool expectCommand;
    std::vector<std::string> messages;
    std::string sentBeforeCommand;
};

// Makes gtest print a case by its name instead of its raw contents.
void PrintTo(const RunFailure &row, std::ostream *os)
{
    *os << row.name;
}

class RunFailureTest : public PanelSession, public testing::WithParamInterface<RunFailure> {};

// The connection stays open, echo is back on, no record, no YPIF file.
TEST_P(RunFailureTest, StopsWhereTheDetectorFellSilentAndStaysConnected)
{
    const RunFailure &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBench(row.detector));
    SetNumber(N_NETWORK_ID, 0x037a);
    SetText(S_DEVICE_TAG, "VT-07");
    std::size_t mark = Mark();
    std::size_t sent = SentMark();
    // Bytes the tool writes while the detector is paused stay queued and are read once it resumes.
    if (row.silence == Silence::Paused)
        PauseDetector();

    Click(B_DO_PROVISIONING);

    EXPECT_EQ(Out(mark), row.messages);
    EXPECT_EQ(Caption(B_CONNECT), "Close");
    EXPECT_EQ(app.comOpen, 1);
    EXPECT_EQ(app.echoComm, 1);
    // The join key is read back from the field because the expected provisioning command is built
    // from it.
    std::string key = Text(S_JOIN_KEY);
    // Resuming first lets the detector take in any queued bytes, so Received can see them.
    ResumeDetector();
    std::string expected = row.sentBeforeCommand + (row.expectCommand ? RprCommand(0x037a, "VT-07", key) : "");
    // Waits until at least as many bytes as expected have arrived; for NoPromptAfterCommand that
    // is RUN_START_BYTES followed by RprCommand(0x037a, "VT-07", key).
    std::string bytes = Received(sent, expected.size());
    EXPECT_EQ(bytes, expected);
    // An empty log means the failed run left no record.
    EXPECT_EQ(ReadFile(LogPath()), "");
    for (const auto &entry : fs::directory_iterator(home.veltrona()))
        EXPECT_NE(entry.path().extension(), ".ypif");
}

// In the first case only the wake-up bytes reach the paused detector and no line is printed; the
// others stop after rfd, after the provisioning command, or on a prompt without a done answer.
INSTANTIATE_TEST_SUITE_P(
    Detector, RunFailureTest,
    testing::Values(RunFailure{"NoPromptAfterWakeUp", {"--scheme", "ypif"}, Silence::Paused, false, {}, "\r\r"},
                    RunFailure{"NoPromptAfterRfd",
                               {"--scheme", "ypif", "--mute-after", "rfd"},
                               Silence::None,
                               false,
                               {"Send rfd command.", "No prompt from device after rfd: it was reset and holds no key."},
                               RUN_START_BYTES},
                    RunFailure{"NoPromptAfterCommand",
                               {"--scheme", "ypif", "--mute-after", "rpr"},
                               Silence::None,
                               true,
                               {"Send rfd command.", "Send provisioning command."},
                               RUN_START_BYTES},
                    RunFailure{"PromptWithoutDone",
                               {"--scheme", "ypif", "--no-done"},
                               Silence::None,
                               true,
                               {"Send rfd command.", "Send provisioning command.", "Error response from device!"},
                               RUN_START_BYTES}),
    [](const testing::TestParamInfo<RunFailure> &info) { return std::string(info.param.name); });

class ResetTest : public PanelSession {
protected:
    // Fills both fields and also sets app.networkId, so the check after the reset can tell the
    // field from the stored value.
    void Fill()
    {
        SetNumber(N_NETWORK_ID, 0x0456);
        SetText(S_DEVICE_TAG, "VT-09");
        app.networkId = 0x0456;
    }
    void ExpectFieldsCleared()
    {
        EXPECT_EQ(Value(N_NETWORK_ID), 0);
        EXPECT_EQ(Text(S_DEVICE_TAG), "");
        EXPECT_EQ(app.networkId, 0x0456);  // kept for the settings file
    }
};

// A done answer to rfd clears the fields, closes the connection and writes one log line with the
// identity and MAC, ending in CRLF.
TEST_F(ResetTest, DoneAnswerLogsTheResetAndDisconnects)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    Fill();
    std::size_t mark = Mark();
    std::size_t sent = SentMark();

    Click(B_RFD);

    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Communication device is reset to factory default.",
                                                   "Device disconnected!"}));
    EXPECT_EQ(Received(sent), RUN_START_BYTES);
    ExpectFieldsCleared();
    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_EQ(Unstamped(ReadFile(LogPath())),
              "@: " + KNOWN_IDENTITY + ", MAC=0013a20041b7c9e5, Reset to factory default.\r\n");
}

// Without a known scheme the tool connects by hand here: provisioning stays dimmed while the reset
// stays available, and the click on the log box turns logging off, as app.logToFile checks.
TEST_F(ResetTest, WorksForADetectorWithoutAKnownSchemeAndWithoutLogging)
{
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "none"}, false));
    SetNumber(N_COMMPORT, COM);
    Click(B_CONNECT);
    ASSERT_EQ(Out().back(), "This Software version does not support Provisioning!");
    ASSERT_TRUE(Dimmed(B_DO_PROVISIONING));
    ASSERT_FALSE(Dimmed(B_RFD));
    Click(CB_LOG2FILE);
    std::size_t mark = Mark();

    Click(B_RFD);

    EXPECT_EQ(app.logToFile, 0);
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Communication device is reset to factory default.",
                                                   "Device disconnected!"}));
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_EQ(app.logFileOpen, 0);
}

// With the detector paused, only the two wake-up CRs go out, the error is printed, the fields are
// cleared anyway and the connection stays open.
TEST_F(ResetTest, SilentDetectorGetsOnlyTheWakeUpAndTheFieldsAreClearedAnyway)
{
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "tagged"}));
    Fill();
    std::size_t mark = Mark();
    std::size_t sent = SentMark();
    PauseDetector();

    Click(B_RFD);

    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Error respknse from device!"}));
    ExpectFieldsCleared();
    EXPECT_EQ(Caption(B_CONNECT), "Close");
    ResumeDetector();
    // Waits for the two wake-up bytes, which arrive only after the detector is resumed.
    EXPECT_EQ(Received(sent, 2), "\r\r");
    EXPECT_EQ(ReadFile(LogPath()), "");
}

// An rfd that gets a prompt but no done answer prints the error, clears the fields, keeps the
// connection and logs nothing.
TEST_F(ResetTest, RfdWithoutDoneIsAnErrorAndLeavesTheConnectionOpen)
{
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "tagged", "--no-done"}));
    Fill();
    std::size_t mark = Mark();
    std::size_t sent = SentMark();

    Click(B_RFD);

    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Error respknse from device!"}));
    EXPECT_EQ(Received(sent), RUN_START_BYTES);
    ExpectFieldsCleared();
    EXPECT_EQ(Caption(B_CONNECT), "Close");
    EXPECT_EQ(ReadFile(LogPath()), "");
}

}  // namespace
