// Reading an existing provisioning log into records: the YPIF, tagged and key-only records and the reset record.
#pragma once

#include "records/records_store.h"

#include <string>
#include <vector>

struct LogImport {
    std::vector<EventRow> rows;
    std::vector<std::string> skipped;  // lines that are no record of the tool
};

// Parses the log's text; every row carries its record's text as import key.
LogImport ParseProvisioningLog(const std::string &text);
