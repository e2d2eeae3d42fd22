// The records store listening to the sequences: when a run is approved its row (state approved, with the key)
// and its tag claim are committed before anything reaches the detector, so every refusal of the store comes
// before rfd; the row is marked reset-sent before rfd and sending before the provisioning command goes out,
// and the outcome follows.
#pragma once

#include "link/sequence_events.h"
#include "records/records_store.h"

#include <functional>
#include <memory>
#include <string>

class RecordsObserver : public SequenceObserver {
public:
    // `describePort` names the port of a report, e.g. "COM7 (/dev/pts/3)".
    RecordsObserver(std::string location, std::function<std::string(int)> describePort);
    bool onSequenceEvent(const SequenceReport &report, Refusal &refusal) override;

    // The last refusal this store gave (kind None after a run it let through).
    const Refusal &lastRefusal() const { return lastRefusal_; }
    // A state change or a reset the store could not write (the row keeps its earlier state, or the reset
    // is not recorded); empty when every write of the run succeeded.
    const std::string &lastWarning() const { return lastWarning_; }
    RecordsStore &store() { return store_; }

private:
    bool approve(const SequenceReport &report, Refusal &refusal);
    bool markResetSent(Refusal &refusal);
    bool markSending(Refusal &refusal);
    void finishRow(const char *state, const std::string &ypifFile = "", unsigned long ypifTime = 0,
                   const std::string &reason = "");
    void finishFailed(const SequenceReport &report);
    void releaseClaim();
    void recordReset(const SequenceReport &report);
    // `consequence` says what reached the detector, e.g. "Nothing was sent."
    bool refuseStore(Refusal &refusal, const char *consequence);
    bool refuseTagTaken(Refusal &refusal, const std::string &tag, int networkId, const TagHolder &holder);
    EventRow rowFrom(const SequenceReport &report, const char *state) const;

    RecordsStore store_;
    std::function<std::string(int)> describePort_;
    long long runRow_ = 0;      // the row of the run in progress
    const char *runState_ = ""; // its state as last written
    Refusal lastRefusal_;
    std::string lastWarning_;
};

// The text a tag refusal shows: the other detector and since when.
std::string TagTakenMessage(const std::string &tag, int networkId, const TagHolder &holder);
