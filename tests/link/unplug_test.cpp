// A detector pulled out while connected: the window closes the connection as Close does and says so, and
// one press of Connect identifies the detector plugged in next on the same port.
#include "app/app_state.h"
#include "link/rs232.h"
#include "tests/support/panel_session.h"
#include "ui/controls.h"

#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Unplug : public PanelSession {};

TEST_F(Unplug, WindowClosesAndOneConnectIdentifiesTheNextDetector)
{
    StartSim({"--scheme", "tagged", "--serial", "WGD-FIRST"});
    StartTool();
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::size_t mark = Mark();

    ASSERT_EQ(sim->stop(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Caption(B_CONNECT) == "Connect"; }, 5000))
        << "the window still shows the pulled detector as connected";
    EXPECT_EQ(Out(mark), std::vector<std::string>{"The detector on COM3 is gone."});
    EXPECT_EQ(app.comOpen, 0);
    EXPECT_LT(GetInQLen(COM), 0);
    // The dimming Close gives.
    EXPECT_EQ(Dimmed(B_SENDCMD), 1);
    EXPECT_EQ(Dimmed(B_RFD), 1);
    EXPECT_EQ(Dimmed(B_DO_PROVISIONING), 1);
    EXPECT_EQ(Dimmed(N_COMMPORT), 0);
    EXPECT_EQ(Dimmed(B_CONNECT), 0);

    ReplugSim({"--scheme", "tagged", "--serial", "WGD-SECOND"});
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(sim->received(), IDENTIFICATION_BYTES);
    EXPECT_EQ(Text(T_HWID).rfind("SN= WGD-SECOND,", 0), 0u) << Text(T_HWID);
}

}  // namespace
