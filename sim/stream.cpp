#include "stream.h"

#include <cstdio>

namespace wgdsim {

void Stream::Start(double at)
{
    start_ = at;
    started_ = true;
}

double Stream::NextDue() const
{
    return paced() ? start_ + bytesSent_ * 10.0 / static_cast<double>(baud_) : start_;
}

bool Stream::Over(double now) const
{
    if (maxLines_ > 0 && lines_ >= maxLines_)
        return true;
    // A paced stream sends exactly the lines that start within its time, however late we run.
    return paced() ? NextDue() >= end() : now >= end();
}

std::string Stream::NextLine()
{
    ++lines_;
    // Readings move a little so that lines differ beyond their number; up to line 9999999 all have one length.
    const long n = lines_;
    char text[96];
    std::snprintf(text, sizeof text, "#%07ld CH4 %d.%02d %%LEL  O2 20.%d %%vol  H2S %d ppm  CO %02d ppm", n,
                  static_cast<int>(n % 3), static_cast<int>(n % 100), static_cast<int>(n % 10),
                  static_cast<int>(n % 5), static_cast<int>(n % 37));
    return text;
}

std::string Stream::EndLine()
{
    ended_ = true;
    return "End of stream: " + std::to_string(lines_) + " lines";
}

} // namespace wgdsim
