// The one-port tool (the bench window, and the command line's provision on one port) as a station of the
// plant's page: it follows the port from the sequence's events and hands each state to a LivePublisher,
// which writes it on its own thread. Nothing here waits for the database.
#pragma once

#include "link/sequence_events.h"
#include "records/live_publisher.h"

#include <chrono>
#include <string>

class BenchLive : public SequenceObserver {
public:
    // `waitsForTag`: an identified detector waits for the technician's tag (the window); otherwise the run
    // follows at once (the command line). `comPort` is the port chosen at start, 0 for none.
    BenchLive(const std::string &recordsLocation, bool waitsForTag, int comPort,
              std::chrono::milliseconds heartbeat = LivePublisher::HEARTBEAT);
    bool onSequenceEvent(const SequenceReport &report, Refusal &refusal) override;
    // The port's state as last handed to the publisher (the database may not have it yet).
    const LivePort &shown() const { return shown_; }

private:
    void connecting(const SequenceReport &report);
    void identified(const SequenceReport &report);
    void finished(const SequenceReport &report);
    void closed(const SequenceReport &report);
    // The port's state with the detector of `report`.
    LivePort state(const SequenceReport &report, const char *word) const;
    void show(const LivePort &port);

    LivePublisher publisher_;
    bool waitsForTag_;
    bool approved_ = false;  // the run in hand passed every listener: its end is the detector's outcome
    // The last detector's outcome stays on the port until another detector is identified there, as on the
    // station window; empty `state` when none is held.
    LivePort outcome_;
    std::string lastFailure_;
    LivePort shown_;
};
