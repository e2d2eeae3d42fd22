#include "cli/batch_summary.h"

#include <cstdio>

void PrintBatchSummary(int provisioned, const std::vector<BatchRowEnd> &ends, const std::vector<std::string> &notStarted)
{
    std::size_t unconfirmed = 0;
    for (const BatchRowEnd &end : ends)
        unconfirmed += end.unconfirmed ? 1 : 0;
    std::printf("Batch done: %d provisioned, %zu unconfirmed, %zu failed, %zu not started.\n", provisioned,
                unconfirmed, ends.size() - unconfirmed, notStarted.size());
    // The detectors that may hold a key come first: they are the ones to put aside and check.
    for (const BatchRowEnd &end : ends)
        if (end.unconfirmed)
            std::printf("Unconfirmed: %s (%s)\n", end.tag.c_str(), end.port.c_str());
    for (const BatchRowEnd &end : ends)
        if (!end.unconfirmed)
            std::printf("Failed: %s (%s): %s\n", end.tag.c_str(), end.port.c_str(), end.reason.c_str());
    for (const std::string &tag : notStarted)
        std::printf("Not started: %s\n", tag.c_str());
}
