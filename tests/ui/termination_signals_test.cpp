// The termination-signal handler: it may interrupt any call between a failure and the look at errno, so it
// must leave errno as it found it, even when its own write fails.
#include "ui/termination_signals.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

TEST(TerminationSignals, HandlerKeepsErrnoAndTheRequestArrives)
{
    int requests = 0;
    WatchTerminationSignals([&](bool) { ++requests; });
    // Enough signals to fill the wake-up pipe, so the handler's own write fails as well.
    for (int i = 0; i < 70000; ++i)
        raise(SIGTERM);
    for (int before : {0, EDOM, ENOENT}) {
        errno = before;
        raise(SIGTERM);
        EXPECT_EQ(errno, before);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests > 0; }, 5000));
}

}  // namespace
