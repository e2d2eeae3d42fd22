/*
 * Writes a log of received bytes to a file that Open creates or truncates. Received writes one
 * line per chunk: its time with six decimals, then each byte as two lowercase hex digits. Note
 * writes a line starting with "#". Both do nothing before a successful Open.
 */
#include "transcript.h"

#include <cerrno>
#include <cstring>

namespace wgdsim {

Transcript::~Transcript()
{
    if (file_)
        std::fclose(file_);
}

bool Transcript::Open(const std::string &path, std::string &error)
{
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Transcript::Received(double seconds, const char *bytes, std::size_t count)
{
    if (!file_)
        return;
    std::fprintf(file_, "%.6f", seconds);
    for (std::size_t i = 0; i < count; ++i)
        std::fprintf(file_, " %02x", static_cast<unsigned char>(bytes[i]));
    std::fputc('\n', file_);
    std::fflush(file_);
}

void Transcript::Note(double seconds, const std::string &text)
{
    if (!file_)
        return;
    std::fprintf(file_, "# %.6f %s\n", seconds, text.c_str());
    std::fflush(file_);
}

} // namespace wgdsim
