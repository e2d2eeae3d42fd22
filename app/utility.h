// Utility services: folders, file rename and delete, date and time texts, upper-casing.
#pragma once

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

int SetDir(const char *path);
int MakeDir(const char *path);
// 0 on success, RENAME_TARGET_EXISTS when `newName` exists already, another negative status otherwise.
int RenameFile(const char *existingName, const char *newName);
int CVI_DeleteFile(const char *path);
void StringUpperCase(char *text);

constexpr int RENAME_TARGET_EXISTS = -9;
constexpr int UTIL_FILE_NOT_FOUND = -1;
constexpr int UTIL_ACCESS_DENIED = -6;
constexpr int UTIL_GENERAL_IO_ERROR = -3;

// The status of these services for a C library errno value.
int UtilityStatusFromErrno(int error);

struct ClockText {
    char text[16];
    const char *c_str() const { return text; }
};
// "MM-DD-YYYY" and "HH:MM:SS" of the local time now.
ClockText DateStr();
ClockText TimeStr();
