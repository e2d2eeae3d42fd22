// What a command sequence did, told to whoever listens: the records store, the command line and the
// station learn outcomes from these events, never from the texts the panel shows.
#pragma once

#include <string>
#include <vector>

enum class SequenceEvent {
    Identified,   // identification ended with the detector's identity read (scheme may be unsupported)
    Approving,    // a provisioning run passed its checks; nothing has been sent yet (not even rfd): a listener
                  // that keeps keys must have made the key durable when it lets the run go on
    Resetting,    // the run is approved and rfd is about to go out: a listener may still stop it
    Sending,      // the detector was reset (rfd) and the provisioning command is about to go out
    Provisioned,  // the detector answered "Done." and its prompt
    Unconfirmed,  // the command went out but "Done." or the prompt did not come: the detector may hold the key
    Failed,       // the sequence stopped; `reason` says why
    Reset,        // a factory reset answered "Done."
    Connecting,   // the port is open and identification begins (`comPort` only: nothing is known yet)
    Closed,       // the port is closed: Close, the detector gone, or the end of a run
};

enum class FailReason {
    None,
    NoContact,        // identification found no prompt
    NoPrompt,         // the detector stopped answering before anything of the key was sent
    ResetNotDone,     // the reset got no "Done."
    Refused,          // a listener refused the run before anything was sent
};

// The detector and the run as the sequence knows them at the moment of the event.
struct SequenceReport {
    SequenceEvent event = SequenceEvent::Failed;
    int comPort = 0;
    std::string serialNumber;
    std::string hwVersion;
    std::string swVersion;
    std::string macAddress;
    int scheme = 0;
    bool provisioningSupported = false;
    int networkId = 0;
    std::string deviceTag;   // empty for key-only detectors, which take no tag
    std::string joinKey;     // as sent
    bool reuseTag = false;   // the technician agreed to give a tag that another detector holds
    bool logWritten = false; // Provisioned and Reset: the log record is on disk (or logging is off)
    int ypifResult = 0;      // Provisioned, YPIF detectors: 0 or the export's error number
    std::string ypifFile;    // Provisioned, YPIF detectors: the file made
    unsigned long ypifTime = 0;  // Provisioned, YPIF detectors: the time written into the file's record
    FailReason reason = FailReason::None;
};

// Why a listener refused an Approving or Sending event.
struct Refusal {
    enum Kind { None, TagTaken, StoreError } kind = None;
    std::string message;     // one line for the technician
    std::string otherMac;    // TagTaken: the detector that holds the tag, and since when
    std::string otherTime;
};

class SequenceObserver {
public:
    virtual ~SequenceObserver() = default;
    // Returns false to refuse an Approving or Sending event, filling `refusal`; the return is ignored
    // for the other events.
    virtual bool onSequenceEvent(const SequenceReport &report, Refusal &refusal) = 0;
};

// Listeners subscribed for the lifetime of this object, in the order they subscribed.
class SequenceSubscription {
public:
    explicit SequenceSubscription(SequenceObserver *observer);
    ~SequenceSubscription();
    SequenceSubscription(const SequenceSubscription &) = delete;
    SequenceSubscription &operator=(const SequenceSubscription &) = delete;

private:
    SequenceObserver *observer_;
};

// Tells every listener; stops at the first refusal and returns false with it.
bool PublishSequenceEvent(const SequenceReport &report, Refusal *refusal = nullptr);

// Why a run ended without a confirmed key, in words, from the event that ended it (Unconfirmed or Failed): what
// a failed records row, the command line and the station say.
std::string FailureWords(const SequenceReport &report);

// A report of `event` filled from the process's state: identity, scheme and the run's values.
SequenceReport ReportFromAppState(SequenceEvent event);
