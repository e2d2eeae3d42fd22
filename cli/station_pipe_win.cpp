#include "cli/station_pipe.h"

#include <QMetaObject>
#include <QObject>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <string>

FILE *TakeStationOutput()
{
    int station = _dup(_fileno(stdout));
    if (station < 0)
        return nullptr;
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    FILE *out = _fdopen(station, "wb");  // the protocol's lines end in LF alone, as on every system
    if (!out)
        _close(station);
    return out;
}

// A pipe handle has no readiness to wait for in the event loop: a thread of its own blocks in ReadFile and
// hands each piece to the user-interface thread.
struct StationInput::Reader {
    QObject receiver;  // lives on the user-interface thread; queued calls to it die with it
    std::function<void(const char *, std::size_t)> onData;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::atomic<bool> stopping{false};
    HANDLE thread = nullptr;

    static DWORD WINAPI run(void *self) { return static_cast<Reader *>(self)->readAll(); }

    DWORD readAll()
    {
        while (!stopping) {
            char buffer[4096];
            DWORD n = 0;
            bool ok = input != nullptr && input != INVALID_HANDLE_VALUE &&
                      ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0;
            if (stopping)
                break;
            std::string piece(buffer, ok ? n : 0);
            auto deliver = onData;
            QMetaObject::invokeMethod(&receiver, [deliver, piece] { deliver(piece.data(), piece.size()); },
                                      Qt::QueuedConnection);
            if (!ok)
                break;
        }
        return 0;
    }
};

StationInput::StationInput(std::function<void(const char *, std::size_t)> onData) : reader_(new Reader)
{
    reader_->onData = std::move(onData);
    reader_->thread = CreateThread(nullptr, 0, &Reader::run, reader_.get(), 0, nullptr);
    if (!reader_->thread)
        reader_->onData(nullptr, 0);  // no reader means no station to hear: as if it had gone
}

StationInput::~StationInput()
{
    if (!reader_->thread)
        return;
    // The thread may be blocked in ReadFile while the station is still there: cancel that read, again until
    // the thread has seen the flag, as a cancel that comes before the read starts is lost.
    reader_->stopping = true;
    while (WaitForSingleObject(reader_->thread, 50) == WAIT_TIMEOUT)
        CancelSynchronousIo(reader_->thread);
    CloseHandle(reader_->thread);
}
