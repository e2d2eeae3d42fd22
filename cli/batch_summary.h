// The end of a batch in the words every program uses: provisioned, unconfirmed (the command went out, no
// confirmation came), failed (no key went out) and not started, each detector named with its port.
#pragma once

#include <string>
#include <vector>

struct BatchRowEnd {
    std::string tag;
    std::string port;     // "COM12"
    bool unconfirmed = false;
    std::string reason;   // failed: why, on one line
};

// "Batch done: ..." and a line per row that did not end provisioned, then one per row never started.
void PrintBatchSummary(int provisioned, const std::vector<BatchRowEnd> &ends, const std::vector<std::string> &notStarted);
