// The detector hangs up in the middle of identification, a run or a reset: the tool must not spin on
// the dead line, the window closes the connection and says the detector is gone, the sequence ends as if
// the prompt were missing, and a detector put back on the same COM number connects with one press.
#include "tests/support/panel_session.h"

#include "app/app_state.h"
#include "link/rs232.h"
#include "ui/controls.h"

#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Press { Connect, Provision, Reset };

struct HangupCase {
    const char *name;
    const char *hangupAfter;
    Press press;
    std::vector<std::string> messages;  // TB_OUTTEXT lines from the press on
};

void PrintTo(const HangupCase &c, std::ostream *out)
{
    *out << c.name;
}

const std::string GONE = "The detector on COM3 is gone.";
const std::vector<std::string> CANNOT_CONTACT = {GONE, "Error: Can not contact device!",
                                                 "Please reconnect the device, wait for 15 seconds...",
                                                 "and click Connect again."};

// The bare "rpr" of identification cannot be made a hang-up point: the simulator hangs up on an rpr
// with arguments only. "ver" is covered with the link tests.
const HangupCase hangupCases[] = {
    {"IdentificationAfterSvl", "svl 0", Press::Connect, CANNOT_CONTACT},
    {"IdentificationAfterShowhwid", "showhwid", Press::Connect, {GONE}},
    {"RunAfterRfd", "rfd", Press::Provision,
     {"Send rfd command.", GONE, "No prompt from device after rfd: it was reset and holds no key."}},
    {"RunAfterProvisioningCommand", "rpr", Press::Provision, {"Send rfd command.", "Send provisioning command.", GONE}},
    {"ResetAfterRfd", "rfd", Press::Reset, {"Send rfd command.", GONE, "Error respknse from device!"}},
};

class DetectorHangsUp : public PanelSession, public testing::WithParamInterface<HangupCase> {};

TEST_P(DetectorHangsUp, SequenceEndsWithoutSpinningAndTheNextDetectorConnects)
{
    const HangupCase &c = GetParam();
    const bool identification = c.press == Press::Connect;
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "tagged", "--hangup-after", c.hangupAfter}, !identification));
    SetNumber(N_NETWORK_ID, 0x037a);
    SetText(S_DEVICE_TAG, "VT-07");
    SetNumber(N_COMMPORT, COM);
    std::size_t mark = Mark();

    double cpuBefore = CpuSeconds();
    Click(c.press == Press::Connect ? B_CONNECT : c.press == Press::Provision ? B_DO_PROVISIONING : B_RFD);
    ASSERT_TRUE(sim->waitForExit(5000)) << "the detector never got to hang up";
    // A spin on the dead line would burn the whole of the waits that follow the hang-up.
    QTest::qWait(3000);
    double cpu = CpuSeconds() - cpuBefore;

    EXPECT_LT(cpu, 2.0) << "busy loop on the vanished detector";
    EXPECT_EQ(Out(mark), c.messages);
    EXPECT_LT(GetInQLen(COM), 0) << "the vanished detector's port is closed";
    EXPECT_TRUE(Dimmed(B_DO_PROVISIONING) || !identification);
    EXPECT_EQ(ReadFile(LogPath()), "") << "no record without the detector's answer";

    // The window shows the connection closed, as Close leaves it, without a press.
    EXPECT_EQ(Caption(B_CONNECT), "Connect");
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_FALSE(Dimmed(N_COMMPORT));
    EXPECT_TRUE(Dimmed(B_SENDCMD));

    ASSERT_NO_FATAL_FAILURE(ReplugSim({"--scheme", "tagged"}));
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(sim->received(), IDENTIFICATION_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Steps, DetectorHangsUp, testing::ValuesIn(hangupCases),
                         [](const testing::TestParamInfo<HangupCase> &info) { return info.param.name; });

}  // namespace
