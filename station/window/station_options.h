// The command line of vt_zezezo-station: choices filled into the set-up row; nothing starts before Start.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StationOptions {
    std::vector<std::string> ports;  // "COM31", ... in the order given
    std::optional<int> networkId;
    std::string batchFile;
};

// Fills `options`; on bad arguments returns false with a one-line reason in `error`.
bool ParseStationOptions(const std::vector<std::string> &arguments, StationOptions &options, std::string &error);
const char *StationUsage();

struct BatchRow;
// Reads and parses a batch list file of the command line's form.
bool LoadBatchFile(const std::string &path, std::vector<BatchRow> &rows, std::string &error);
