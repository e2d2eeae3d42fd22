// One port of the bench at a glance: its state as a colour, the detector on it, how far its cycle is.
#pragma once

#include "station/station_engine.h"

#include <QFrame>

class QLabel;
class QProgressBar;

// What the operator reads from a tile's colour.
enum class TileLook { Waiting, Working, Done, Failed };

TileLook LookOfState(PortState state);
const char *LookName(TileLook look);   // "waiting", "working", "done", "failed"
const char *LookColour(TileLook look); // a background colour, "#rrggbb"

// Where a detector stands in its cycle: identification takes 4.5 s, provisioning 3 s.
struct CycleProgress {
    int percent = 0;
    double secondsLeft = 0;
};
CycleProgress ProgressOfState(PortState state, qint64 elapsedMs);

// What a tile shows: the port's state, except that a port looking for its next detector (waiting,
// identifying, stopped) keeps showing how its last detector ended, so a green or red tile tells the
// operator to take that detector off; the worker identifies a detector left attached again and again.
// `lastOutcome` is the tile's memory: filled on Done and Failed, emptied when the next detector's
// provisioning begins.
PortStatus StatusToShow(const PortStatus &current, PortStatus &lastOutcome);

// Columns of a grid that keeps 1 to 16 tiles near square: 1, 2, 2, 2, 3, ... 3, 4, ... 4.
int GridColumns(int tiles);

class PortTile : public QFrame {
    Q_OBJECT
public:
    explicit PortTile(const QString &port, QWidget *parent = nullptr);

    // Shows the port's status as it stands at `nowMs` (milliseconds since the epoch).
    void showStatus(const PortStatus &status, qint64 nowMs);

    TileLook look() const { return look_; }
    QString stateText() const;
    QString detectorText() const;
    QString messageText() const;
    QString failureText() const;
    int progress() const;
    QString progressText() const;

private:
    TileLook look_ = TileLook::Waiting;
    QLabel *name_;
    QLabel *state_;
    QLabel *tag_;
    QLabel *detector_;
    QProgressBar *progress_;
    QLabel *message_;
    QLabel *failure_;
};
