#include "station/station_live.h"

#include "station/station_engine.h"

#include <QDateTime>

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

StationLive::StationLive(const StationEngine &engine, const std::string &recordsLocation,
                         std::chrono::milliseconds heartbeat)
    : engine_(engine), publisher_(recordsLocation, LiveStationName(), heartbeat),
      unconfirmed_(engine.ports().size(), false), outcome_(engine.ports().size()),
      lastFailure_(engine.ports().size())
{
    connect(&engine, &StationEngine::portChanged, this, &StationLive::portChanged);
    connect(&engine, &StationEngine::detectorFinished, this, &StationLive::detectorFinished);
    for (std::size_t i = 0; i < engine.ports().size(); ++i)
        portChanged(static_cast<int>(i));
}

void StationLive::detectorFinished(int index, const SequenceReport &report)
{
    if (index >= 0 && static_cast<std::size_t>(index) < unconfirmed_.size())
        unconfirmed_[static_cast<std::size_t>(index)] = report.event == SequenceEvent::Unconfirmed;
    portChanged(index);
}

void StationLive::portChanged(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= engine_.ports().size())
        return;
    const PortStatus &status = engine_.ports()[static_cast<std::size_t>(index)];
    bool unconfirmed = status.state == PortState::Failed && unconfirmed_[static_cast<std::size_t>(index)];
    LivePort port;
    port.port = status.port.toStdString();
    port.state = LiveWord(status, unconfirmed);
    port.tag = status.tag.toStdString();
    port.serial = status.serialNumber.toStdString();
    port.mac = status.macAddress.toStdString();
    if (status.state == PortState::Failed && !status.failure.isEmpty())
        lastFailure_[static_cast<std::size_t>(index)] = status.failure.toStdString();
    port.reason = lastFailure_[static_cast<std::size_t>(index)];
    if (status.stateSinceMs > 0)
        port.since = QDateTime::fromMSecsSinceEpoch(status.stateSinceMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    LivePort &outcome = outcome_[static_cast<std::size_t>(index)];
    if (status.state == PortState::Done || status.state == PortState::Failed)
        outcome = port;
    else if (status.state != PortState::Waiting)
        outcome = LivePort();
    publisher_.publish(status.state == PortState::Waiting && !outcome.state.empty() ? outcome : port);
}
