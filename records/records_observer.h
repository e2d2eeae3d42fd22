// The records store listening to the sequences: a tag held by another detector is refused before anything
// is sent, the key is committed before the provisioning command goes out, and the outcome follows.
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
    // A state change after the command went out that could not be written: the row stays `sending`.
    const std::string &lastWarning() const { return lastWarning_; }
    RecordsStore &store() { return store_; }

private:
    bool approve(const SequenceReport &report, Refusal &refusal);
    bool commitSending(const SequenceReport &report, Refusal &refusal);
    void finishRow(const char *state, const std::string &ypifFile);
    void recordReset(const SequenceReport &report);
    bool refuseStore(Refusal &refusal);
    bool refuseTagTaken(Refusal &refusal, const std::string &tag, int networkId, const TagHolder &holder);
    EventRow rowFrom(const SequenceReport &report, const char *state) const;

    RecordsStore store_;
    std::function<std::string(int)> describePort_;
    long long sendingRow_ = 0;
    Refusal lastRefusal_;
    std::string lastWarning_;
};

// The text a tag refusal shows: the other detector and since when.
std::string TagTakenMessage(const std::string &tag, int networkId, const TagHolder &holder);
