// vt_zezezo-cli as a child process of a test: started in a home folder of the test's own, its output and exit
// status collected when it ends.
#pragma once

#include <string>
#include <vector>

class QProcess;

struct CliResult {
    int exitCode = -1;  // -1: it did not end by itself within the time, or crashed
    std::vector<std::string> out;
    std::string err;
    long peakKiB = -1;  // the program's peak resident memory, when run by RunCliMeasured
};

std::vector<std::string> Lines(const std::string &text);
// The result for a failure message: exit status, standard output and standard error.
std::string Show(const CliResult &result);

// Starts the program with HOME = `home` (HOMEDRIVE and HOMEPATH unset) in that folder; "{home}" in an argument
// stands for it. `shell`, when given, runs first in a bash that then becomes the program (e.g. "ulimit -f 1;").
void StartCli(QProcess &process, const std::string &home, std::vector<std::string> arguments,
              const std::string &shell = "");
// The same for another program built beside it, by its name ("vt_zezezo-station").
void StartProgram(QProcess &process, const std::string &name, const std::string &home,
                  std::vector<std::string> arguments, const std::string &shell = "");
CliResult FinishCli(QProcess &process, int timeoutMs);
CliResult RunCli(const std::string &home, const std::vector<std::string> &arguments, int timeoutMs = 90000,
                 const std::string &shell = "");
CliResult RunProgram(const std::string &name, const std::string &home, const std::vector<std::string> &arguments,
                     int timeoutMs = 90000);
// RunCli, with the program's own peak resident memory in peakKiB.
CliResult RunCliMeasured(const std::string &home, const std::vector<std::string> &arguments, int timeoutMs = 90000);
