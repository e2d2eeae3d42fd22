// The INI facility: an in-memory settings object read from and written to a text file in the
// tool's INI dialect. Plain C++ with POSIX files; no Qt.
//
// Results: 0 or a non-negative value for success, a negative status for failure.
// Section and item names are compared without regard to ASCII letter case; when a name occurs
// twice, the first occurrence is the one found. Values are kept in the escaped form that
// stands in the file and are decoded only by Ini_GetStringIntoBuffer.
#pragma once

#include <cstddef>

#include "app/app_state.h"  // IniText

constexpr int INI_ERR_OUT_OF_MEMORY = -12;
constexpr int INI_ERR_FILE_NOT_FOUND = -94;
constexpr int INI_ERR_OPEN_READ = -5001;   // "Could Not Open File For Reading"
constexpr int INI_ERR_READ = -5002;        // "Error Reading From File"
constexpr int INI_ERR_OPEN_WRITE = -5003;  // "Could Not Open File For Writing"
constexpr int INI_ERR_WRITE = -5004;       // "Error Writing To File"
constexpr int INI_ERR_BAD_ARGUMENT = -5010;
constexpr int INI_ERR_INVALID_INTEGER = -5021;  // "Invalid Integer Number"

constexpr std::size_t INI_MAX_NAME = 255;            // longer section or item names drop their line
constexpr std::size_t INI_MAX_LINE = 1024;           // longer lines are cut
constexpr std::size_t INI_MAX_PIECE = 80;            // escaped characters per written line
constexpr long long INI_MAX_FILE_SIZE = 16LL << 20;  // larger files are not read

// A new, empty object, or null when none can be made. The object never sorts; the argument
// only keeps the call's usual shape.
IniText Ini_New(int automaticSorting);
void Ini_Dispose(IniText handle);

// Appends the file's sections to the object. 0; INI_ERR_FILE_NOT_FOUND when the path does not
// exist; INI_ERR_OPEN_READ when it cannot be opened or is no regular file; INI_ERR_READ on a
// read error or a file over INI_MAX_FILE_SIZE; INI_ERR_OUT_OF_MEMORY.
int Ini_ReadFromFile(IniText handle, const char *path);

// Replaces the file with the whole object in one atomic rename. A file that is read-only (no
// owner write bit, or refused by access()) is left alone. A rewrite keeps the owner's bits of the
// file's mode and drops every other; a new file is made 0600. 0, or INI_ERR_OPEN_WRITE / INI_ERR_WRITE / INI_ERR_OUT_OF_MEMORY with
// the old file as it was.
int Ini_WriteToFile(IniText handle, const char *path);

// 1 when the section holds an item of that name, else 0.
int Ini_ItemExists(IniText handle, const char *section, const char *item);

// 1 and *value set when the item holds a valid 32-bit integer; 0 when there is no such item;
// INI_ERR_INVALID_INTEGER otherwise. *value changes only on success.
int Ini_GetInt(IniText handle, const char *section, const char *item, int *value);

// Empties the buffer, then copies the item's decoded value, cut to size-1 bytes. 1 when the
// item was found, 0 when not (buffer left empty), INI_ERR_BAD_ARGUMENT for no buffer.
int Ini_GetStringIntoBuffer(IniText handle, const char *section, const char *item, char *buffer,
                            std::size_t size);

// Sets the item (the decimal text unquoted, or the escaped text quoted). Every item of that
// name is removed and the new one takes the place of the first; otherwise it is appended, and
// a missing section is appended to the object. 0, INI_ERR_BAD_ARGUMENT for a name that would
// not read back as itself, INI_ERR_OUT_OF_MEMORY.
int Ini_PutInt(IniText handle, const char *section, const char *item, int value);
int Ini_PutString(IniText handle, const char *section, const char *item, const char *text);

// Walking the object. Indexes count from 1. The name functions copy the name, cut to size-1
// bytes, and return 1, or 0 when there is no such section or item.
int Ini_NumberOfSections(IniText handle);
int Ini_NthSectionName(IniText handle, int index, char *buffer, std::size_t size);
int Ini_NumberOfItems(IniText handle, const char *section);
int Ini_NthItemName(IniText handle, const char *section, int index, char *buffer, std::size_t size);
