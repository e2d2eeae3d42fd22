// The receive callback on a real serial path: the test plays the device on a pseudo-terminal.
#include "app/app_state.h"
#include "link/console.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "tests/link/pty.h"
#include "tests/support/temp_home.h"
#include "ui/controls.h"
#include "ui/uil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int PORT = 3;

class Receiver : public testing::Test {
protected:
    TempHome home;
    std::unique_ptr<Pty> pty = std::make_unique<Pty>();
    int panel = 0;

    void SetUp() override
    {
        std::filesystem::create_directories(home.portsDir());
        panel = StartTool();
        Plug();
    }
    ~Receiver() override
    {
        CloseCom(PORT);
        StopTool();
    }

    void Plug()
    {
        ASSERT_TRUE(pty->ok());
        ASSERT_TRUE(MakeLink(pty->slavePath(), home.portsDir() + "/COM3"));
        ASSERT_EQ(OpenComConfig(PORT, nullptr, 115200, 0, 8, 1, 1024, 1024), 0);
        ASSERT_EQ(InstallComCallback(PORT, LWRS_RXFLAG, 1, 0, vtcomm_receiver, nullptr), 0);
    }

    std::vector<std::string> Console()
    {
        std::vector<std::string> lines;
        int count = 0;
        GetNumTextBoxLines(panel, TB_COMMTEXT, &count);
        for (int i = 0; i < count; ++i) {
            char line[1100] = "";
            GetTextBoxLine(panel, TB_COMMTEXT, i, line);
            lines.emplace_back(line);
        }
        return lines;
    }

    // Processes events until the console shows `count` lines (or 20 s pass).
    void WaitForLines(std::size_t count)
    {
        double end = Timer() + 20.0;
        while (Console().size() < count && Timer() < end)
            DelayWithEventProcessing(0.05);
    }
};

TEST_F(Receiver, BurstArrivingWhileLinesAreEchoedIsReadWholeAndInOrder)
{
    std::string burst;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        expected.push_back("line " + std::to_string(i));
        burst += expected.back() + "\r\n";
    }
    burst += "WGD> ";
    expected.push_back("WGD> ");
    pty->write(burst);

    WaitForLines(expected.size());
    EXPECT_EQ(Console(), expected);
    EXPECT_EQ(gotprompt(), 1);
    EXPECT_EQ(app.rxBusy, 0);
}

TEST_F(Receiver, PartialLineAtCloseIsJoinedToTheFirstLineAfterTheNextOpen)
{
    pty->write("SN: WGD");
    DelayWithEventProcessing(0.3);
    EXPECT_EQ(app.rxCount, 7);
    ASSERT_EQ(CloseCom(PORT), 0);

    pty = std::make_unique<Pty>();
    Plug();
    pty->write("42\r\n");
    WaitForLines(1);
    EXPECT_EQ(Console(), std::vector<std::string>{"SN: WGD42"});
}

TEST_F(Receiver, EchoOffStillRaisesTheFlags)
{
    app.echoComm = 0;
    pty->write("Done. provisioned\r\nWGD> ");
    DelayWithEventProcessing(0.5);
    EXPECT_EQ(Console(), std::vector<std::string>{});
    EXPECT_EQ(app.doneSeen, 1);
    EXPECT_EQ(gotprompt(), 1);
}

// A callback that takes nothing (vtcomm_receiver busy further up the stack, a button's wait nested in its
// echo) is not called again for the same bytes: that would spin for as long as the wait lasts. The bytes are
// read once the receiver is free and more arrive.
TEST_F(Receiver, CallbackThatTakesNothingIsNotCalledAgainForTheSameBytes)
{
    int calls = 0;
    auto busy = [](int, int, void *data) { ++*static_cast<int *>(data); };
    ASSERT_EQ(InstallComCallback(PORT, LWRS_RXFLAG, 1, 0, busy, &calls), 0);
    DelayWithEventProcessing(0.2);
    pty->write("queued line\r\n");
    DelayWithEventProcessing(1.0);
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 3) << "called again and again for the bytes it left";
    EXPECT_EQ(GetInQLen(PORT), 13);

    ASSERT_EQ(InstallComCallback(PORT, LWRS_RXFLAG, 1, 0, vtcomm_receiver, nullptr), 0);
    pty->write("next\r\n");
    WaitForLines(2);
    EXPECT_EQ(Console(), (std::vector<std::string>{"queued line", "next"}));
}

// A detector that logs lines as fast as the line takes them: a wait still ends while it floods (the receive
// callback reads a bounded part, then lets timers run), the input queue stays within its size, and the lines
// go on arriving in order.
TEST_F(Receiver, WaitEndsWhileTheDetectorFloodsAndTheQueueStaysBounded)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> flooding{true};
    std::thread detector([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string chunk;
        for (long n = 0; !stop && std::chrono::steady_clock::now() < end; ++n) {
            chunk.clear();
            for (int i = 0; i < 64; ++i)
                chunk += "#" + std::to_string(n * 64 + i) + " CH4 0.00 %LEL  O2 20.9 %vol\r\n";
            pty->write(chunk);
        }
        flooding = false;
    });

    DelayWithEventProcessing(0.5);
    bool endedDuringFlood = flooding;
    int waiting = GetInQLen(PORT);
    std::vector<std::string> shown = Console();
    // The detector's last write ends only when the tool reads it: events go on until the detector has stopped.
    stop = true;
    for (int i = 0; i < 600 && flooding; ++i)
        DelayWithEventProcessing(0.05);
    detector.join();

    EXPECT_TRUE(endedDuringFlood) << "the wait ran until the detector stopped sending";
    EXPECT_GE(waiting, 0);
    EXPECT_LE(waiting, RX_BYTES_PER_CALL);
    ASSERT_GE(shown.size(), 2u);
    // Consecutive numbers: nothing of what was read was dropped or reordered on its way to the console.
    long first = std::stol(shown[shown.size() - 2].substr(1));
    long second = std::stol(shown.back().substr(1));
    EXPECT_EQ(second, first + 1);
}

}  // namespace
