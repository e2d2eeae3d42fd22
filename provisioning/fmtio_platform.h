// The file descriptor calls behind the log's file services (fmtio_posix.cpp, fmtio_win.cpp).
// Each returns what the C library call does, with errno set on failure.
#pragma once

#include <cstddef>

// Opens `path` write only, appending, owner-only (created so, or made so), not inherited by children.
int FmtioOpenAppend(const char *path);
long FmtioWrite(int fd, const char *data, std::size_t size);
int FmtioSyncToDisk(int fd);
int FmtioClose(int fd);
