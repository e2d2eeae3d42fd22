// The worker's ends of the pipes the station starts it with.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>

// A stream on the process's original standard output, kept for the station alone; from here on, what the
// tool prints to standard output goes to standard error. Null when it cannot be had.
FILE *TakeStationOutput();

// Hands what arrives on standard input to `onData` on the user-interface thread, as it arrives; a call
// with `size` 0 says the input ended (the station closed its end, or is gone), and no call follows it.
class StationInput {
public:
    explicit StationInput(std::function<void(const char *data, std::size_t size)> onData);
    ~StationInput();
    StationInput(const StationInput &) = delete;
    StationInput &operator=(const StationInput &) = delete;

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};
