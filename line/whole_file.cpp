#include "line/whole_file.h"

#include <fstream>

bool ReadWholeFile(const std::string &path, std::string &text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    // istream::read turns a failing read (a folder opens like a file) into badbit instead of an exception.
    std::string bytes;
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (file.bad())
        return false;
    text = std::move(bytes);
    return true;
}
