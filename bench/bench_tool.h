// The tool as the benchmarks drive it: its panel shown on the offscreen platform, set up from the
// home folder in HOME, buttons pressed as a user would press them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Loads and shows the panel and runs the tool's start-up; replace questions are answered "Yes".
void StartTool();
void StopTool();

// Chooses COM<port> in the port ring; false when it is not listed.
bool SelectPort(int port);
// Runs the callback of a button as its click would.
void Press(int control);
bool PortIsOpen();

// Messages the panel has shown in TB_OUTTEXT since StartTool.
const std::vector<std::string> &Messages();
bool SawSince(std::size_t mark, const char *prefix);

// Reads "--name value" options; missing ones keep their default.
const char *TextOption(int argc, char **argv, const char *name, const char *fallback);
double NumberOption(int argc, char **argv, const char *name, double fallback);
