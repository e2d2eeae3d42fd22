// A batch over several ports at once: the station engine's workers do the detectors, this prints how they
// go (a live board on a terminal, plain lines otherwise) and the summary.
#pragma once

#include "line/batch_list.h"
#include "cli/cli_options.h"

#include <vector>

class ToolSession;
class StationEngine;

int RunParallelBatch(ToolSession &session, const CliOptions &options, const std::vector<BatchRow> &rows);
