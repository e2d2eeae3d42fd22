// One window of each program per user: two copies would each save their settings at the end, and the last
// to end would win. A lock file in the home folder names the running copy.
#pragma once

#include <QLockFile>

#include <string>

// The exit status of a copy that found another one running.
constexpr int ALREADY_RUNNING_STATUS = 3;

class OneWindowLock {
public:
    // Takes the lock of `programName` in the home folder (the working directory without one). A lock left
    // by a process that is gone is taken over.
    explicit OneWindowLock(const char *programName);
    OneWindowLock(const OneWindowLock &) = delete;
    OneWindowLock &operator=(const OneWindowLock &) = delete;

    // True when a live copy holds the lock. A lock that can not be made at all (a folder without rights)
    // stops nobody: the window then runs as it always did.
    bool anotherRunning() const { return holder_ != 0; }
    // The process ID of the running copy, 0 when none.
    qint64 holder() const { return holder_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    QLockFile file_;
    qint64 holder_ = 0;
};

// Tells the user that `title` is running already and brings the window of process `pid` to the front where
// the platform allows (one_window_posix.cpp, one_window_win.cpp).
void SayAlreadyRunning(const char *title, qint64 pid);
