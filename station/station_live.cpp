/*
 * Mirrors each of the engine's ports into a LivePort and hands it to the publisher whenever the
 * engine reports a port change or a finished detector. When a port reaches Done or Failed, that
 * outcome is kept and published in place of the live state. It stays until the port starts
 * Provisioning or identifies a detector with another MAC, so the plant keeps seeing the last
 * result while the same detector stays attached. The unconfirmed flag comes from the
 * detectorFinished report and the failure reason from the port's failure text, both kept by port
 * index.
 */
#include "station/station_live.h"

#include "station/station_engine.h"

#include <QDateTime>

// Stopped has no live word of its own and, like any value outside the switch, shows as not
// present.
const char *LiveWord(const PortStatus &port, bool unconfirmed)
{
    switch (port.state) {
    case PortState::Waiting:
        return LiveState::WAITING;
    case PortState::Identifying:
        return LiveState::IDENTIFYING;
    case PortState::Provisioning:
        return LiveState::PROVISIONING;
    case PortState::Done:
        return LiveState::DONE;
    case PortState::Failed:
        return unconfirmed ? LiveState::UNCONFIRMED : LiveState::FAILED;
    case PortState::Stopped:
        break;
    }
    return LiveState::NOT_PRESENT;
}

bool WaitsForTag(const PortStatus &port)
{
    // A waitingSinceMs of 0 means no detector waits; a Stopped or Failed port shows its own state
    // even while a waiting detector is still recorded on it.
    return port.waitingSinceMs > 0 && port.state != PortState::Stopped && port.state != PortState::Failed;
}

// The finished detector, still attached, is looked at again and again; only another one, or a run, replaces its
// outcome on the port.
bool AnotherDetector(const PortStatus &port, const std::string &finishedMac)
{
    // A run under way means a detector took the port, whatever its MAC.
    if (port.state == PortState::Provisioning)
        return true;
    const QString &mac = WaitsForTag(port) ? port.waitingMac : port.macAddress;
    // An empty MAC, nothing identified yet, keeps the outcome; a finished "AA" and a waiting "BB"
    // clear it.
    return !mac.isEmpty() && mac.toStdString() != finishedMac;
}

StationLive::StationLive(const StationEngine &engine, const std::string &recordsLocation,
                         std::chrono::milliseconds heartbeat)
    : engine_(engine), publisher_(recordsLocation, LiveStationName(), heartbeat),
      unconfirmed_(engine.ports().size(), false), outcome_(engine.ports().size()),
      lastFailure_(engine.ports().size())
{
    // Each port is published once at construction, so the live state starts with every port, not
    // only those that change.
    connect(&engine, &StationEngine::portChanged, this, &StationLive::portChanged);
    connect(&engine, &StationEngine::detectorFinished, this, &StationLive::detectorFinished);
    for (std::size_t i = 0; i < engine.ports().size(); ++i)
        portChanged(static_cast<int>(i));
}

void StationLive::detectorFinished(int index, const SequenceReport &report)
{
    if (index >= 0 && static_cast<std::size_t>(index) < unconfirmed_.size())
        unconfirmed_[static_cast<std::size_t>(index)] = report.event == SequenceEvent::Unconfirmed;
    // The flag is set before the port is republished, so a Failed port then shows as unconfirmed.
    portChanged(index);
}

// The port as it is now: a detector identified here that waits for its tag shows as "scan a tag", with the
// serial and MAC it was identified by.
LivePort StationLive::current(std::size_t index) const
{
    const PortStatus &status = engine_.ports()[index];
    // The stored flag counts only while the port is Failed; it is otherwise left over from the
    // last finish.
    bool unconfirmed = status.state == PortState::Failed && unconfirmed_[index];
    LivePort port;
    port.port = status.port.toStdString();
    port.state = LiveWord(status, unconfirmed);
    port.tag = status.tag.toStdString();
    port.serial = status.serialNumber.toStdString();
    port.mac = status.macAddress.toStdString();
    port.reason = lastFailure_[index];
    qint64 sinceMs = status.stateSinceMs;
    // A waiting detector has no row yet, so its tag is cleared and the time shown is when it began
    // to wait.
    if (WaitsForTag(status)) {
        port.state = LiveState::SCAN_TAG;
        port.tag.clear();
        port.serial = status.waitingSerial.toStdString();
        port.mac = status.waitingMac.toStdString();
        sinceMs = status.waitingSinceMs;
    }
    if (sinceMs > 0)
        port.since = QDateTime::fromMSecsSinceEpoch(sinceMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    return port;
}

void StationLive::portChanged(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= engine_.ports().size())
        return;
    const auto at = static_cast<std::size_t>(index);
    const PortStatus &status = engine_.ports()[at];
    // Only a non-empty failure replaces the stored reason, so it stays with the port through later
    // states until another failure.
    if (status.state == PortState::Failed && !status.failure.isEmpty())
        lastFailure_[at] = status.failure.toStdString();
    LivePort port = current(at);
    LivePort &outcome = outcome_[at];
    // A finished state becomes the kept outcome; any other state clears it only when another
    // detector is on the port, and until then the outcome is published instead of the current
    // state.
    if (status.state == PortState::Done || status.state == PortState::Failed)
        outcome = port;
    else if (!outcome.state.empty() && AnotherDetector(status, outcome.mac))
        outcome = LivePort();
    publisher_.publish(outcome.state.empty() ? port : outcome);
}
