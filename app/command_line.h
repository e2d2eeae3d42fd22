// The program's arguments as the tool keeps every text: UTF-8.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name. On Windows they come from the wide command line, as `argv` holds
// them in the ANSI code page, where a folder such as C:\Prüfung may not survive.
std::vector<std::string> CommandLineArguments(int argc, char *argv[]);
// Output to a console shows UTF-8 as written (a no-op where terminals take UTF-8 already).
void ConsoleSpeaksUtf8();
