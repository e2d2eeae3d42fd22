/*
 * Helpers that pass the INI reader and writer through real files in a throwaway folder. ReadText
 * writes the given bytes to a file and reads it into a new object, and Rendered writes an object
 * out and returns that file's bytes. Get reads one value into a buffer prefilled with 'Z'. Each
 * helper makes its own TempDir, so its folder and files are gone when the helper returns, and
 * every failure it checks is thrown as std::runtime_error.
 */
#include "tests/app/ini_test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>
#include <vector>

TempDir::TempDir()
{
    // mkdtemp fills in the trailing XXXXXX in place, so the array must be writable, and path_
    // takes the filled-in name after the call.
    char pattern[] = "/tmp/vt_ini_test_XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Owner permissions are added back before removal so that a folder whose permissions were
    // narrowed can still be emptied; errors go to the ignored code because a destructor must not
    // throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spit(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

IniPtr ReadText(const std::string &bytes)
{
    TempDir dir;
    Spit(dir.file("in.ini"), bytes);
    IniPtr ini(Ini_New(0));
    int status = Ini_ReadFromFile(ini.get(), dir.file("in.ini").c_str());
    if (status != 0)
        throw std::runtime_error("read failed: " + std::to_string(status));
    return ini;
}

std::string Rendered(IniText handle)
{
    TempDir dir;
    int status = Ini_WriteToFile(handle, dir.file("out.ini").c_str());
    if (status != 0)
        throw std::runtime_error("write failed: " + std::to_string(status));
    return Slurp(dir.file("out.ini"));
}

std::optional<std::string> Get(IniText handle, const char *section, const char *item, std::size_t size)
{
    // The 'Z' fill shows whether the getter wrote anything: even for a missing item it must leave
    // an empty string, which is checked below.
    std::vector<char> buffer(size, 'Z');
    int status = Ini_GetStringIntoBuffer(handle, section, item, buffer.data(), buffer.size());
    if (status < 0)
        throw std::runtime_error("get failed: " + std::to_string(status));
    // A zero status is taken as an absent item and a positive one as found, whose value is read up
    // to its terminator.
    if (status == 0) {
        if (buffer[0] != '\0')
            throw std::runtime_error("buffer not emptied for a missing item");
        return std::nullopt;
    }
    return std::string(buffer.data());
}

std::string ListFolder(const std::string &path)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &n : names)
        out += n + "\n";
    return out;
}
