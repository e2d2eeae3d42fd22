// The seconds clock and the event-processing wait.
#include "link/delay.h"

#include "ui/uil.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

double Timer()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int DelayWithEventProcessing(double seconds)
{
    const double end = Timer() + seconds;
    ProcessSystemEvents();
    // Sleep in a nested event loop until a precise timer fires, so events run the whole time without
    // spinning; timers may fire a little early, hence the loop until the clock says the time is up.
    for (double remaining = end - Timer(); remaining > 0; remaining = end - Timer()) {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(static_cast<int>(std::min(std::ceil(remaining * 1000.0), 3600000.0)));
        loop.exec();
        if (timer.isActive()) {
            // The loop was ended from outside (the application is quitting): pace the rest ourselves.
            std::this_thread::sleep_for(std::chrono::milliseconds(remaining > 0.01 ? 10 : 1));
            ProcessSystemEvents();
        }
    }
    return 0;
}
