// The list of a production batch: one detector per row, "TAG[,NETWORK_ID]".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A device tag takes at most 14 characters on the detector.
constexpr std::size_t BATCH_TAG_LIMIT = 14;

struct BatchRow {
    std::string tag;
    std::optional<int> networkId;  // the command line's --network-id when absent
    int lineNumber = 0;
};

// Blank lines and lines starting with "#" are skipped, and so is a first row "tag[,network_id]".
// On a bad row returns false with the line number and the reason in `error`.
bool ParseBatchList(const std::string &text, std::vector<BatchRow> &rows, std::string &error);
// Reads the file at `path` whole and parses it; on failure `error` names the file and, for a bad row, the line.
bool LoadBatchFile(const std::string &path, std::vector<BatchRow> &rows, std::string &error);
