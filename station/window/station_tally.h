// The station's totals for the operator: counters kept as detectors finish, never recounted, and the pace
// of the last ten minutes once enough detectors are done to make it worth saying.
#pragma once

#include "link/sequence_events.h"

#include <QString>
#include <QtGlobal>
#include <deque>
#include <optional>

class StationTally {
public:
    // A detector's run ended at `atMs` (milliseconds since the epoch).
    void finished(SequenceEvent outcome, qint64 atMs);
    // A batch began at `atMs`: the pace is never measured over time before the first batch.
    void batchStarted(qint64 atMs);

    int provisioned() const { return provisioned_; }
    int unconfirmed() const { return unconfirmed_; }
    int failed() const { return failed_; }

    // Detectors finished an hour over the last ten minutes, as a whole number; none before three are done.
    std::optional<int> perHour(qint64 nowMs) const;
    // Seconds until `left` more detectors (those in progress counted) are finished at that pace.
    std::optional<qint64> secondsToFinish(int left, qint64 nowMs) const;

    // "Provisioned 5   Unconfirmed 0   Failed 1   In progress 2   Left 12   40 an hour   18 min to finish"
    QString line(int inProgress, int left, qint64 nowMs) const;

private:
    int finishedIn(qint64 fromMs) const;

    int provisioned_ = 0;
    int unconfirmed_ = 0;
    int failed_ = 0;
    std::optional<qint64> firstStartMs_;
    // Finish times of the last ten minutes, oldest first; older ones are dropped as new ones come.
    std::deque<qint64> recent_;
};
