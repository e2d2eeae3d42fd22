// The live state of a station's ports, written to the records database for the plant's page: one row per
// station and port, replaced as it changes, and a heartbeat while the station runs. A thread of its own with
// its own connection does the writing: publish() only notes the port's latest state and returns, so a slow
// or failing database never holds up a detector. A write that fails is tried again later with the newest
// state; states in between are dropped.
#pragma once

#include <chrono>
#include <memory>
#include <string>

// The words a port's live state is written with; the page shows them as the station window does.
namespace LiveState {
inline constexpr char WAITING[] = "waiting";
inline constexpr char IDENTIFYING[] = "identifying";
inline constexpr char SCAN_TAG[] = "scan a tag";
inline constexpr char PROVISIONING[] = "provisioning";
inline constexpr char DONE[] = "done";
inline constexpr char UNCONFIRMED[] = "unconfirmed";
inline constexpr char FAILED[] = "failed";
inline constexpr char NOT_PRESENT[] = "not present";
}  // namespace LiveState

struct LivePort {
    std::string port;    // "COM11"
    std::string state;   // one of LiveState
    std::string tag;
    std::string serial;
    std::string mac;
    std::string reason;  // why the port's last failed detector failed, in words
    std::string since;   // UTC, ISO 8601, when the state began; now when empty
};

class LivePublisher {
public:
    static constexpr std::chrono::milliseconds HEARTBEAT{10000};

    // `location` as RecordsStore takes it; `station` the name the station shows (its host name).
    LivePublisher(std::string location, std::string station, std::chrono::milliseconds heartbeat = HEARTBEAT);
    // Says the station stopped cleanly, waiting a short while at most for the database.
    ~LivePublisher();
    LivePublisher(const LivePublisher &) = delete;
    LivePublisher &operator=(const LivePublisher &) = delete;

    // Notes the port's state; returns at once.
    void publish(const LivePort &port);
    // Writes the clean stop of every port, waiting at most `wait`; the destructor does the same.
    void stop(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The station's name for the live state: the host's name.
std::string LiveStationName();
// False when the environment's VT_ZEZEZO_LIVE is "off": the benchmarks measure a batch without the live state
// against one with it. Nothing else turns publishing off.
bool LivePublishingWanted();
