// The list of a production batch: one detector per row, "TAG[,NETWORK_ID]".
#pragma once

#include <optional>
#include <string>
#include <vector>

struct BatchRow {
    std::string tag;
    std::optional<int> networkId;  // the command line's --network-id when absent
    int lineNumber = 0;
};

// Blank lines and lines starting with "#" are skipped, and so is a first row "tag[,network_id]".
// On a bad row returns false with the line number and the reason in `error`.
bool ParseBatchList(const std::string &text, std::vector<BatchRow> &rows, std::string &error);
