// Return in the provisioning fields, as a technician with a barcode scanner uses them: Return in Network ID
// goes on to Device Tag, Return in Device Tag starts the run when Do Provisioning may be pressed.
#include "tests/support/panel_session.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

class FieldKeys : public PanelSession {};

TEST_F(FieldKeys, ReturnInNetworkIdMovesToDeviceTagAndReturnThereStartsTheRunOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartBench(With(KNOWN_DETECTOR, {"--scheme", "tagged"})));
    ASSERT_EQ(SetActiveCtrl(panel, N_NETWORK_ID), 0);
    SetNumber(N_NETWORK_ID, 890);
    PressKey(N_NETWORK_ID, Qt::Key_Return);
    EXPECT_EQ(GetActiveCtrl(panel), S_DEVICE_TAG);
    EXPECT_EQ(Value(N_NETWORK_ID), 890);

    std::size_t sent = SentMark();
    std::size_t mark = Mark();
    QTest::keyClicks(ControlWidget(panel, S_DEVICE_TAG), "VT-01");  // the scanner types the tag, then Return
    PressKey(S_DEVICE_TAG, Qt::Key_Return);
    std::vector<std::string> out = Out(mark);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "Device disconnected!");
    EXPECT_NE(std::find(out.begin(), out.end(), "Provisioning is done!"), out.end());
    std::string bytes = Received(sent);
    EXPECT_EQ(bytes.rfind(RUN_START_BYTES + "rpr 037a VT-01 ", 0), 0u) << bytes;

    // The run closed the connection: Do Provisioning is dimmed, so Return does nothing.
    ASSERT_EQ(Dimmed(B_DO_PROVISIONING), 1);
    sent = SentMark();
    mark = Mark();
    PressKey(S_DEVICE_TAG, Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(sim->received().size(), sent);
    EXPECT_TRUE(Out(mark).empty());
}

}  // namespace
