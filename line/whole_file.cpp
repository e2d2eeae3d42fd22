#include "line/whole_file.h"
#include "line/utf8_path.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

std::string TooLarge(std::size_t limit)
{
    return "is larger than " + std::to_string(limit >> 20) + " MB";
}

}  // namespace

std::string ReadWholeFile(const std::string &path, std::size_t limit, std::string &text)
{
    const std::filesystem::path name = Utf8Path(path);
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    if (error)
        return "can not be read";
    if (std::filesystem::is_directory(status))
        return "is a folder, not a file";
    // A device or a FIFO never ends or blocks at open: only regular files are read.
    if (!std::filesystem::is_regular_file(status))
        return "is not a regular file";
    const auto size = std::filesystem::file_size(name, error);
    if (error)
        return "can not be read";
    if (size > limit)
        return TooLarge(limit);
    std::ifstream file(name, std::ios::binary);
    if (!file.is_open())
        return "can not be read";
    // istream::read turns a failing read into badbit instead of an exception; a file that grows
    // while it is read stops at the limit.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (bytes.size() > limit)
            return TooLarge(limit);
    }
    if (file.bad())
        return "can not be read";
    text = std::move(bytes);
    return {};
}
