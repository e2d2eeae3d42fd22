// The console commands sent in this session, for Up and Down in the Command field: at most 100, and a
// command sent again right after itself is kept once.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

class CommandHistory {
public:
    static constexpr std::size_t LIMIT = 100;

    // Keeps `command` as the newest (an empty one is not kept) and starts the walk again after it.
    void Add(const std::string &command);
    // One step to an older command; at the oldest it stays there. Empty when nothing was sent.
    std::string Older();
    // One step to a newer command; past the newest, the empty text of a fresh entry.
    std::string Newer();
    std::size_t Size() const { return commands_.size(); }

private:
    std::deque<std::string> commands_;
    std::size_t position_ = 0;  // index of the command shown; Size() when none is
};
