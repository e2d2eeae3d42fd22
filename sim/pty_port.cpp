/*
 * Owns a pseudo-terminal pair and the symbolic link that names its slave. Open must run first: it
 * makes the master non-blocking, fills slavePath_ and holds a raw-mode slave fd of its own. Link
 * then points a name at slavePath_; Unlink and Close undo the two, in that order in the
 * destructor. Errors come back as text built from errno.
 */
#include "pty_port.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace wgdsim {

namespace {

std::string SystemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool SetCloseOnExec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

} // namespace

PtyPort::~PtyPort()
{
    Unlink();
    Close();
}

bool PtyPort::Open(std::string &error)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error = SystemError("posix_openpt");
        return false;
    }
    // An early return here or below leaves master_ open; Close or the destructor releases it.
    if (!SetCloseOnExec(master_) || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = SystemError("grantpt/unlockpt");
        return false;
    }
    const char *name = ptsname(master_);
    if (!name) {
        error = SystemError("ptsname");
        return false;
    }
    slavePath_ = name;

    // Our own slave fd keeps the line up while the tool has the port closed.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = SystemError("open " + slavePath_);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) {
        error = SystemError("tcgetattr");
        return false;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = SystemError("tcsetattr");
        return false;
    }

    int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = SystemError("fcntl O_NONBLOCK");
        return false;
    }
    return true;
}

bool PtyPort::Link(const std::string &portsDir, const std::string &linkPath, std::string &error)
{
    std::error_code ec;
    std::filesystem::create_directories(portsDir, ec);
    if (ec) {
        error = "cannot create " + portsDir + ": " + ec.message();
        return false;
    }

    struct stat st {};
    // lstat looks at the link itself, so a dangling link counts as a link and gets replaced; a
    // missing path passes too.
    if (lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = linkPath + " exists and is not a symbolic link; not replacing it";
        return false;
    }

    // Made under a name the port scan skips, then moved over any stale link in one step.
    std::string temp = portsDir + "/.wgd-sim-" + std::to_string(getpid()) + ".tmp";
    // Clears any leftover file of that name, since symlink fails when the name already exists.
    unlink(temp.c_str());
    if (symlink(slavePath_.c_str(), temp.c_str()) != 0) {
        error = SystemError("symlink " + temp);
        return false;
    }
    if (rename(temp.c_str(), linkPath.c_str()) != 0) {
        error = SystemError("rename to " + linkPath);
        unlink(temp.c_str());
        return false;
    }
    linkPath_ = linkPath;
    return true;
}

void PtyPort::Unlink()
{
    if (linkPath_.empty())
        return;
    // Another simulator may have taken the name over since; leave its link alone.
    char target[4096];
    // Reads one byte less than the buffer so the terminator always fits; a link that cannot be
    // read is left in place but forgotten.
    ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n >= 0) {
        target[n] = '\0';
        if (slavePath_ == target)
            unlink(linkPath_.c_str());
    }
    linkPath_.clear();
}

void PtyPort::Close()
{
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
    // Resetting to -1 makes a second Close, as from the destructor, do nothing.
    slave_ = -1;
    master_ = -1;
}

} // namespace wgdsim
