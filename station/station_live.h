// A station's ports published as the plant's live state: every state change of the engine's ports goes to
// a LivePublisher, which writes it on its own thread. Nothing here waits for the database.
#pragma once

#include "records/live_publisher.h"

#include <QObject>
#include <chrono>
#include <string>
#include <vector>

class StationEngine;
struct PortStatus;
struct SequenceReport;

// The live word of a port's state; `unconfirmed` when its last detector's key went out unconfirmed.
const char *LiveWord(const PortStatus &port, bool unconfirmed);
// A detector identified on the port waits for its tag (typed or scanned at the bench).
bool WaitsForTag(const PortStatus &port);
// Whether the port now holds a detector other than the one with `finishedMac`.
bool AnotherDetector(const PortStatus &port, const std::string &finishedMac);

class StationLive : public QObject {
    Q_OBJECT
public:
    StationLive(const StationEngine &engine, const std::string &recordsLocation,
                std::chrono::milliseconds heartbeat = LivePublisher::HEARTBEAT);

private:
    void portChanged(int index);
    void detectorFinished(int index, const SequenceReport &report);
    LivePort current(std::size_t index) const;

    const StationEngine &engine_;
    LivePublisher publisher_;
    std::vector<bool> unconfirmed_;
    // The last detector's outcome stays on its port while the port waits for the next one, as on the window.
    std::vector<LivePort> outcome_;
    // Why the port's last failed detector failed: shown with the port until another fails.
    std::vector<std::string> lastFailure_;
};
