// CPU spent while DelayWithEventProcessing waits, against the wall time it waits.
// Usage: delay_bench SECONDS   prints: wall=<s> cpu=<s>
#include "link/delay.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    double seconds = argc > 1 ? std::atof(argv[1]) : 15.0;
    double cpuBefore = cpuSeconds();
    double start = Timer();
    DelayWithEventProcessing(seconds);
    double wall = Timer() - start;
    std::printf("wall=%.6f cpu=%.6f\n", wall, cpuSeconds() - cpuBefore);
    return 0;
}
