// Formatting and I/O file services used for the provisioning log.
#pragma once

constexpr int FMTIO_WRITE_ONLY = 2;
constexpr int FMTIO_APPEND = 1;
constexpr int FMTIO_TEXT = 1;

// Returns a handle (>= 0) or a negative status; GetFmtIOError() then tells why.
int CVI_OpenFile(const char *path, int readWrite, int action, int fileType);
// Text mode stores each line feed as CR LF. The bytes are on disk when it returns.
// Returns the number of bytes given, or a negative status.
long CVI_WriteFile(int handle, const char *buffer, long count);
int CVI_CloseFile(int handle);
int GetFmtIOError();
const char *GetFmtIOErrorString(int errorCode);
