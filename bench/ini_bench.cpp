// Reading and rewriting a settings file with the INI facility (no Qt, as in the tool).
// Usage: ini_bench FILE OUT [--runs R]
// Prints per run "read=<s> write=<s>", then "same=<1 when OUT has FILE's bytes> rss_before=<MiB>
// peak=<MiB>"; exits 1 when a read or write fails.
#include "app/inifile.h"
#include "bench/process_usage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Contents(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ini_bench FILE OUT [--runs R]\n");
        return 2;
    }
    const char *path = argv[1];
    const char *out = argv[2];
    int runs = argc > 4 && std::strcmp(argv[3], "--runs") == 0 ? std::atoi(argv[4]) : 5;

    double before = PeakRssMiB();
    for (int run = 0; run < runs; ++run) {
        double start = Now();
        IniText ini = Ini_New(0);
        int readStatus = ini ? Ini_ReadFromFile(ini, path) : INI_ERR_OUT_OF_MEMORY;
        double read = Now() - start;
        start = Now();
        int writeStatus = readStatus == 0 ? Ini_WriteToFile(ini, out) : readStatus;
        double write = Now() - start;
        Ini_Dispose(ini);
        if (readStatus != 0 || writeStatus != 0) {
            std::fprintf(stderr, "ini_bench: read %d, write %d\n", readStatus, writeStatus);
            return 1;
        }
        std::printf("read=%.6f write=%.6f\n", read, write);
    }
    double peak = PeakRssMiB();  // before the comparison below reads both files
    std::printf("same=%d rss_before=%.3f peak=%.3f\n", Contents(path) == Contents(out) ? 1 : 0, before, peak);
    return 0;
}
