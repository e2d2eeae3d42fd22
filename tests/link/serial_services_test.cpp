// Serial port services over a pseudo-terminal, and the wait that keeps events flowing.
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/delay.h"
#include "link/rs232.h"
#include "tests/link/pty.h"
#include "tests/support/temp_home.h"
#include "ui/uil.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// The fixture links COM3 to the pty, so port number 3 reaches it.
constexpr int PORT = 3;

int Open(int port)
{
    return OpenComConfig(port, nullptr, 115200, 0, 8, 1, 1024, 1024);
}

// What the receive callback saw: every call, and the bytes it took out of the queue.
struct Received {
    // Each field is overwritten on every call, so after the test it describes the last call only.
    int calls = 0;
    int lastPort = 0;
    int lastMask = 0;
    void *lastData = nullptr;
    std::string bytes;
};

// Drains the queue byte by byte until the reported length is no longer positive; a negative length
// from a closed port also ends the loop.
void Receive(int port, int mask, void *data)
{
    auto *received = static_cast<Received *>(data);
    ++received->calls;
    received->lastPort = port;
    received->lastMask = mask;
    received->lastData = data;
    while (GetInQLen(port) > 0)
        received->bytes += static_cast<char>(ComRdByte(port));
}

// SetUp points app.homeDir at a temporary home and links COM3 to the pty. TearDown closes ports 3
// and 4 and ignores the results, since many tests closed them already or never opened 4.
class SerialPort : public testing::Test {
protected:
    TempHome home;
    Pty pty;

    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        std::filesystem::create_directories(home.portsDir());
        CopyText(app.homeDir, home.veltrona().c_str());
        ASSERT_TRUE(MakeLink(pty.slavePath(), home.portsDir() + "/COM3"));
    }
    void TearDown() override
    {
        CloseCom(PORT);
        CloseCom(4);
    }
};

TEST_F(SerialPort, OpensOnceAndWritesExactBytesNulIncluded)
{
    ASSERT_EQ(Open(PORT), 0);
    EXPECT_LT(Open(PORT), 0) << "a second open of an open port";

    // The NUL counts as a byte to send, not as the end of the text, so 2 bytes go out.
    EXPECT_EQ(ComWrt(PORT, "r\0", 2), 2);
    EXPECT_EQ(ComWrt(PORT, "svl 0\r", 6), 6);
    // 2 + 6 = 8 bytes, in order and with the NUL kept.
    EXPECT_EQ(pty.read(8, 5.0), std::string("r\0svl 0\r", 8));

    EXPECT_EQ(CloseCom(PORT), 0);
    EXPECT_EQ(Open(PORT), 0) << "open again after close";
}

TEST_F(SerialPort, SameDeviceUnderAnotherNumberIsBusy)
{
    // COM4 leads to the same pty slave as COM3, so one device now has two numbers.
    ASSERT_TRUE(MakeLink(pty.slavePath(), home.portsDir() + "/COM4"));
    ASSERT_EQ(Open(PORT), 0);
    EXPECT_LT(Open(4), 0);
    CloseCom(PORT);
    EXPECT_EQ(Open(4), 0);
}

TEST_F(SerialPort, LargeWriteGoesOutWhileTheToolWaits)
{
    ASSERT_EQ(Open(PORT), 0);
    const std::string block(std::size_t{64} * 1024, 'x');
    std::string arrived;
    std::thread reader([&] { arrived = pty.read(block.size(), 20.0); });
    // ComWrt reports the full 65536 bytes at once, while the reader thread drains the master
    // concurrently.
    EXPECT_EQ(ComWrt(PORT, block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));
    // More than a terminal buffers at once: the rest can only leave while events are processed.
    double end = Timer() + 20.0;
    while (Timer() < end && arrived.size() < block.size())
        DelayWithEventProcessing(0.2);
    reader.join();
    EXPECT_EQ(arrived.size(), block.size());
}

TEST_F(SerialPort, CallbackRunsOnEventProcessingWithPortAndMaskAndDrainsTheQueue)
{
    ASSERT_EQ(Open(PORT), 0);
    Received received;
    // Written before any callback exists; the expected 13 bytes below are these 6 followed by the
    // 7 of the second write, NUL included.
    pty.write("before");  // arrives before the callback is installed
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(InstallComCallback(PORT, LWRS_RXFLAG, 1, 0, Receive, &received), 0);

    DelayWithEventProcessing(0.3);
    pty.write(std::string("WGD> \0x", 7));
    DelayWithEventProcessing(0.3);

    EXPECT_GE(received.calls, 1);
    EXPECT_EQ(received.lastPort, PORT);
    EXPECT_EQ(received.lastMask & LWRS_RXFLAG, LWRS_RXFLAG);
    EXPECT_EQ(received.lastData, &received);
    EXPECT_EQ(received.bytes, std::string("beforeWGD> \0x", 13));
    EXPECT_EQ(GetInQLen(PORT), 0);
    EXPECT_LT(ComRdByte(PORT), 0) << "nothing left to read";
}

TEST_F(SerialPort, NoCallbackAfterClose)
{
    ASSERT_EQ(Open(PORT), 0);
    Received received;
    ASSERT_EQ(InstallComCallback(PORT, LWRS_RXFLAG, 1, 0, Receive, &received), 0);
    ASSERT_EQ(CloseCom(PORT), 0);
    // The callback was installed before the close, and no call may follow the close.
    pty.write("late");
    DelayWithEventProcessing(0.3);
    EXPECT_EQ(received.calls, 0);
}

