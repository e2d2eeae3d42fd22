// One command sequence at a time: while identification, a provisioning run or a reset waits for the
// detector, a second press starts nothing (counted in what the detector received), the controls that would
// start one are dimmed under the wait cursor, and afterwards each has the dimming the sequence left it.
#include "app/app_state.h"
#include "tests/support/panel_session.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int LOCKED[] = {B_DO_PROVISIONING, B_RFD, B_SENDCMD, B_BROWS, B_SELECT_YPIF_DIR, N_COMMPORT};

struct SecondPress {
    const char *name;
    std::vector<std::string> detector;
    bool connectFirst;
    int start;                            // the button that starts the sequence
    PanelSession::Expected during;         // the line after which the second press comes, inside a wait
    int showhwid, rfd, rpr;               // commands the detector must have received in all
    std::vector<std::pair<int, int>> dimmedAfter;
};

void PrintTo(const SecondPress &c, std::ostream *out)
{
    *out << c.name;
}

// Closed as Close leaves it; the YPIF folder stays dimmed for a tagged detector.
const std::vector<std::pair<int, int>> CLOSED_TAGGED = {{B_SENDCMD, 1}, {B_RFD, 1},  {B_DO_PROVISIONING, 1},
                                                        {N_COMMPORT, 0}, {B_BROWS, 0}, {B_SELECT_YPIF_DIR, 1},
                                                        {B_CONNECT, 0}};

const SecondPress cases[] = {
    {"IdentificationRecoveryWait", {"--scheme", "tagged", "--wake-on-recovery"}, false, B_CONNECT,
     {TB_OUTTEXT, "Please wait..."}, 0, 0, 0,
     {{B_SENDCMD, 1}, {B_RFD, 1}, {B_DO_PROVISIONING, 1}, {N_COMMPORT, 0}, {B_BROWS, 0}, {B_CONNECT, 0}}},
    {"RunAfterRfd", {"--scheme", "tagged"}, true, B_DO_PROVISIONING, {TB_OUTTEXT, "Send rfd command."}, 1, 1, 1,
     CLOSED_TAGGED},
    {"RunAfterProvisioningCommand", {"--scheme", "tagged"}, true, B_DO_PROVISIONING,
     {TB_OUTTEXT, "Send provisioning command."}, 1, 1, 1, CLOSED_TAGGED},
    {"ResetAfterRfd", {"--scheme", "tagged"}, true, B_RFD, {TB_OUTTEXT, "Send rfd command."}, 1, 1, 0, CLOSED_TAGGED},
};

int Count(const std::vector<std::string> &commands, const std::string &prefix)
{
    return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                          [&](const std::string &c) { return c.starts_with(prefix); }));
}

class OneSequence : public PanelSession, public testing::WithParamInterface<SecondPress> {
protected:
    // Everything a technician could press, by mouse and as the callbacks are called directly.
    void PressEverything()
    {
        for (int control : LOCKED) {
            EXPECT_EQ(Dimmed(control), 1) << "control " << control << " during the sequence";
            if (control != N_COMMPORT)
                Click(control);
        }
        OnDoProvisioning(panel, B_DO_PROVISIONING, EVENT_COMMIT, nullptr, 0, 0);
        OnRFD(panel, B_RFD, EVENT_COMMIT, nullptr, 0, 0);
        OnSendCmd(panel, B_SENDCMD, EVENT_COMMIT, nullptr, 0, 0);
        if (Caption(B_CONNECT) == "Connect") {
            EXPECT_EQ(Dimmed(B_CONNECT), 1);
            Click(B_CONNECT);
            OnConnect(panel, B_CONNECT, EVENT_COMMIT, nullptr, 0, 0);
        }
    }
};

TEST_P(OneSequence, SecondPressInTheWaitStartsNothing)
{
    const SecondPress &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBench(c.detector, c.connectFirst));
    SetNumber(N_NETWORK_ID, 890);
    SetText(S_DEVICE_TAG, "VT-01");

    bool pressed = false;
    // A moment after the line, so the press falls inside the wait that follows it.
    AfterLines({c.during}, [&] { QTimer::singleShot(300, qApp, [&] {
        pressed = true;
        const QCursor *cursor = QApplication::overrideCursor();
        EXPECT_TRUE(cursor && cursor->shape() == Qt::WaitCursor) << "the wait cursor shows during the sequence";
        if (c.start == B_CONNECT) {
            ASSERT_EQ(Caption(B_CONNECT), "Close");
            Click(B_CONNECT);  // Close keeps working inside the wait
            EXPECT_EQ(app.comOpen, 0);
        }
        PressEverything();
    }); });
    Click(c.start);
    ASSERT_TRUE(pressed) << "the sequence never reached the line " << c.during.prefix;

    std::vector<std::string> commands = CommandTexts(Sent());
    EXPECT_EQ(Count(commands, "showhwid\r"), c.showhwid);
    EXPECT_EQ(Count(commands, "rfd\r"), c.rfd);
    EXPECT_EQ(Count(commands, "rpr "), c.rpr);
    EXPECT_EQ(Count(commands, std::string("r\0", 2)), c.start == B_CONNECT ? 1 : 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (const auto &[control, dimmed] : c.dimmedAfter)
        EXPECT_EQ(Dimmed(control), dimmed) << "control " << control << " after the sequence";

    // The next sequence starts with one press.
    ASSERT_EQ(Caption(B_CONNECT), "Connect");
    ASSERT_NO_FATAL_FAILURE(Connect());
}

INSTANTIATE_TEST_SUITE_P(Waits, OneSequence, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<SecondPress> &info) { return info.param.name; });

}  // namespace
