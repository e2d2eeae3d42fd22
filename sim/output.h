// Turning replies into console bytes, and sending them at their time.
#pragma once

#include "detector.h"
#include "options.h"

#include <deque>
#include <random>
#include <string>

namespace wgdsim {

inline constexpr char kPrompt[] = "WGD> ";

struct Framed {
    std::string echo;
    std::string answer;
};

class Framer {
public:
    explicit Framer(const Options &options);
    Framed Frame(const Reply &reply);
    // One line with the line end chosen; answer lines take an LF inside with lf-inside.
    std::string Line(const std::string &text, bool answerLine) const;

private:
    std::string GarbageLine();

    const Options &options_;
    std::mt19937 random_; // fixed seed: a run can be repeated byte for byte
};

// Bytes waiting for their time. Byte-at-a-time output is one write per byte, `gap` apart.
class OutputQueue {
public:
    explicit OutputQueue(double gap) : gap_(gap) {}

    // Queues `bytes` to start no earlier than `earliest` and after everything queued before.
    void Append(double earliest, const std::string &bytes);

    // When the last queued byte goes out (or went out).
    double tail() const { return tail_; }
    bool empty() const { return chunks_.empty(); }
    // Bytes queued and not written yet.
    std::size_t pending() const { return pending_; }
    // Time the next byte is due; only valid when not empty.
    double NextDue() const;

    // Writes what is due at `now`. Returns false on a write error other than a full buffer;
    // `blocked` tells that the terminal took no more for now.
    bool WriteDue(int fd, double now, bool &blocked);

private:
    struct Chunk {
        double start;
        std::string bytes;
        std::size_t sent = 0;
    };
    std::deque<Chunk> chunks_;
    double gap_;
    double tail_ = 0.0;
    std::size_t pending_ = 0;
};

} // namespace wgdsim
