// Processor time this process has used, in seconds: a wait that spins shows here, whatever the clock says.
#pragma once

#include <ctime>

inline double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
