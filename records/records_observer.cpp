#include "records/records_observer.h"

#include <QCoreApplication>
#include <QSysInfo>

#include "records/os_user.h"

namespace {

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

EventRow RecordsObserver::rowFrom(const SequenceReport &report, const char *state) const
{
    EventRow row;
    row.time = RecordsStore::NowUtc();
    row.stateTime = row.time;
    row.station = QSysInfo::machineHostName().toStdString();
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

bool RecordsObserver::refuseStore(Refusal &refusal)
{
    refusal.kind = Refusal::StoreError;
    refusal.message = "Records database error (" + store_.displayLocation() + "): " + store_.error() +
                      " Nothing was sent.";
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

bool RecordsObserver::approve(const SequenceReport &report, Refusal &refusal)
{
    if (!store_.open())
        return refuseStore(refusal);
    if (report.deviceTag.empty() || report.reuseTag)
        return true;
    TagHolder holder;
    switch (store_.checkTag(report.networkId, report.deviceTag, report.macAddress, holder)) {
    case TagCheck::Free:
        return true;
    case TagCheck::Error:
        return refuseStore(refusal);
    case TagCheck::Taken:
        break;
    }
    return refuseTagTaken(refusal, report.deviceTag, report.networkId, holder);
}

bool RecordsObserver::commitSending(const SequenceReport &report, Refusal &refusal)
{
    EventRow row = rowFrom(report, "sending");
    TagHolder holder;
    switch (store_.commitSending(row, holder)) {
    case TagCheck::Free:
        sendingRow_ = row.id;
        return true;
    case TagCheck::Error:
        return refuseStore(refusal);
    case TagCheck::Taken:
        break;
    }
    // Another station claimed the tag between the question and now.
    return refuseTagTaken(refusal, row.tag, row.networkId, holder);
}

void RecordsObserver::finishRow(const char *state, const std::string &ypifFile)
{
    if (sendingRow_ == 0)
        return;
    if (!store_.updateState(sendingRow_, state, ypifFile))
        lastWarning_ = "Records database error (" + store_.displayLocation() + "): " + store_.error() +
                       " The record stays in state sending.";
    sendingRow_ = 0;
}

void RecordsObserver::recordReset(const SequenceReport &report)
{
    EventRow row = rowFrom(report, "reset");
    row.networkId = 0;
    row.tag.clear();
    row.joinKey.clear();
    if (!store_.addEvent(row))
        lastWarning_ = "Records database error (" + store_.displayLocation() + "): " + store_.error() +
                       " The reset is not recorded.";
}

bool RecordsObserver::onSequenceEvent(const SequenceReport &report, Refusal &refusal)
{
    switch (report.event) {
    case SequenceEvent::Approving:
        lastRefusal_ = Refusal();
        lastWarning_.clear();
        return approve(report, refusal);
    case SequenceEvent::Sending:
        return commitSending(report, refusal);
    case SequenceEvent::Provisioned:
        finishRow("provisioned", report.ypifFile);
        return true;
    case SequenceEvent::Unconfirmed:
    case SequenceEvent::Failed:
        // After the row was written the detector may hold the key: it stays findable.
        finishRow("unconfirmed", "");
        return true;
    case SequenceEvent::Reset:
        lastWarning_.clear();
        recordReset(report);
        return true;
    case SequenceEvent::Identified:
        return true;
    }
    return true;
}
