// Exit pressed while identification, a run or a reset waits for the detector: the port and the log are
// closed and the settings saved at once, the sequence runs out against the closed port, and only then
// does the event loop return.
#include "tests/support/panel_session.h"

#include "app/app_state.h"
#include "link/rs232.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Press { Connect, Provision, Reset };

struct WaitLine {
    int control;
    std::string prefix;
};

struct ExitCase {
    const char *name;
    std::vector<std::string> detector;
    Press press;
    std::vector<WaitLine> exitWhen;         // Exit is clicked once these lines have come
    int laterMs;                            // and this much later
    std::vector<std::string> messages;      // TB_OUTTEXT lines from the press on
    std::string sent;                       // all the detector receives from the press on
};

void PrintTo(const ExitCase &c, std::ostream *out)
{
    *out << c.name;
}

const std::vector<std::string> CANNOT_CONTACT = {"Error: Can not contact device!",
                                                 "Please reconnect the device, wait for 15 seconds...",
                                                 "and click Connect again."};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const ExitCase exitCases[] = {
    // The prompt of the first CR is in: svl 0 goes to the closed port and its prompt never comes.
    {"IdentificationHalfSecondWait", {"--scheme", "tagged"}, Press::Connect, {{TB_COMMTEXT, "WGD> "}}, 0, CANNOT_CONTACT,
     "\r"},
    {"IdentificationOneSecondWait",
     {"--scheme", "tagged"},
     Press::Connect,
     {{TB_COMMTEXT, "MAC: "}, {TB_COMMTEXT, "WGD> "}},
     0,
     {},
     "\r\rsvl 0\rshowhwid\r"},
    {"IdentificationRecoveryWait",
     {"--silent"},
     Press::Connect,
     // the line goes in just before the recovery bytes and their wait
     {{TB_OUTTEXT, "Please wait..."}},
     1000,
     Join({"No response from device. Try to reboot device", "Please wait..."}, CANNOT_CONTACT),
     std::string("\r\rr\0", 4)},
    {"RunRfdWait",
     {"--scheme", "tagged"},
     Press::Provision,
     {{TB_OUTTEXT, "Send rfd command."}, {TB_COMMTEXT, "WGD> "}},
     0,
     {"Send rfd command.", "Send provisioning command."},
     RUN_START_BYTES},
    // The detector's "Done." is in: the reset succeeds, but its record must not reach the closed log.
    {"ResetRfdWait",
     {"--scheme", "tagged"},
     Press::Reset,
     {{TB_OUTTEXT, "Send rfd command."}, {TB_COMMTEXT, "Done."}, {TB_COMMTEXT, "WGD> "}},
     0,
     {"Send rfd command.", "Communication device is reset to factory default.", "Device disconnected!"},
     RUN_START_BYTES},
};

// True if the process holds a descriptor on this file.
bool HeldOpen(const std::string &path)
{
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd", error)) {
        fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == fs::path(path))
            return true;
    }
    return false;
}

class ExitDuringWait : public PanelSession, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitDuringWait, ClosesAndSavesAtOnceAndTheLoopReturnsAfterTheSequence)
{
    const ExitCase &c = GetParam();
    const bool identification = c.press == Press::Connect;
    ASSERT_NO_FATAL_FAILURE(StartBench(c.detector, !identification));
    SetNumber(N_NETWORK_ID, 0x037a);
    SetText(S_DEVICE_TAG, "VT-07");
    SetNumber(N_COMMPORT, COM);
    const std::string settings = home.veltrona() + "/vt_zezezo.ini";
    const std::string log = LogPath();
    ASSERT_FALSE(fs::exists(settings));
    std::size_t mark = Mark();
    std::size_t sentMark = SentMark();

    struct AtExit {
        bool done = false;
        bool sequenceOver = false;
        int comOpen = -1, logFileOpen = -1, inQueue = 0;
        bool logHeld = true;
        std::string settings;
    } atExit;
    bool sequenceOver = false;

    std::vector<Expected> exitWhen;
    for (const WaitLine &line : c.exitWhen)
        exitWhen.push_back({line.control, line.prefix});
    auto exitNow = [&] {
        Click(B_EXIT);
        atExit.done = true;
        atExit.sequenceOver = sequenceOver;
        atExit.comOpen = app.comOpen;
        atExit.logFileOpen = app.logFileOpen;
        atExit.inQueue = GetInQLen(COM);
        atExit.logHeld = HeldOpen(log);
        atExit.settings = ReadFile(settings);
    };
    AfterLines(exitWhen, [&] {
        if (c.laterMs > 0)
            QTimer::singleShot(c.laterMs, qApp, exitNow);
        else
            exitNow();
    });
    const int button = identification ? B_CONNECT : c.press == Press::Provision ? B_DO_PROVISIONING : B_RFD;
    QMetaObject::invokeMethod(
        PanelWidget(panel),
        [&] {
            Click(button);
            sequenceOver = true;
        },
        Qt::QueuedConnection);

    EXPECT_EQ(RunUserInterface(), 0);

    ASSERT_TRUE(atExit.done) << "Exit was never pressed";
    EXPECT_TRUE(sequenceOver) << "the loop returned before the sequence ran out";
    EXPECT_FALSE(atExit.sequenceOver);
    EXPECT_EQ(atExit.comOpen, 0);
    EXPECT_LT(atExit.inQueue, 0) << "the port is closed at once";
    EXPECT_EQ(atExit.logFileOpen, 0);
    EXPECT_FALSE(atExit.logHeld) << "the log file is closed at once";
    EXPECT_TRUE(atExit.settings.starts_with("[vt_zezezo]\r\nCommPort = ")) << atExit.settings;
    EXPECT_EQ(ReadFile(settings), atExit.settings) << "the settings are written once, at Exit";

    EXPECT_EQ(Out(mark), c.messages);
    QTest::qWait(200);
    EXPECT_EQ(Received(sentMark), c.sent) << "nothing reaches the detector after Exit";
    EXPECT_EQ(ReadFile(log), "") << "no record goes to the closed log";
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_EQ(app.logFileOpen, 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, ExitDuringWait, testing::ValuesIn(exitCases),
                         [](const testing::TestParamInfo<ExitCase> &info) { return info.param.name; });

}  // namespace
