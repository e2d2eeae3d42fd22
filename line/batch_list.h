// The list of a production batch: one detector per row. Either "TAG[,NETWORK_ID]", taken in order by the
// detectors as they come, or, under a header "serial,tag[,network_id]" or "mac,tag[,network_id]", each
// row naming the detector that takes the tag by its serial number or its MAC.
#pragma once

#include "line/device_tag.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A device tag takes at most 14 characters on the detector.
constexpr std::size_t BATCH_TAG_LIMIT = DEVICE_TAG_LIMIT;

struct BatchRow {
    std::string tag;
    std::optional<int> networkId;  // the command line's --network-id when absent
    int lineNumber = 0;
    std::string serial;  // serial-number lists: the detector that takes the tag
    std::string mac;     // MAC lists: the detector's MAC, 16 hex digits in upper case
};

// Lines end in LF, CR LF or CR. Blank lines and lines starting with "#" are skipped; a first row
// "tag[,network_id]", "serial,tag[,network_id]" or "mac,tag[,network_id]" (any case) is the header.
// Every row is checked; on bad rows returns false with each one's line number and reason in `error`,
// one per line.
bool ParseBatchList(const std::string &text, std::vector<BatchRow> &rows, std::string &error);
// Reads the file at `path` whole and parses it; on failure `error` names the file and, for bad rows, the lines.
bool LoadBatchFile(const std::string &path, std::vector<BatchRow> &rows, std::string &error);

// The row of a serial-number or MAC list that names the detector (the MAC in any case), or null when the list
// names it not.
const BatchRow *RowOfDetector(const std::vector<BatchRow> &rows, const std::string &serial, const std::string &mac);
// Whether the list gives each detector its tag by serial number or MAC.
bool NamesDetectors(const std::vector<BatchRow> &rows);
