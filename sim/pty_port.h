// The pseudo-terminal the detector talks through, and its COM<n> link.
#pragma once

#include <string>

namespace wgdsim {

class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    // Opens the master (non-blocking) and one fd of the slave in raw mode. Returns false with
    // a message in `error`.
    bool Open(std::string &error);

    // Points `linkPath` at the slave, replacing a symbolic link already there (never any other
    // kind of file). Creates the folder when it is missing.
    bool Link(const std::string &portsDir, const std::string &linkPath, std::string &error);

    // Removes the link if it still points at our slave.
    void Unlink();

    // Closes master and slave: the other side sees the line hang up.
    void Close();

    int master() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

} // namespace wgdsim
