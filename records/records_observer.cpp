/*
 * Turns one detector run's sequence events into record-store writes: Approving commits a row and
 * its tag claim, Resetting and Sending move that row's state, and Provisioned, Unconfirmed or
 * Failed close it. runRow_ and runState_ carry the row id and last written state between events,
 * so a mark without an approved row is refused. Refusals return false and are kept in
 * lastRefusal_; failed writes of an outcome, a claim release or a reset only leave lastWarning_.
 */
#include "records/records_observer.h"

#include "records/record_states.h"

#include <QCoreApplication>
#include <QSysInfo>

#include "records/os_user.h"

namespace {

// Maps the report's scheme number to the stored word: 0 key-only, 1 tagged, 2 ypif; any other
// number is stored as "unknown".
const char *schemeName(int scheme)
{
    static const char *const names[] = {"key-only", "tagged", "ypif"};
    return scheme >= 0 && scheme <= 2 ? names[scheme] : "unknown";
}

}  // namespace

std::string TagTakenMessage(const std::string &tag, int networkId, const TagHolder &holder)
{
    return "Device Tag " + tag + " of network " + std::to_string(networkId) + " is already given to device " +
           holder.mac + " (" + holder.time + "). Nothing was sent.";
}

RecordsObserver::RecordsObserver(std::string location, std::function<std::string(int)> describePort)
    : store_(std::move(location)), describePort_(std::move(describePort))
{
}

// The row's first write and state time are both now; station, operator and tool version come from
// this machine, the rest from the report, with the MAC reduced to upper-case hex digits.
EventRow RecordsObserver::rowFrom(const SequenceReport &report, const char *state) const
{
    EventRow row;
    row.time = RecordsStore::NowUtc();
    row.stateTime = row.time;
    row.station = QSysInfo::machineHostName().toStdString();
    // Without a describer the port is named from its number alone, e.g. 7 becomes "COM7".
    row.port = describePort_ ? describePort_(report.comPort) : "COM" + std::to_string(report.comPort);
    row.operatorName = OsUserName();
    row.toolVersion = VT_TOOL_VERSION;
    row.serial = report.serialNumber;
    row.hwVersion = report.hwVersion;
    row.swVersion = report.swVersion;
    row.mac = RecordsStore::NormalizedMac(report.macAddress);
    row.scheme = schemeName(report.scheme);
    row.networkId = report.networkId;
    row.tag = report.deviceTag;
    row.joinKey = report.joinKey;
    row.state = state;
    row.tagReused = report.reuseTag;
    return row;
}

// The store's own error names the cause; the connection is closed so the next call opens it anew.
bool RecordsObserver::refuseStore(Refusal &refusal, const char *consequence)
{
    refusal.kind = Refusal::StoreError;
    refusal.message = "Records database error (" + store_.displayLocation() + "): " + store_.error() + " " + consequence;
    lastRefusal_ = refusal;
    store_.close();
    return false;
}

bool RecordsObserver::refuseTagTaken(Refusal &refusal, const std::string &tag, int networkId, const TagHolder &holder)
{
    refusal.kind = Refusal::TagTaken;
    refusal.otherMac = holder.mac;
    refusal.otherTime = holder.time;
    refusal.message = TagTakenMessage(tag, networkId, holder);
    lastRefusal_ = refusal;
    return false;
}

// The key and the tag claim are committed here, before rfd: whatever the store refuses, the detector is
// untouched.
bool RecordsObserver::approve(const SequenceReport &report, Refusal &refusal)
{
    // Cleared first so a refused approval leaves no run: the later marks then refuse and finishRow
    // does nothing.
    runRow_ = 0;
    runState_ = "";
    EventRow row = rowFrom(report, RecordState::APPROVED);
    TagHolder holder;
    switch (store_.commitRow(row, holder)) {
    case TagCheck::Free:
        runRow_ = row.id;
        runState_ = RecordState::APPROVED;
        return true;
    case TagCheck::Error:
        return refuseStore(refusal, "Nothing was sent.");
    // commitRow has already rolled the row back, so nothing is stored for this run.
    case TagCheck::Taken:
        break;
    }
    return refuseTagTaken(refusal, row.tag, row.networkId, holder);
}

// Written before rfd goes out: a run that stops after it (a crash too) leaves a row that says the detector
// was reset and never got the key; a write the store refuses leaves the detector untouched.
bool RecordsObserver::markResetSent(Refusal &refusal)
{
    if (runRow_ == 0) {
        refusal.kind = Refusal::StoreError;
        refusal.message = "Records database error (" + store_.displayLocation() +
                          "): the run has no approved record. Nothing was sent.";
        lastRefusal_ = refusal;
        return false;
    }
    if (!store_.updateState(runRow_, RecordState::RESET_SENT, ""))
        return refuseStore(refusal, "Nothing was sent.");
    // runState_ follows each successful write, so finishFailed and the warnings know what the row
    // last said.
    runState_ = RecordState::RESET_SENT;
    return true;
}

