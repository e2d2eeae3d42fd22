// The detector's console: splits received bytes into commands and decides the answers.
// No I/O here; the caller frames, times and writes what it returns.
#pragma once

#include "options.h"

#include <cstddef>
#include <string>
#include <vector>

namespace wgdsim {

struct Reply {
    std::string command;            // as received, without its CR
    bool answered = false;          // false: nothing at all is sent for it
    bool echo = false;              // echo the command line first
    std::vector<std::string> lines; // answer lines, without line ends
    bool hangUp = false;            // close the terminal and exit instead of answering
    bool unplugged = false;         // this detector is now gone (batch mode)
    std::string provisioned;        // set after a successful provisioning: what it stored
    bool failed = false;            // took the provisioning command but stored nothing
};

class Detector {
public:
    explicit Detector(const Options &options);

    // Feeds received bytes; returns one reply per completed command, in order. Stops early
    // after a reply that hangs up.
    std::vector<Reply> Feed(const char *bytes, std::size_t count);

    // Batch mode: the next detector is plugged in. Returns false when all have been served.
    bool PlugNext();

    long index() const { return index_; }
    const std::string &serial() const { return serial_; }
    const std::string &mac() const { return mac_; }
    bool awake() const { return awake_; }
    bool unplugged() const { return unplugged_; }

    // Lines longer than this are cut; the command is then refused.
    static constexpr std::size_t kMaxCommand = 4096;

private:
    Reply Execute(const std::string &command);
    void Provision(const std::vector<std::string> &words, Reply &reply);
    bool Matches(const std::string &pattern, const std::string &command,
                 const std::vector<std::string> &words) const;

    const Options &options_;
    std::string serial_;
    std::string mac_;
    long index_ = 1;
    std::string line_;
    bool overlong_ = false;
    bool awake_;
    bool lastWasR_ = false;
    bool muted_ = false;
    bool unplugged_ = false;
    std::string stored_; // provisioning data held, empty after rfd
};

// Adds one to the trailing run of digits of `text` in base 10 or 16, keeping its width and
// letter case; a carry out of the run widens it. Text without such a run gets "1" appended.
std::string IncrementTrailing(const std::string &text, int base);

// Printable form of received bytes, for messages and notes.
std::string Printable(const std::string &bytes);

} // namespace wgdsim
