// The parallel station: one worker process per port, each a vt_zezezo-cli worker with its own tool
// state, and this parent that hands out the rows of a batch, one to each detector that answers, and
// collects what each detector's run did. Used by `vt_zezezo-cli provision --batch` with several ports
// and by the station window. Needs no window.
#pragma once

#include "line/batch_list.h"
#include "link/sequence_events.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QProcess;
struct StationLine;
struct WorkerLine;

enum class PortState { Waiting, Identifying, Provisioning, Done, Failed, Stopped };

struct PortStatus {
    QString port;          // "COM11"
    PortState state = PortState::Waiting;
    QString tag;           // the row it is on, empty while waiting
    int row = -1;          // index of that row in the batch, -1 while waiting
    QString serialNumber;
    QString macAddress;
    QString lastMessage;   // the last line the tool showed for this port
    QString failure;       // on Failed: why, in words, on one line
    bool unconfirmed = false;  // on Failed: the provisioning command went out and was not confirmed
    QString warning;       // the records store could not finish the row of the last detector
    qint64 stateSinceMs = 0;  // QDateTime::currentMSecsSinceEpoch() when the state began
    // The detector identified here that waits for its tag: it stays on the port between two looks at it.
    QString waitingSerial;
    QString waitingMac;
    qint64 waitingSinceMs = 0;  // 0: none waits
    // The scanned row this waiting detector takes when it is next looked at; -1 while it has none.
    int reservedRow = -1;
    QString reservedTag;
    // A list that names each row's detector gives the detector identified here no row: why ("not in the
    // list", ...), and which detector. Kept while it stays on the port, until another one is identified here.
    QString refusal;
    QString refusedSerial;
    QString refusedMac;
};

// A detector a list that names its detectors gave no row: nothing was sent to it.
struct RefusedDetector {
    QString port;
    QString serialNumber;
    QString macAddress;
    QString reason;
};

// Why a detector gets no row when the list does not name it.
extern const char *const NOT_IN_THE_LIST;

struct StationTotals {
    int done = 0;
    int unconfirmed = 0;      // the command went out, no confirmation
    int failed = 0;           // no key went out (or it went out and its record is not whole)
    int left = 0;             // rows not yet taken
    double perHour = 0;       // detectors finished an hour, from the batch's start
    double secondsToFinish = 0;
};

// A row and what is to be said about it in the summary.
struct RowNote {
    BatchRow row;
    QString text;
};

// A row whose detector did not end provisioned: on which port, whether its command went out, and why.
struct RowEnd {
    BatchRow row;
    QString port;
    bool unconfirmed = false;
    QString reason;
};

struct StationSettings {
    QStringList ports;              // "COM11", ...
    std::optional<int> networkId;   // for rows without their own
    std::optional<QString> logFile;
    bool noLog = false;
    std::optional<QString> ypifDir;
    std::optional<QString> records; // records database URL; the default store when absent
    bool replace = false;
    bool reuseTag = false;
    bool echo = false;
    bool keepRunning = false;       // rows may still come (addRow): the batch ends only with stop()
};

// Why a detector's run failed, in words, from the event that ended it (Unconfirmed or Failed).
QString DetectorFailure(const SequenceReport &report);

class StationEngine : public QObject {
    Q_OBJECT
public:
    explicit StationEngine(QObject *parent = nullptr);
    ~StationEngine() override;

    // The vt_zezezo-cli that runs the workers; by default the one beside the running program.
    void setWorkerProgram(const QString &path);

    // Starts one worker per port; rows are taken in order, each by exactly one detector.
    bool start(const StationSettings &settings, const std::vector<BatchRow> &rows, QString *error);
    // Adds a row while the batch runs (a tag typed or scanned at the bench); it goes to nextScanTarget()
    // if a detector waits, else it is queued for the next detector identified.
    void addRow(const BatchRow &row);
    // The port whose waiting detector takes the next row added: the one that has waited longest, unless
    // a scan of its label picked another. -1 while no detector waits for a tag.
    int nextScanTarget() const;
    // A scan that is the serial number or the MAC of a waiting detector makes it the next scan's target;
    // false, and nothing changes, when no waiting detector has that label.
    bool pickByLabel(const QString &scan);
    // Rows added that no detector holds yet, oldest first.
    std::vector<BatchRow> queuedRows() const;
    // Every detector in hand finishes; no new row is handed out. finished() follows.
    void stop();
    // Ends the workers now (a second Ctrl-C).
    void abort();

    bool running() const;
    const std::vector<PortStatus> &ports() const;
    StationTotals totals() const;
    // Rows of detectors that did not end provisioned, in the order they ended, and rows never taken, for the
    // summary.
    std::vector<RowEnd> notProvisionedRows() const;
    std::vector<BatchRow> untakenRows() const;
    // Detectors refused by a list that names its detectors, each once, first refusal first.
    std::vector<RefusedDetector> refusedDetectors() const;
    // Rows whose key went out but whose record the store could not finish ("sending" in the records).
    std::vector<RowNote> warnings() const;
    // Why the batch stopped handing out rows early (the records database could not take a row); empty
    // otherwise.
    QString stopReason() const;
    // Set when the station could not work with its workers at all (another protocol version): the
    // batch ended at once.
    QString fatalError() const;
    // Lines from the workers that could not be read; each was reported on standard error with its port.
    int unreadableLines() const;

signals:
    void portChanged(int index);
    // A detector's run ended (Provisioned, Unconfirmed, Failed) on port `index`.
    void detectorFinished(int index, const SequenceReport &report);
    // A detector on port `index` was refused (its port's refusal says why), the first time in this batch.
    void detectorRefused(int index);
    void totalsChanged();
    // A line the tool showed on port `index` (and, with echo, the detector's console lines).
    void portMessage(int index, const QString &line);
    void finished();

private:
    struct Worker;
    void launch(int index);
    void onOutput(int index);
    void onErrorOutput(int index);
    void onExited(int index, const QString &why);
    void handleLine(int index, const std::string &text);
    void unreadable(int index, const std::string &why, const std::string &text);
    void protocolMismatch(int index, const QString &why);
    void handOut(int index);
    void handOutNamed(int index);
    int namedRow(const PortStatus &port, QString &why) const;
    void refuse(int index, const QString &why);
    void forgetRefusal(int index);
    void giveRow(int index, int row);
    void reserveRows();
    void forgetWaiting(int index);
    int reservedCount() const;
    void endRow(int index, const WorkerLine &end);
    void stopForStore(const QString &reason);
    void setState(int index, PortState state);
    void send(int index, const StationLine &line);
    void maybeFinish();

    QString workerProgram_;
    StationSettings settings_;
    std::vector<BatchRow> rows_;
    std::deque<int> untaken_;
    struct Ended {
        int row;
        int port;
        bool unconfirmed;
        QString reason;
    };
    void noteNotProvisioned(int index, bool unconfirmed);
    std::vector<Ended> failed_;
    std::vector<std::pair<int, QString>> warnings_;
    bool named_ = false;  // the list names each row's detector by its serial number or MAC
    std::vector<RefusedDetector> refused_;
    QString stopReason_;
    QString fatalError_;
    int unreadable_ = 0;
    std::vector<PortStatus> ports_;
    std::vector<std::unique_ptr<Worker>> workers_;
    int pickedPort_ = -1;  // chosen by a scan of its label
    int done_ = 0;
    qint64 startMs_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool ending_ = false;
};
