// Command line of wgd-sim.
#pragma once

#include <string>

namespace wgdsim {

enum class Scheme { Ypif, Tagged, KeyOnly, None };
enum class LineEnd { CrLf, Cr, LfInside };

struct Options {
    std::string portsDir;
    int com = -1;
    Scheme scheme = Scheme::Ypif;
    std::string serial = "WGD23110042";
    std::string hw = "C3";
    std::string mac = "0013A20041B7C9E5";
    std::string version = "WGD firmware V2.14.3 (Nov  8 2023)";
    bool echo = true;
    LineEnd eol = LineEnd::CrLf;
    bool silent = false;
    bool wakeOnRecovery = false;
    bool noDone = false;
    double delay = 0.0;
    bool byteAtATime = false;
    int garbage = 0;
    long longLine = 0;
    std::string hangupAfter;
    std::string muteAfter;
    std::string transcript;
    long count = 1;
    long failDetector = 0; // 1-based; 0: every detector stores its data
    long streamBaud = -1;  // -1: no stream; 0: as fast as the terminal takes it
    double streamSeconds = 60.0;
    long streamLines = 0;  // 0: no limit but the time
};

// Parses argv into `options`. Returns 0 to go on, 1 when --help was printed, -1 on a usage
// error (message in `error`).
int ParseOptions(int argc, char **argv, Options &options, std::string &error);

const char *UsageText();

} // namespace wgdsim
