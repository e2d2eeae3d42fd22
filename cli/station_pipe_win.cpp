#include "cli/station_pipe.h"

#include <QMetaObject>
#include <QObject>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <mutex>
#include <string>

FILE *TakeStationOutput()
{
    int station = _dup(_fileno(stdout));
    if (station < 0)
        return nullptr;
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    // The protocol's lines end in LF alone, as on every system: the copy inherits standard output's text
    // mode, which would put a CR before each LF, and the stream's "b" does not undo it.
    _setmode(station, _O_BINARY);
    FILE *out = _fdopen(station, "wb");
    if (!out)
        _close(station);
    return out;
}

namespace {

// What the reading thread shares with its owner. The thread may stay blocked in ReadFile after the owner is
// gone (a pending read can not always be cancelled), so it keeps this alive itself and only hands pieces
// over while the receiver is still there.
struct Shared {
    std::mutex lock;
    QObject *receiver = nullptr;  // on the user-interface thread; queued calls to it die with it
    std::function<void(const char *, std::size_t)> onData;
    std::atomic<bool> stopping{false};
};

DWORD WINAPI ReadInput(void *parameter)
{
    auto *held = static_cast<std::shared_ptr<Shared> *>(parameter);
    std::shared_ptr<Shared> shared = *held;
    delete held;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (!shared->stopping) {
        char buffer[4096];
        DWORD n = 0;
        bool ok = input != nullptr && input != INVALID_HANDLE_VALUE &&
                  ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0;
        std::lock_guard<std::mutex> guard(shared->lock);
        if (!shared->receiver)
            break;
        std::string piece(buffer, ok ? n : 0);
        auto deliver = shared->onData;
        QMetaObject::invokeMethod(shared->receiver, [deliver, piece] { deliver(piece.data(), piece.size()); },
                                  Qt::QueuedConnection);
        if (!ok)
            break;
    }
    return 0;
}

}  // namespace

// A pipe handle has no readiness to wait for in the event loop: a thread of its own blocks in ReadFile and
// hands each piece to the user-interface thread.
struct StationInput::Reader {
    QObject receiver;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    HANDLE thread = nullptr;
};

StationInput::StationInput(std::function<void(const char *, std::size_t)> onData) : reader_(new Reader)
{
    reader_->shared->receiver = &reader_->receiver;
    reader_->shared->onData = std::move(onData);
    auto *held = new std::shared_ptr<Shared>(reader_->shared);
    reader_->thread = CreateThread(nullptr, 0, ReadInput, held, 0, nullptr);
    if (!reader_->thread) {
        delete held;
        reader_->shared->onData(nullptr, 0);  // no reader means no station to hear: as if it had gone
    }
}

StationInput::~StationInput()
{
    {
        std::lock_guard<std::mutex> guard(reader_->shared->lock);
        reader_->shared->receiver = nullptr;
        reader_->shared->stopping = true;
    }
    if (!reader_->thread)
        return;
    // A read still pending is cancelled where the system can; where it cannot, the thread is left blocked
    // and ends with the process, touching nothing of ours.
    for (int attempt = 0; attempt < 10 && WaitForSingleObject(reader_->thread, 20) == WAIT_TIMEOUT; ++attempt)
        CancelSynchronousIo(reader_->thread);
    CloseHandle(reader_->thread);
}
