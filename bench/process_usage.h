// What this process has used so far.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

// Processor time, user and system, of every thread, in seconds.
inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory in MiB. From VmHWM, not ru_maxrss: after fork and exec, ru_maxrss starts at
// the parent's resident size, which would hide a small program's own peak.
inline double PeakRssMiB()
{
    double kib = -1.0;
    if (std::FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kib = std::atof(line + 6);
        std::fclose(status);
    }
    return kib / 1024.0;
}
