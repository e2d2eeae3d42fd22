/*
 * Gives the worker its station pipe: standard output is duplicated into a private stream before
 * standard error takes its place, and a Qt socket notifier on standard input reads up to 4096
 * bytes per wakeup.
 */
#include "cli/station_pipe.h"

#include <QObject>
#include <QSocketNotifier>

#include <unistd.h>
#include <utility>

FILE *TakeStationOutput()
{
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return out;
}

struct StationInput::Reader {
    QSocketNotifier notifier{STDIN_FILENO, QSocketNotifier::Read};
};

StationInput::StationInput(std::function<void(const char *, std::size_t)> onData) : reader_(new Reader)
{
    QSocketNotifier *notifier = &reader_->notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, onData = std::move(onData)] {
        char buffer[4096];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At end of input or a failed read the notifier is disabled, so the size-0 call happens
        // once.
        if (n <= 0)
            notifier->setEnabled(false);
        onData(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    });
}

StationInput::~StationInput() = default;
