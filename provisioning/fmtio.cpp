// The file services behind the provisioning log: append-only text files whose records
// are on disk by the time a write returns.
#include "provisioning/fmtio.h"

#include "provisioning/fmtio_platform.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr int MAX_FILES = 64;

struct OpenFile {
    int fd = -1;
    bool text = false;
};

// Handles are indexes into this table, so a stale or foreign number never reaches close().
OpenFile files[MAX_FILES];
int lastError = 0;

int Fail(int error)
{
    lastError = error;
    return -1;
}

OpenFile *Lookup(int handle)
{
    if (handle < 0 || handle >= MAX_FILES || files[handle].fd < 0)
        return nullptr;
    return &files[handle];
}

// Writes all of it, or tells why not.
bool WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        long n = FmtioWrite(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            lastError = errno;
            return false;
        }
        if (n == 0) {
            lastError = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int CVI_OpenFile(const char *path, int readWrite, int action, int fileType)
{
    // Only what the log needs: write only, append, create a missing file.
    if (!path || path[0] == '\0')
        return Fail(ENOENT);
    if (readWrite != FMTIO_WRITE_ONLY || action != FMTIO_APPEND)
        return Fail(EINVAL);
    int slot = 0;
    while (slot < MAX_FILES && files[slot].fd >= 0)
        ++slot;
    if (slot == MAX_FILES)
        return Fail(EMFILE);
    int fd;
    do {
        fd = FmtioOpenAppend(path);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(errno);
    files[slot].fd = fd;
    files[slot].text = fileType == FMTIO_TEXT;
    lastError = 0;
    return slot;
}

long CVI_WriteFile(int handle, const char *buffer, long count)
{
    OpenFile *file = Lookup(handle);
    if (!file)
        return Fail(EBADF);
    if (count < 0 || (count > 0 && !buffer))
        return Fail(EINVAL);

    // One write for the whole record: in append mode the system puts it at the end in one piece, so the
    // records of several processes sharing the log never interleave. Text mode: every LF goes out as CR LF.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count) + 16);
    for (long i = 0; i < count; ++i) {
        if (file->text && buffer[i] == '\n')
            bytes += '\r';
        bytes += buffer[i];
    }
    if (!bytes.empty() && !WriteAll(file->fd, bytes.data(), bytes.size()))
        return -1;
    // The record must survive a crash or a pulled plug right after this returns.
    if (FmtioSyncToDisk(file->fd) != 0 && errno != EINVAL)
        return Fail(errno);
    lastError = 0;
    return count;
}

int CVI_CloseFile(int handle)
{
    OpenFile *file = Lookup(handle);
    if (!file)
        return Fail(EBADF);
    int fd = file->fd;
    file->fd = -1;
    if (FmtioClose(fd) != 0 && errno != EINTR)
        return Fail(errno);
    lastError = 0;
    return 0;
}

int GetFmtIOError()
{
    return lastError;
}

const char *GetFmtIOErrorString(int errorCode)
{
    if (errorCode == 0)
        return "No error";
    return std::strerror(errorCode);
}
