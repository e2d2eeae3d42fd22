// CPU spent while DelayWithEventProcessing waits, against the wall time it waits.
// Usage: delay_bench SECONDS   prints: wall=<s> cpu=<s>
#include "bench/process_usage.h"
#include "link/delay.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    double seconds = argc > 1 ? std::atof(argv[1]) : 15.0;
    double cpuBefore = CpuSeconds();
    double start = Timer();
    DelayWithEventProcessing(seconds);
    double wall = Timer() - start;
    std::printf("wall=%.6f cpu=%.6f\n", wall, CpuSeconds() - cpuBefore);
    return 0;
}
