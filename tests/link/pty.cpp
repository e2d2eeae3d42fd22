/*
 * Implements the test's pseudo-terminal: the constructor opens and unlocks a master and records
 * the slave path, or leaves the master at -1 on any failure. write and read loop over the
 * non-blocking master with poll. MakeLink replaces whatever stands at a path with a symbolic link.
 */
#include "tests/link/pty.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

Pty::Pty()
{
    // O_NOCTTY keeps the master from becoming the test's controlling terminal. O_NONBLOCK is why
    // write and read below wait in poll instead of blocking.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0)
        return;
    // The slave cannot be opened before grantpt and unlockpt succeed. On failure the master is
    // closed, so ok() is false and slavePath stays empty.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        close();
        return;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        close();
        return;
    }
    slavePath_ = name;
}

Pty::~Pty()
{
    close();
}

void Pty::write(const std::string &bytes)
{
    std::size_t done = 0;
    // Partial writes are resumed from done. On EAGAIN, EINTR or a zero return, the loop waits up
    // to 100 ms for room. Any other error ends the write silently.
    while (master_ >= 0 && done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else {
            pollfd fd{master_, POLLOUT, 0};
            poll(&fd, 1, 100);
        }
    }
}

std::string Pty::read(std::size_t count, double seconds)
{
    std::string bytes;
    // A fixed deadline: every poll gets only the milliseconds still left, so the total wait stays
    // near seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (master_ >= 0 && bytes.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{master_, POLLIN, 0};
        // On a timeout or an interrupted poll the loop goes on, and the left check above ends it.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return bytes;
}

void Pty::close()
{
    if (master_ >= 0)
        ::close(master_);
    // Set to -1 on every call, so closing twice is harmless and ok() turns false.
    master_ = -1;
}

bool MakeLink(const std::string &target, const std::string &linkPath)
{
    // symlink fails if linkPath exists, so whatever stands there is removed first; an unlink
    // failing because nothing was there is ignored.
    unlink(linkPath.c_str());
    return symlink(target.c_str(), linkPath.c_str()) == 0;
}
