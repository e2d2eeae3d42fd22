/*
 * Keeps a process-wide list of listener pointers, which SequenceSubscription adds on construction
 * and removes on destruction, and hands each SequenceReport to the listeners in the order they
 * subscribed. PublishSequenceEvent stops at the first listener that refuses, so later listeners
 * never see that event.
 */
#include "link/sequence_events.h"

#include "app/app_state.h"

#include <algorithm>

namespace {

// Listeners live on the user-interface thread, as the sequences do.
std::vector<SequenceObserver *> &observers()
{
    static std::vector<SequenceObserver *> list;
    return list;
}

}  // namespace

SequenceSubscription::SequenceSubscription(SequenceObserver *observer) : observer_(observer)
{
    observers().push_back(observer_);
}

SequenceSubscription::~SequenceSubscription()
{
    auto &list = observers();
    // Erase-remove drops every entry equal to this pointer, so an observer subscribed twice leaves
    // the list entirely when either subscription ends.
    list.erase(std::remove(list.begin(), list.end(), observer_), list.end());
}

bool PublishSequenceEvent(const SequenceReport &report, Refusal *refusal)
{
    Refusal ignored;
    // A caller that passes no Refusal still gives listeners somewhere to write; what they write is
    // dropped.
    Refusal &out = refusal ? *refusal : ignored;
    // A copy: a listener may subscribe or leave while it is told.
    std::vector<SequenceObserver *> listeners = observers();
    for (SequenceObserver *observer : listeners)
        if (!observer->onSequenceEvent(report, out))
            return false;
    return true;
}

SequenceReport ReportFromAppState(SequenceEvent event)
{
    SequenceReport report;
    report.event = event;
    report.comPort = app.comPort;
    report.serialNumber = app.serialNumber;
    report.hwVersion = app.hwVersion;
    report.swVersion = app.swVersion;
    report.macAddress = app.macAddress;
    report.scheme = app.provScheme;
    report.provisioningSupported = app.provisioningSupported != 0;
    report.networkId = app.networkId;
    // Key-only detectors take no tag, so deviceTag stays empty for them. The event-specific fields
    // (logWritten, the YPIF results, reason) keep their defaults for the caller to set.
    if (app.provScheme != SCHEME_KEY_ONLY)
        report.deviceTag = app.deviceTag;
    report.joinKey = app.joinKey;
    return report;
}

std::string FailureWords(const SequenceReport &report)
{
    // Checked before reason, so Unconfirmed gets its own words whatever reason holds.
    if (report.event == SequenceEvent::Unconfirmed)
        return "the provisioning command went out but the detector did not confirm it";
    switch (report.reason) {
    case FailReason::NoContact:
        return "the detector did not answer";
    case FailReason::NoPrompt:
        return "the detector stopped answering before the key was sent";
    case FailReason::ResetNotDone:
        return "the reset was not confirmed";
    case FailReason::Refused:
        return "the run was refused";
    case FailReason::None:
        break;
    }
    return "the run stopped";
}
