// Reading an existing provisioning log into records: the YPIF, tagged and key-only records and the reset record.
#pragma once

#include "records/records_store.h"

#include <string>
#include <vector>

// A line that holds no record the tool can take, and why.
struct SkippedLine {
    std::size_t line = 0;  // from 1
    std::string reason;    // one sentence
};

struct LogImport {
    std::vector<EventRow> rows;
    std::vector<SkippedLine> skipped;
};

// Parses the log's text; every row carries its record's text as import key. Never throws on any input:
// a line that is no whole record of the tool is skipped with its number and reason, the rest are read.
LogImport ParseProvisioningLog(const std::string &text);
