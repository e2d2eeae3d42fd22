// Small helpers for the INI tests: a temporary folder, whole-file reads and writes, and an
// object read from a text or written out to its bytes through real files.
#pragma once

#include "app/inifile.h"

#include <memory>
#include <optional>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string Slurp(const std::string &path);
void Spit(const std::string &path, const std::string &bytes);

struct IniDisposer {
    void operator()(IniObject *handle) const { Ini_Dispose(handle); }
};
using IniPtr = std::unique_ptr<IniObject, IniDisposer>;

// The object read from these bytes (the read must succeed).
IniPtr ReadText(const std::string &bytes);
// The bytes the writer produces for the object.
std::string Rendered(IniText handle);
// The decoded value, or nothing when the item is absent.
std::optional<std::string> Get(IniText handle, const char *section, const char *item, std::size_t size = 1 << 16);
// Names in the file the test folder sees, sorted.
std::string ListFolder(const std::string &path);
