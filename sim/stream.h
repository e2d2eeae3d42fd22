// Console lines the detector logs on its own once it has shown its first prompt: numbered
// gas readings, paced as if sent over a line of the given baud rate (10 bits per byte), or as
// fast as the terminal takes them. The stream ends after its time or its number of lines, with
// "End of stream: <n> lines" and a prompt.
#pragma once

#include <string>

namespace wgdsim {

class Stream {
public:
    // baud 0: as fast as the terminal takes the bytes; baud < 0: no stream at all. maxLines 0: no
    // limit but the time.
    Stream(long baud, double seconds, long maxLines) : baud_(baud), seconds_(seconds), maxLines_(maxLines) {}

    bool enabled() const { return baud_ >= 0; }
    bool started() const { return started_; }
    bool running() const { return started_ && !ended_; }
    bool paced() const { return baud_ > 0; }

    void Start(double at);
    double end() const { return start_ + seconds_; }
    // When the next line is due to start on the wire (paced streams).
    double NextDue() const;
    // True when no further line is to be sent at `now` (time up or every line sent): the end line
    // comes next.
    bool Over(double now) const;

    // The text of the next reading (no line end).
    std::string NextLine();
    // Counts the framed bytes of a line for the pacing.
    void Sent(std::size_t bytes) { bytesSent_ += static_cast<double>(bytes); }
    // The closing line; the stream is over after it.
    std::string EndLine();

    long lines() const { return lines_; }

private:
    long baud_;
    double seconds_;
    long maxLines_;
    double start_ = 0.0;
    bool started_ = false;
    bool ended_ = false;
    long lines_ = 0;
    double bytesSent_ = 0.0;
};

} // namespace wgdsim
