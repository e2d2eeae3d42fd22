// Record of every byte received, with time stamps, flushed line by line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace wgdsim {

class Transcript {
public:
    Transcript() = default;
    ~Transcript();
    Transcript(const Transcript &) = delete;
    Transcript &operator=(const Transcript &) = delete;

    bool Open(const std::string &path, std::string &error);

    // "<seconds> <hex bytes>": one line per read chunk.
    void Received(double seconds, const char *bytes, std::size_t count);
    // "# <seconds> <text>": what the detector made of it.
    void Note(double seconds, const std::string &text);

private:
    std::FILE *file_ = nullptr;
};

} // namespace wgdsim
