// vt_zezezo-cli records: the list, the import of a provisioning log, and a YPIF file made again from its record.
#pragma once

#include "cli/cli_options.h"

#include <string>

// `location` is the records database (see RecordsLocation); `ypifFolder` is where export-ypif writes without
// --dir (the YPIF folder of the settings). Returns the exit status.
int RunRecords(const CliOptions &options, const std::string &location, const std::string &ypifFolder);
