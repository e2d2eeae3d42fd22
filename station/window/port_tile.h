// One port of the bench at a glance: what the operator must do there, in words, with the detector it is
// about, a colour for the same, and how far the detector in hand has come.
#pragma once

#include "link/sequence_events.h"
#include "station/station_engine.h"

#include <QFrame>
#include <optional>

class QLabel;
class QProgressBar;

// What the operator reads from a tile's colour.
enum class TileLook { Waiting, Working, Done, Failed };

const char *LookName(TileLook look);   // "waiting", "working", "done", "failed"
const char *LookColour(TileLook look); // a background colour, "#rrggbb"

// Where a detector stands in its cycle: identification takes 4.5 s, provisioning 3 s.
struct CycleProgress {
    int percent = 0;
    double secondsLeft = 0;
};
CycleProgress ProgressOfState(PortState state, qint64 elapsedMs);

// How one detector's run ended, from the engine's detectorFinished report.
struct DetectorOutcome {
    SequenceEvent event = SequenceEvent::Failed;  // Provisioned, Unconfirmed or Failed
    QString port;
    QString tag;
    QString serialNumber;
    QString macAddress;
    QString reason;   // why it failed or what unconfirmed means
    QString warning;  // its record could not be marked after sending
    QString refusal;  // refused by a list that names its detectors ("not in the list"): nothing was sent
};

// The word of the records' vocabulary for an outcome: provisioned, unconfirmed, failed.
QString OutcomeWord(SequenceEvent event);
// What the records and Needs attention call the outcome: its word, or "refused" for a refused detector.
QString OutcomeWordOf(const DetectorOutcome &outcome);
// What a refused detector means for the operator.
extern const char *const REFUSED_MEANING;
// What an unconfirmed detector means for the operator.
extern const char *const UNCONFIRMED_MEANING;
// What a tile and the summary say when a detector's record could not be marked after sending.
extern const char *const SENDING_WARNING;

// What a tile remembers between the engine's events.
struct TileMemory {
    PortState previous = PortState::Waiting;
    bool noAnswer = false;     // something plugged in did not answer the identification
    bool needsTag = false;     // an identification found no row waiting: the detector waits for a tag
    // The detector last identified without a row: the engine forgets it between two looks at the port, the
    // operator scanning its tag still needs to see which one it is.
    QString waitingSerial;
    QString waitingMac;
    bool notPresent = false;   // ticked, but not among the ports present
    bool stopAsked = false;    // the batch ended by Stop, not by running out of rows
    bool batchOver = false;
    bool nextScan = false;     // its waiting detector takes the next tag scanned
    // The last detector done, shown until the next one is being provisioned: take it off.
    std::optional<DetectorOutcome> done;
    // A failed or unconfirmed detector, shown until the operator acknowledges it.
    std::optional<DetectorOutcome> attention;
};

// Follows the engine's state of a port into the tile's memory: a new detector's provisioning ends the
// "done" display; an identification that ends without a row is "no answer" while rows are waiting (an
// answering detector would have taken one), and a detector waiting for its tag while none is.
void FollowState(const PortStatus &current, TileMemory &memory, bool rowsWaiting);

// What a tile shows.
struct TileView {
    TileLook look = TileLook::Waiting;
    QString word;       // the instruction: "scan a tag", "done: take it off", ...
    QString tag;
    QString detector;   // "SN ...   MAC ..."
    QString reason;     // the failure's reason, what unconfirmed means, why nothing answers
    QString warning;
    QString now;        // what the port does meanwhile, while a held detector waits for the operator
    bool nextScan = false;  // marked: the next tag scanned goes to this tile's detector
    bool showProgress = false;
    int progress = 0;
    QString progressText;
};

TileView ViewOfPort(const PortStatus &current, const TileMemory &memory, qint64 nowMs);

// Columns of a grid that keeps 1 to 16 tiles near square: 1, 2, 2, 2, 3, ... 3, 4, ... 4.
int GridColumns(int tiles);

class PortTile : public QFrame {
    Q_OBJECT
public:
    explicit PortTile(const QString &port, QWidget *parent = nullptr);

    void showView(const TileView &view);

    TileLook look() const { return look_; }
    QString wordText() const;
    QString tagText() const;
    QString detectorText() const;
    QString reasonText() const;
    QString warningText() const;
    QString nowText() const;
    bool nextScanShown() const;
    bool progressShown() const;
    int progress() const;
    QString progressText() const;

signals:
    // A click on the tile, or Space or Return while it has the focus: the operator has seen to it.
    void acknowledged();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TileLook look_ = TileLook::Waiting;
    QLabel *name_;
    QLabel *nextScan_;
    QLabel *word_;
    QLabel *tag_;
    QLabel *detector_;
    QLabel *reason_;
    QLabel *warning_;
    QLabel *now_;
    QProgressBar *progress_;
};
