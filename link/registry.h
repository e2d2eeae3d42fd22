// The registry operations the port list is read through (link/registry_win.cpp on Windows).
// Where there is no registry (link/registry.cpp) the same key is served from the "ports" folder of the
// home folder and the serial devices the system reports.
#pragma once

#include <cstddef>

// NOLINTNEXTLINE(bugprone-narrowing-conversions): the registry's own handle number; C++20 defines the wrap.
constexpr int REGKEY_HKLM = 0x80000002;
constexpr const char SERIALCOMM_KEY[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

constexpr int REG_ERROR_NOT_FOUND = -2;
constexpr int REG_ERROR_MORE_DATA = -234;
constexpr int REG_ERROR_NO_MORE_ITEMS = -259;

#ifndef REG_SZ  // <windows.h> has its own
constexpr unsigned REG_SZ = 1;
#endif

// Any output pointer may be null when the caller does not want that value.
int RegQueryInfoOnKey(int rootKey, const char *subkeyName, unsigned *numSubkeys, unsigned *numValues,
                      unsigned *maxSubkeyNameLength, unsigned *maxValueNameLength, unsigned *maxValueLength);
// The data of value `index` (a NUL-terminated text) into valueBuffer of *valueSize bytes; *valueSize
// becomes the bytes stored, or the bytes needed when they do not fit (REG_ERROR_MORE_DATA).
int RegEnumerateValue(int rootKey, const char *subkeyName, int index, char *valueName, unsigned *valueNameLength,
                      unsigned char *valueBuffer, unsigned *valueSize, unsigned *valueType);
