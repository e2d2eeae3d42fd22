/*
 * Turns a detector Reply into console bytes and holds them until due. Framer keeps the echo apart
 * from the answer, which is garbage lines, then filler bytes with no line end, then the reply
 * lines with the chosen line end, then the prompt. OutputQueue starts each chunk no earlier than
 * its given time nor before the previous chunk ends, and WriteDue feeds a non-blocking fd.
 */
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace wgdsim {

Framer::Framer(const Options &options) : options_(options), random_(20231108u) {}

std::string Framer::Line(const std::string &text, bool answerLine) const
{
    switch (options_.eol) {
    case LineEnd::Cr:
        return text + "\r";
    case LineEnd::LfInside:
        if (answerLine) {
            // Example with lf-inside: "Done." has size 5, half 2, and becomes "Do\nne.\r\n"; echo
            // and garbage lines pass answerLine false and keep plain CR LF.
            std::size_t half = text.size() / 2;
            return text.substr(0, half) + "\n" + text.substr(half) + "\r\n";
        }
        return text + "\r\n";
    case LineEnd::CrLf:
        break;
    }
    return text + "\r\n";
}

std::string Framer::GarbageLine()
{
    std::uniform_int_distribution<int> length(8, 48);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string line(static_cast<std::size_t>(length(random_)), '\0');
    for (std::size_t i = 0; i < line.size(); ++i) {
        int b;
        do
            b = byte(random_);
        while (b == '\r' || b == '\n' || (i == 0 && (b == 'W' || b == 'D' || b == 0)));
        line[i] = static_cast<char>(b);
    }
    // At least one NUL in every line, never in front: the line must not pass for empty, nor
    // start like a prompt or a "Done." line.
    std::uniform_int_distribution<std::size_t> at(1, line.size() - 1);
    line[at(random_)] = '\0';
    return line;
}

Framed Framer::Frame(const Reply &reply)
{
    Framed framed;
    if (reply.echo)
        framed.echo = Line(reply.command, false);
    for (int i = 0; i < options_.garbage; ++i)
        framed.answer += Line(GarbageLine(), false);
    static constexpr char kFill[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (long i = 0; i < options_.longLine; ++i)
        framed.answer += kFill[i % (sizeof kFill - 1)];
    for (const std::string &line : reply.lines)
        framed.answer += Line(line, true);
    framed.answer += kPrompt;
    return framed;
}

void OutputQueue::Append(double earliest, const std::string &bytes)
{
    if (bytes.empty())
        return;
    double start = std::max(earliest, tail_);
    chunks_.push_back(Chunk{start, bytes});
    pending_ += bytes.size();
    // With a gap a chunk takes gap seconds per byte: 10 bytes at 0.002 s starting at 1.0 end at
    // 1.02; without one, tail stays at the chunk's start.
    tail_ = gap_ > 0.0 ? start + gap_ * static_cast<double>(bytes.size()) : start;
}

double OutputQueue::NextDue() const
{
    const Chunk &front = chunks_.front();
    return front.start + gap_ * static_cast<double>(front.sent);
}

bool OutputQueue::WriteDue(int fd, double now, bool &blocked)
{
    blocked = false;
    // Without a gap the rest of a chunk goes in one write and a short write leaves the remainder
    // for the next turn; with a gap each byte is due at start plus gap times bytes sent.
    while (!chunks_.empty() && NextDue() <= now) {
        Chunk &front = chunks_.front();
        std::size_t count = front.bytes.size() - front.sent;
        if (gap_ > 0.0)
            count = 1;
        ssize_t n = write(fd, front.bytes.data() + front.sent, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked = true;
                return true;
            }
            return false;
        }
        front.sent += static_cast<std::size_t>(n);
        pending_ -= static_cast<std::size_t>(n);
        if (front.sent == front.bytes.size())
            chunks_.pop_front();
    }
    return true;
}

} // namespace wgdsim
