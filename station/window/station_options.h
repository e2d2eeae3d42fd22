// The command line of vt_zezezo-station: choices filled into the set-up row; nothing starts before Start.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StationOptions {
    std::vector<std::string> ports;  // "COM31", ... in the order given, each once
    std::optional<int> networkId;
    std::string batchFile;
    bool help = false;  // --help: print the usage and open no window
};

// Fills `options`; on bad arguments returns false with a one-line reason in `error`.
bool ParseStationOptions(const std::vector<std::string> &arguments, StationOptions &options, std::string &error);
const char *StationUsage();
