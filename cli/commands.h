// The commands of vt_zezezo-cli. Each returns the process exit status: 0 success, 1 failure.
#pragma once

#include "line/batch_list.h"
#include "cli/cli_options.h"

#include <string>
#include <vector>

class ToolSession;

int RunPorts(ToolSession &session);
int RunIdentify(ToolSession &session);
int RunProvision(ToolSession &session, const CliOptions &options);
// Reads and checks the batch list before anything is sent; false with the reason in `error`.
bool ReadBatchList(const CliOptions &options, std::vector<BatchRow> &rows, std::string &error);
int RunBatch(ToolSession &session, const CliOptions &options, const std::vector<BatchRow> &rows);
int RunReset(ToolSession &session, const CliOptions &options);
int RunSend(ToolSession &session, const CliOptions &options);

// Applies the log and YPIF folder choices of the command line to the panel, as the user would choose them.
bool ApplyFileChoices(const CliOptions &options);
