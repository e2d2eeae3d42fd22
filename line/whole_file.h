// Reading a file the user named, whole and bounded, without letting a bad name (a folder, a device, a
// FIFO, a vanished or huge file) throw, block or fill the memory.
#pragma once

#include <cstddef>
#include <string>

// Lists and logs are typed, exported or written by people and this tool: a few megabytes at most.
constexpr std::size_t LIST_FILE_LIMIT = 8u << 20;
constexpr std::size_t LOG_FILE_LIMIT = 256u << 20;

// The bytes of the regular file at `path` (UTF-8) in `text`, when it holds at most `limit` bytes.
// Returns empty on success, else why not, to follow the file's name: "can not be read",
// "is a folder, not a file", "is not a regular file", "is larger than 8 MB".
std::string ReadWholeFile(const std::string &path, std::size_t limit, std::string &text);
