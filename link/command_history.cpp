/*
 * Keeps console commands in a deque capped at LIMIT; position_ marks where Up and Down walk.
 */
#include "link/command_history.h"

void CommandHistory::Add(const std::string &command)
{
    if (!command.empty() && (commands_.empty() || commands_.back() != command)) {
        commands_.push_back(command);
        if (commands_.size() > LIMIT)
            commands_.pop_front();
    }
    // Reset even for an empty or repeated command, so the next Older shows the newest.
    position_ = commands_.size();
}

std::string CommandHistory::Older()
{
    if (commands_.empty())
        return {};
    if (position_ > 0)
        --position_;
    return commands_[position_];
}

std::string CommandHistory::Newer()
{
    if (position_ < commands_.size())
        ++position_;
    return position_ < commands_.size() ? commands_[position_] : std::string();
}
