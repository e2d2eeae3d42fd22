#include "station/bench_live.h"

#include "app/app_state.h"
#include "link/identity_parse.h"
#include "station/station_engine.h"

namespace {

constexpr char UNSUPPORTED[] = "provisioning is not supported by this detector's firmware";

std::string PortName(int comPort)
{
    return "COM" + std::to_string(comPort);
}

}  // namespace

BenchLive::BenchLive(const std::string &recordsLocation, bool waitsForTag, int comPort,
                     std::chrono::milliseconds heartbeat)
    : publisher_(recordsLocation, LiveStationName(), heartbeat), waitsForTag_(waitsForTag)
{
    if (comPort > 0) {
        LivePort port;
        port.port = PortName(comPort);
        port.state = LiveState::WAITING;
        show(port);
    }
}

bool BenchLive::onSequenceEvent(const SequenceReport &report, Refusal &)
{
    switch (report.event) {
    case SequenceEvent::Connecting:
        connecting(report);
        break;
    case SequenceEvent::Identified:
        identified(report);
        break;
    case SequenceEvent::Approving:
        // Heard only when every listener before this one let the run go: the key is about to go out.
        approved_ = true;
        outcome_ = LivePort();
        show(state(report, LiveState::PROVISIONING));
        break;
    case SequenceEvent::Provisioned:
    case SequenceEvent::Unconfirmed:
    case SequenceEvent::Failed:
        finished(report);
        break;
    case SequenceEvent::Closed:
        closed(report);
        break;
    case SequenceEvent::Resetting:
    case SequenceEvent::Sending:
    case SequenceEvent::Reset:
        break;
    }
    return true;
}

// A detector finished here and still attached is looked at again: its outcome stays until another comes.
void BenchLive::connecting(const SequenceReport &report)
{
    approved_ = false;
    if (outcome_.state.empty())
        show(state(report, LiveState::IDENTIFYING));
}

void BenchLive::identified(const SequenceReport &report)
{
    if (!outcome_.state.empty() && !report.macAddress.empty() && report.macAddress == outcome_.mac)
        return;
    outcome_ = LivePort();
    const std::string missing = MissingIdentity(report.serialNumber.c_str(), report.macAddress.c_str());
    if (!report.provisioningSupported || !missing.empty()) {
        // Nothing can be sent to this detector: the supervisor sees it as failed, with why.
        lastFailure_ = report.provisioningSupported ? missing : UNSUPPORTED;
        outcome_ = state(report, LiveState::FAILED);
        outcome_.tag.clear();
        show(outcome_);
        return;
    }
    const char *word = LiveState::IDENTIFYING;  // the command line's run follows at once
    if (waitsForTag_)
        word = report.scheme == SCHEME_KEY_ONLY ? LiveState::WAITING : LiveState::SCAN_TAG;
    LivePort port = state(report, word);
    port.tag.clear();  // a tag typed for the detector before is not this one's
    show(port);
}

void BenchLive::finished(const SequenceReport &report)
{
    if (!approved_) {
        // Identification found no detector, or one that stopped answering: the port holds none.
        if (outcome_.state.empty()) {
            SequenceReport empty;
            empty.comPort = report.comPort;
            show(state(empty, LiveState::WAITING));
        }
        return;
    }
    approved_ = false;
    const char *word = LiveState::FAILED;
    if (report.event == SequenceEvent::Provisioned) {
        if (!report.logWritten)
            lastFailure_ = "provisioned, but the log record was not written";
        else if (report.ypifResult != 0)
            lastFailure_ = "provisioned, but the YPIF file was not made (error " + std::to_string(report.ypifResult) + ")";
        else
            word = LiveState::DONE;
    } else {
        lastFailure_ = DetectorFailure(report).toStdString();
        if (report.event == SequenceEvent::Unconfirmed)
            word = LiveState::UNCONFIRMED;
    }
    outcome_ = state(report, word);
    show(outcome_);
}

void BenchLive::closed(const SequenceReport &report)
{
    approved_ = false;
    if (!outcome_.state.empty())
        return;
    SequenceReport empty;
    empty.comPort = report.comPort;
    show(state(empty, LiveState::WAITING));
}

LivePort BenchLive::state(const SequenceReport &report, const char *word) const
{
    LivePort port;
    port.port = PortName(report.comPort);
    port.state = word;
    port.tag = report.deviceTag;
    port.serial = report.serialNumber;
    port.mac = report.macAddress;
    port.reason = lastFailure_;
    return port;
}

void BenchLive::show(const LivePort &port)
{
    shown_ = port;
    publisher_.publish(port);
}
