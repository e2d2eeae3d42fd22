/*
 * Keeps the station's running counts and a sliding list of recent finish times, and derives from
 * them a pace per hour, a time to finish and the totals line the window shows. finished() feeds
 * both the counts and the time list, and batchStarted() fixes the earliest moment the pace may
 * measure from. perHour, secondsToFinish and line only read this state, and they take the current
 * time from their caller.
 */
#include "station/window/station_tally.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 PACE_WINDOW_MS = qint64{10} * 60 * 1000;
constexpr int DONE_BEFORE_PACE = 3;

// In the words a person reads at a glance: whole minutes, rounded up; hours and minutes past an hour.
QString Duration(qint64 seconds)
{
    // Adding 59 before dividing rounds up: 61 seconds gives 2 minutes, and 60 seconds gives 1.
    qint64 minutes = (std::max<qint64>(seconds, 0) + 59) / 60;
    // Zero or negative seconds read "no time", and 1 to 60 seconds read "a minute".
    if (minutes <= 1)
        return seconds <= 0 ? QString("no time") : QString("a minute");
    if (minutes < 60)
        return QString("%1 min").arg(minutes);
    // Past an hour the minutes are padded to two digits: 125 minutes gives "2 h 05 min".
    return QString("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar('0'));
}

}  // namespace

void StationTally::finished(SequenceEvent outcome, qint64 atMs)
{
    // Any outcome other than Provisioned or Unconfirmed counts as failed.
    if (outcome == SequenceEvent::Provisioned)
        ++provisioned_;
    else if (outcome == SequenceEvent::Unconfirmed)
        ++unconfirmed_;
    else
        ++failed_;
    recent_.push_back(atMs);
    // Pruning from the front keeps recent_ sorted, as finishedIn's binary search needs, for as
    // long as atMs never goes backwards.
    while (!recent_.empty() && recent_.front() < atMs - PACE_WINDOW_MS)
        recent_.pop_front();
}

void StationTally::batchStarted(qint64 atMs)
{
    if (!firstStartMs_)
        firstStartMs_ = atMs;
}

int StationTally::finishedIn(qint64 fromMs) const
{
    // lower_bound finds the first finish at or after fromMs; everything from there to the end is
    // counted.
    return static_cast<int>(recent_.end() - std::lower_bound(recent_.begin(), recent_.end(), fromMs));
}

std::optional<int> StationTally::perHour(qint64 nowMs) const
{
    // The pace waits for three provisioned detectors, although unconfirmed and failed finishes
    // count toward it once it is shown.
    if (provisioned_ < DONE_BEFORE_PACE || !firstStartMs_)
        return std::nullopt;
    // The span starts no earlier than the first batch: four minutes into the first batch, the pace
    // spans four minutes, not ten.
    qint64 from = std::max(nowMs - PACE_WINDOW_MS, *firstStartMs_);
    qint64 span = nowMs - from;
    if (span <= 0)
        return std::nullopt;
    // Example: 6 finishes over 9 minutes (540000 ms) give 6 * 3600000 / 540000 = 40 an hour.
    return static_cast<int>(std::lround(finishedIn(from) * 3600000.0 / static_cast<double>(span)));
}

std::optional<qint64> StationTally::secondsToFinish(int left, qint64 nowMs) const
{
    std::optional<int> pace = perHour(nowMs);
    if (!pace || *pace <= 0)
        return std::nullopt;
    // At 40 an hour, 12 left gives 12 * 3600 / 40 = 1080 seconds, which Duration shows as "18
    // min".
    return static_cast<qint64>(std::lround(left * 3600.0 / *pace));
}

QString StationTally::line(int inProgress, int left, qint64 nowMs) const
{
    QString text = QString("Provisioned %1   Unconfirmed %2   Failed %3   In progress %4   Left %5")
                       .arg(provisioned_)
                       .arg(unconfirmed_)
                       .arg(failed_)
                       .arg(inProgress)
                       .arg(left);
    if (provisioned_ + unconfirmed_ + failed_ == 0)
        return text + "   no detector finished yet";
    std::optional<int> pace = perHour(nowMs);
    if (!pace)
        return text;
    text += QString("   %1 an hour").arg(*pace);
    // Nothing is added about finishing when nothing is left, even though a pace is known.
    if (std::optional<qint64> seconds = secondsToFinish(left, nowMs); seconds && left > 0)
        text += "   " + Duration(*seconds) + " to finish";
    return text;
}