bool RecordsObserver::markSending(Refusal &refusal)
{
    if (runRow_ == 0) {
        // No row holds the key: it must not go out.
        refusal.kind = Refusal::StoreError;
        refusal.message = "Records database error (" + store_.displayLocation() +
                          "): the run has no approved record. The detector was reset (rfd) but not provisioned.";
        lastRefusal_ = refusal;
        return false;
    }
    if (!store_.updateState(runRow_, RecordState::SENDING, ""))
        return refuseStore(refusal, "The detector was reset (rfd) but not provisioned.");
    runState_ = RecordState::SENDING;
    return true;
}

// The export file and time are written only when given; the run ends whatever the write does, and
// a failed write leaves the row in runState_, which the warning names.
void RecordsObserver::finishRow(const char *state, const std::string &ypifFile, unsigned long ypifTime,
                                const std::string &reason)
{
    if (runRow_ == 0)
        return;
    if (!store_.updateState(runRow_, state, ypifFile, static_cast<long long>(ypifTime), reason))
        lastWarning_ = "Records database error (" + store_.displayLocation() + "): " + store_.error() +
                       " The record stays in state " + runState_ + ".";
    // Cleared even on failure, so a second outcome for the same run writes nothing.
    runRow_ = 0;
    runState_ = "";
}

// Once marked sending the detector may hold the key, and the row stays findable as unconfirmed; before that
// nothing of the key went out and the tag is free again. The row says why: this store's own refusal when it
// stopped the run, else what the sequence reports.
void RecordsObserver::finishFailed(const SequenceReport &report)
{
    if (runState_ == std::string(RecordState::SENDING)) {
        SequenceReport unconfirmed = report;
        // The report is recast as Unconfirmed before it is worded, since the row becomes
        // unconfirmed.
        unconfirmed.event = SequenceEvent::Unconfirmed;
        finishRow(RecordState::UNCONFIRMED, "", 0, FailureWords(unconfirmed));
        return;
    }
    // When the sequence stopped on a refusal and this store gave one since Approving cleared it,
    // that refusal is the recorded reason.
    std::string reason = report.reason == FailReason::Refused && lastRefusal_.kind != Refusal::None
                             ? OneSentence(lastRefusal_.message)
                             : FailureWords(report);
    // Released before finishRow, which zeroes the runRow_ the release needs.
    releaseClaim();
    finishRow(RecordState::FAILED, "", 0, reason);
}

// The key never went out: the tag is free for the next detector.
void RecordsObserver::releaseClaim()
{
    if (runRow_ != 0 && !store_.releaseClaim(runRow_))
        lastWarning_ = "Records database error (" + store_.displayLocation() + "): " + store_.error() +
                       " The tag stays given to this detector.";
}

void RecordsObserver::recordReset(const SequenceReport &report)
{
    EventRow row = rowFrom(report, RecordState::RESET);
    // A reset row carries no network, tag or key; addEvent inserts it without touching any tag
    // claim.
    row.networkId = 0;
    row.tag.clear();
    row.joinKey.clear();
    if (!store_.addEvent(row))
        lastWarning_ = "Records database error (" + store_.displayLocation() + "): " + store_.error() +
                       " The reset is not recorded.";
}

// Only the three steps up to the send can refuse; outcomes return true even when a write fails,
// leaving lastWarning_.
bool RecordsObserver::onSequenceEvent(const SequenceReport &report, Refusal &refusal)
{
    switch (report.event) {
    case SequenceEvent::Approving:
        // A new run starts with no refusal or warning left from the last one.
        lastRefusal_ = Refusal();
        lastWarning_.clear();
        return approve(report, refusal);
    case SequenceEvent::Resetting:
        return markResetSent(refusal);
    case SequenceEvent::Sending:
        return markSending(refusal);
    case SequenceEvent::Provisioned:
        finishRow(RecordState::PROVISIONED, report.ypifFile, report.ypifTime);
        return true;
    case SequenceEvent::Unconfirmed:
        finishRow(RecordState::UNCONFIRMED, "", 0, FailureWords(report));
        return true;
    case SequenceEvent::Failed:
        finishFailed(report);
        return true;
    case SequenceEvent::Reset:
        // The reset row is written apart from runRow_, which stays as it is; only the warning
        // starts fresh.
        lastWarning_.clear();
        recordReset(report);
        return true;
    case SequenceEvent::Identified:
    case SequenceEvent::Connecting:
    case SequenceEvent::Closed:
        return true;
    }
    return true;
}
