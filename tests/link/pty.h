// A pseudo-terminal the test holds the master side of; the tool opens its slave like a serial port.
#pragma once

#include "tests/support/cpu_time.h"

#include <string>

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string &slavePath() const { return slavePath_; }

    void write(const std::string &bytes);
    // What the tool sent: reads until `count` bytes came or `seconds` passed, whichever is first.
    std::string read(std::size_t count, double seconds);
    // Hangs up: the slave side sees the device vanish.
    void close();

private:
    int master_ = -1;
    std::string slavePath_;
};

// A symbolic link `linkPath` to `target`, replacing what stood there.
bool MakeLink(const std::string &target, const std::string &linkPath);