TEST_F(SerialPort, EveryOperationOnAPortThatIsNotOpenFails)
{
    Received received;
    // Two ways of not being open are checked: a port closed after opening, and one never opened.
    for (int port : {PORT, 5}) {  // 3: opened and closed; 5: never opened
        if (port == PORT) {
            ASSERT_EQ(Open(PORT), 0);
            ASSERT_EQ(CloseCom(PORT), 0);
        }
        SCOPED_TRACE(port);
        EXPECT_LT(GetInQLen(port), 0);
        EXPECT_LT(ComRdByte(port), 0);
        EXPECT_LT(ComWrt(port, "\r", 1), 0);
        EXPECT_LT(InstallComCallback(port, LWRS_RXFLAG, 1, 0, Receive, &received), 0);
        EXPECT_LT(CloseCom(port), 0);
    }
    // None of the failed writes may reach the device.
    EXPECT_EQ(pty.read(1, 0.2), "");
}

TEST_F(SerialPort, PortsThatNameNoDeviceDoNotOpen)
{
    std::filesystem::create_symlink("/nonexistent/device", home.portsDir() + "/COM7");
    WriteFile(home.portsDir() + "/plain", "x");
    std::filesystem::create_symlink(home.portsDir() + "/plain", home.portsDir() + "/COM8");
    // 0 and -1 name no COM link; 7 dangles; 8 leads to a regular file; 9 has no entry at all.
    for (int port : {0, -1, 7, 8, 9})
        EXPECT_LT(Open(port), 0) << port;
}

TEST_F(SerialPort, DeviceThatVanishesLeavesTheProcessorIdleAndCanBeOpenedAgain)
{
    ASSERT_EQ(Open(PORT), 0);
    Received received;
    ASSERT_EQ(InstallComCallback(PORT, LWRS_RXFLAG, 1, 0, Receive, &received), 0);
    // Closing the master hangs up, so the open port's device vanishes under it.
    pty.close();

    double cpuBefore = CpuSeconds();
    DelayWithEventProcessing(2.0);
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.5) << "the wait must not spin on the vanished device";
    EXPECT_LT(GetInQLen(PORT), 0);
    EXPECT_LT(ComWrt(PORT, "\r", 1), 0);
    EXPECT_LT(CloseCom(PORT), 0);

    // A new pty linked at the same name: the port must open and work again after the failed close
    // above.
    Pty back;
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(MakeLink(back.slavePath(), home.portsDir() + "/COM3"));
    ASSERT_EQ(Open(PORT), 0);
    ASSERT_EQ(InstallComCallback(PORT, LWRS_RXFLAG, 1, 0, Receive, &received), 0);
    EXPECT_EQ(ComWrt(PORT, "ver\r", 4), 4);
    EXPECT_EQ(back.read(4, 5.0), "ver\r");
    back.write("ok");
    DelayWithEventProcessing(0.3);
    // received is reused from before the hang-up; only "ok" is expected, so no bytes came in
    // before it.
    EXPECT_EQ(received.bytes, "ok");
}

TEST(Delay, DispatchesQueuedWorkAndReturnsNoEarlierThanAsked)
{
    bool queued = false;
    int timerShots = 0;
    // A zero-delay single shot runs only once events are processed, so queued shows whether the
    // wait dispatched it.
    QTimer::singleShot(0, [&] { queued = true; });
    QTimer repeating;
    QObject::connect(&repeating, &QTimer::timeout, [&] { ++timerShots; });
    repeating.start(50);

    auto wallStart = std::chrono::steady_clock::now();
    double start = Timer();
    DelayWithEventProcessing(0.5);
    double elapsed = Timer() - start;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    EXPECT_TRUE(queued);
    // A 50 ms timer fires about 10 times in 0.5 s; at least 3 shots shows the timers keep running
    // during the wait.
    EXPECT_GE(timerShots, 3);
    EXPECT_GE(elapsed, 0.5);
    // Measured on two clocks, so Timer and the steady clock must each show the full half second.
    EXPECT_GE(wall, 0.5);
    EXPECT_LT(wall, 10.0);  // sanity only
}

TEST(Delay, ProcessesEventsEvenForAZeroWait)
{
    bool queued = false;
    QTimer::singleShot(0, [&] { queued = true; });
    DelayWithEventProcessing(0.0);
    EXPECT_TRUE(queued);
}

TEST(Delay, SleepsInsteadOfSpinning)
{
    double cpuBefore = CpuSeconds();
    DelayWithEventProcessing(2.0);
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.4);
}

TEST(Delay, QuitOfTheEventLoopDoesNotCutAWaitShort)
{
    double waited = 0;
    double cpu = 0;
    QTimer::singleShot(0, [&] {
        // The quit is requested 100 ms into a 1 s wait nested inside the running event loop.
        QTimer::singleShot(100, [] { QuitUserInterface(0); });
        double cpuBefore = CpuSeconds();
        double start = Timer();
        DelayWithEventProcessing(1.0);
        waited = Timer() - start;
        cpu = CpuSeconds() - cpuBefore;
    });
    RunUserInterface();  // returns once the wait inside it has run out
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(cpu, 0.5);
}

}  // namespace
