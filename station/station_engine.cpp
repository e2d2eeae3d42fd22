#include "station/station_engine.h"

#include "station/open_files.h"
#include "station/worker_process.h"
#include "station/worker_protocol.h"

#include "line/port_name.h"
#include "provisioning/ypif_library.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <csignal>
#include <cstdio>

struct StationEngine::Worker {
    QProcess process;
    QByteArray out;             // standard output not yet a whole line
    QByteArray err;
    QString lastError;          // the last line on its standard error, for a worker that cannot start
    bool greeted = false;       // its first line named our protocol version
    bool exited = false;
    bool dismissed = false;     // told to stop with no detector in hand: no row is left for it
    bool portError = false;
    bool readySeen = false;     // the identification under way asked for a row
    // The run of the row in hand, as its events told it.
    bool provisioned = false;
    bool complete = false;
    QString failure;
    SequenceReport last;
};

namespace {

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString Text(const std::string &text)
{
    return QString::fromStdString(text);
}

// "COM11", "com11" or "11": the port's name as the port list shows it.
QString PortName(const QString &port)
{
    std::optional<int> number = ParsePortNumber(port.trimmed().toStdString());
    return number ? QString::fromStdString(PortListName(*number)) : port.trimmed().toUpper();
}

// A reason shown on one line: a database's message may span several.
QString OneLine(const QString &text)
{
    return text.simplified();
}

constexpr int SHOWN_LINE_BYTES = 200;

const char *const SENDING_WARNING = "the key is recorded as sending: check the records database";

bool IsMac(const QString &text)
{
    static const QRegularExpression shape("^[0-9A-Fa-f]{16}$");
    return shape.match(text).hasMatch();
}

// The workers load the library from the station's own folder, so its words hold for them too.
QString YpifFailure(int ypifResult)
{
    QString failure = QString("provisioned, but the YPIF file was not made (error %1)").arg(ypifResult);
    if (const std::string trouble = YPIFLibraryTrouble(ypifResult); !trouble.empty())
        failure += ": " + QString::fromStdString(trouble);
    return failure;
}

}  // namespace

const char *const NOT_IN_THE_LIST = "not in the list";

QString DetectorFailure(const SequenceReport &report)
{
    return QString::fromStdString(FailureWords(report));
}

StationEngine::StationEngine(QObject *parent)
    : QObject(parent), workerProgram_(QCoreApplication::applicationDirPath() + "/vt_zezezo-cli")
{
}

StationEngine::~StationEngine()
{
    // Workers never outlive the station: a detector in hand is lost, as with abort().
    for (auto &worker : workers_) {
        worker->process.disconnect(this);
        if (worker->process.state() != QProcess::NotRunning) {
            worker->process.kill();
            worker->process.waitForFinished(5000);
        }
    }
}

void StationEngine::setWorkerProgram(const QString &path)
{
    workerProgram_ = path;
}

bool StationEngine::start(const StationSettings &settings, const std::vector<BatchRow> &rows, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (running_)
        return fail("the station is already running");
    if (settings.ports.isEmpty())
        return fail("no port given");
    QSet<QString> seen;
    for (const QString &port : settings.ports) {
        QString name = PortName(port);
        if (seen.contains(name))
            return fail(name + " is given twice");
        seen.insert(name);
    }
    for (const BatchRow &row : rows)
        if (!row.networkId && !settings.networkId)
            return fail(QString("the row %1 has no network ID and none is given for the batch").arg(Text(row.tag)));

    RaiseOpenFileLimit();
    settings_ = settings;
    rows_ = rows;
    untaken_.clear();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        untaken_.push_back(i);
    failed_.clear();
    warnings_.clear();
    named_ = NamesDetectors(rows);
    refused_.clear();
    stopReason_.clear();
    fatalError_.clear();
    unreadable_ = 0;
    done_ = 0;
    pickedPort_ = -1;
    stopping_ = false;
    ending_ = false;
    running_ = true;
    startMs_ = Now();
    ports_.clear();
    workers_.clear();
    for (const QString &port : settings.ports) {
        PortStatus status;
        status.port = PortName(port);
        status.stateSinceMs = startMs_;
        ports_.push_back(status);
        workers_.push_back(std::make_unique<Worker>());
    }
    // From the event loop: whoever listens to the station after start() hears a worker that cannot start too.
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i)
        QMetaObject::invokeMethod(this, [this, i] { launch(i); }, Qt::QueuedConnection);
    return true;
}

void StationEngine::launch(int index)
{
    if (!running_ || stopping_ || ending_ || (untaken_.empty() && !settings_.keepRunning)) {
        // No row is left for this port by its turn: there is nothing for its worker to do.
        workers_[index]->exited = true;
        setState(index, PortState::Stopped);
        maybeFinish();
        return;
    }
    QStringList arguments{"worker", "--port", ports_[index].port};
    if (settings_.noLog)
        arguments << "--no-log";
    if (settings_.logFile)
        arguments << "--log" << *settings_.logFile;
    if (settings_.ypifDir)
        arguments << "--ypif-dir" << *settings_.ypifDir;
    if (settings_.replace)
        arguments << "--replace";
    if (settings_.echo)
        arguments << "--echo";
    if (settings_.reuseTag)
        arguments << "--reuse-tag";

    QProcess &process = workers_[index]->process;
    process.setProgram(workerProgram_);
    process.setArguments(arguments);
    // The URL may hold a password: a command line is every local user's to read, the environment the owner's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(WORKER_RECORDS_VARIABLE));
    if (settings_.records)
        environment.insert(QString::fromLatin1(WORKER_RECORDS_VARIABLE), *settings_.records);
    process.setProcessEnvironment(environment);
    KeepWithStation(process);
    connect(&process, &QProcess::readyReadStandardOutput, this, [this, index] { onOutput(index); });
    connect(&process, &QProcess::readyReadStandardError, this, [this, index] { onErrorOutput(index); });
    connect(&process, &QProcess::finished, this, [this, index](int code, QProcess::ExitStatus status) {
        Worker &worker = *workers_[index];
        onOutput(index);
        onErrorOutput(index);
        if (!worker.greeted && !worker.portError)
            onExited(index, "cannot start the port's worker: " +
                                (worker.lastError.isEmpty() ? QString("it ended with exit code %1").arg(code)
                                                            : worker.lastError));
        else
            onExited(index, status == QProcess::CrashExit
                                ? QString("the worker of %1 was killed").arg(ports_[index].port)
                                : QString("the worker of %1 ended with exit code %2").arg(ports_[index].port).arg(code));
    });
    connect(&process, &QProcess::errorOccurred, this, [this, index](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onExited(index, "cannot start the port's worker: " + workers_[index]->process.errorString());
    });
    process.start();
}

void StationEngine::addRow(const BatchRow &row)
{
    rows_.push_back(row);
    untaken_.push_back(static_cast<int>(rows_.size()) - 1);
    reserveRows();
    emit totalsChanged();
}

int StationEngine::nextScanTarget() const
{
    if (pickedPort_ >= 0)
        return pickedPort_;
    int target = -1;
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i) {
        const PortStatus &port = ports_[i];
        if (port.waitingSinceMs > 0 && port.reservedRow < 0 &&
            (target < 0 || port.waitingSinceMs < ports_[target].waitingSinceMs))
            target = i;
    }
    return target;
}

bool StationEngine::pickByLabel(const QString &scan)
{
    QString label = scan.trimmed();
    if (label.isEmpty())
        return false;
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i) {
        const PortStatus &port = ports_[i];
        if (port.waitingSinceMs <= 0 || port.reservedRow >= 0)
            continue;
        if (label == port.waitingSerial || label.compare(port.waitingMac, Qt::CaseInsensitive) == 0) {
            int before = nextScanTarget();
            pickedPort_ = i;
            if (before >= 0 && before != i)
                emit portChanged(before);
            emit portChanged(i);
            return true;
        }
    }
    return false;
}

std::vector<BatchRow> StationEngine::queuedRows() const
{
    std::vector<BatchRow> rows;
    for (int index : untaken_)
        rows.push_back(rows_[index]);
    return rows;
}

// Rows waiting and detectors waiting meet at once, each row with the detector shown as the next scan's
// target when it came, so the tag scanned goes to the tile marked while it was scanned.
void StationEngine::reserveRows()
{
    while (!untaken_.empty() && !stopping_ && !ending_) {
        int target = nextScanTarget();
        if (target < 0)
            return;
        PortStatus &port = ports_[target];
        port.reservedRow = untaken_.front();
        port.reservedTag = Text(rows_[port.reservedRow].tag);
        untaken_.pop_front();
        if (pickedPort_ == target)
            pickedPort_ = -1;
        emit portChanged(target);
        int next = nextScanTarget();
        if (next >= 0)
            emit portChanged(next);
    }
}

// The detector that waited here is gone (or another took its place): a row it was to take goes back to the
// head of the queue, for the detector that waits next longest.
void StationEngine::forgetWaiting(int index)
{
    PortStatus &port = ports_[index];
    if (port.waitingSinceMs <= 0)
        return;
    if (port.reservedRow >= 0)
        untaken_.push_front(port.reservedRow);
    port.reservedRow = -1;
    port.reservedTag.clear();
    port.waitingSerial.clear();
    port.waitingMac.clear();
    port.waitingSinceMs = 0;
    if (pickedPort_ == index)
        pickedPort_ = -1;
    reserveRows();
    emit portChanged(index);
}

int StationEngine::reservedCount() const
{
    int count = 0;
    for (const PortStatus &port : ports_)
        count += port.reservedRow >= 0 ? 1 : 0;
    return count;
}

void StationEngine::stop()
{
    if (!running_ || stopping_)
        return;
    stopping_ = true;
    maybeFinish();
}

void StationEngine::abort()
{
    if (!running_)
        return;
    stopping_ = true;
    for (std::size_t i = 0; i < workers_.size(); ++i)
        if (workers_[i]->process.state() != QProcess::NotRunning)
            workers_[i]->process.kill();
}

bool StationEngine::running() const
{
    return running_;
}

const std::vector<PortStatus> &StationEngine::ports() const
{
    return ports_;
}

StationTotals StationEngine::totals() const
{
    StationTotals totals;
    totals.done = done_;
    for (const Ended &ended : failed_)
        ++(ended.unconfirmed ? totals.unconfirmed : totals.failed);
    totals.left = static_cast<int>(untaken_.size()) + reservedCount();
    double hours = static_cast<double>(Now() - startMs_) / 3600000.0;
    int finishedCount = totals.done + totals.unconfirmed + totals.failed;
    if (hours > 0 && finishedCount > 0) {
        totals.perHour = finishedCount / hours;
        int inHand = 0;
        for (const PortStatus &port : ports_)
            inHand += port.row >= 0 ? 1 : 0;
        totals.secondsToFinish = (totals.left + inHand) / totals.perHour * 3600.0;
    }
    return totals;
}

std::vector<RowEnd> StationEngine::notProvisionedRows() const
{
    std::vector<RowEnd> rows;
    for (const Ended &ended : failed_)
        rows.push_back({rows_[ended.row], ports_[ended.port].port, ended.unconfirmed, ended.reason});
    return rows;
}

std::vector<RefusedDetector> StationEngine::refusedDetectors() const
{
    return refused_;
}

// The detector in hand on port `index` ended without being provisioned; its failure is already said.
void StationEngine::noteNotProvisioned(int index, bool unconfirmed)
{
    PortStatus &port = ports_[index];
    port.unconfirmed = unconfirmed;
    failed_.push_back({port.row, index, unconfirmed, port.failure});
}

std::vector<RowNote> StationEngine::warnings() const
{
    std::vector<RowNote> notes;
    for (const auto &[index, text] : warnings_)
        notes.push_back({rows_[index], text});
    return notes;
}

QString StationEngine::stopReason() const
{
    return stopReason_;
}

QString StationEngine::fatalError() const
{
    return fatalError_;
}

int StationEngine::unreadableLines() const
{
    return unreadable_;
}

std::vector<BatchRow> StationEngine::untakenRows() const
{
    std::vector<BatchRow> rows;
    std::vector<int> reserved;
    for (const PortStatus &port : ports_)
        if (port.reservedRow >= 0)
            reserved.push_back(port.reservedRow);
    std::sort(reserved.begin(), reserved.end());
    rows.reserve(reserved.size() + untaken_.size());
    for (int index : reserved)
        rows.push_back(rows_[index]);
    for (int index : untaken_)
        rows.push_back(rows_[index]);
    return rows;
}

void StationEngine::onOutput(int index)
{
    Worker &worker = *workers_[index];
    worker.out += worker.process.readAllStandardOutput();
    for (qsizetype end = worker.out.indexOf('\n'); end >= 0; end = worker.out.indexOf('\n')) {
        std::string line = worker.out.left(end).toStdString();
        worker.out.remove(0, end + 1);
        handleLine(index, line);
    }
}

void StationEngine::onErrorOutput(int index)
{
    Worker &worker = *workers_[index];
    worker.err += worker.process.readAllStandardError();
    for (qsizetype end = worker.err.indexOf('\n'); end >= 0; end = worker.err.indexOf('\n')) {
        QString line = QString::fromUtf8(worker.err.left(end));
        worker.err.remove(0, end + 1);
        if (!line.trimmed().isEmpty())
            worker.lastError = OneLine(line);
        ports_[index].lastMessage = line;
        emit portMessage(index, line);
    }
}

// A line the station cannot read is never dropped in silence: it is reported with its port and counted.
void StationEngine::unreadable(int index, const std::string &why, const std::string &text)
{
    ++unreadable_;
    std::string shown = text.size() > SHOWN_LINE_BYTES ? text.substr(0, SHOWN_LINE_BYTES) + "..." : text;
    std::fprintf(stderr, "%s: unreadable line from its worker (%s): %s\n", ports_[index].port.toUtf8().constData(),
                 why.c_str(), EncodeValue(shown).c_str());
    std::fflush(stderr);
}

// A worker of another build: nothing it says can be trusted, so the batch ends before any row is handed out.
void StationEngine::protocolMismatch(int index, const QString &why)
{
    if (fatalError_.isEmpty())
        fatalError_ = why;
    ports_[index].failure = why;
    setState(index, PortState::Failed);
    abort();
}

void StationEngine::handleLine(int index, const std::string &text)
{
    Worker &worker = *workers_[index];
    PortStatus &port = ports_[index];
    WorkerLine line;
    std::string error;
    bool decoded = DecodeWorkerLine(text, line, error);
    if (!worker.greeted) {
        if (!decoded || line.kind != WorkerLineKind::Hello) {
            protocolMismatch(index, QString("the worker of %1 did not say its protocol version (this station speaks "
                                            "version %2): vt_zezezo-cli and the station come from different builds")
                                        .arg(port.port)
                                        .arg(WORKER_PROTOCOL_VERSION));
        } else if (line.version != WORKER_PROTOCOL_VERSION) {
            protocolMismatch(index, QString("the worker of %1 speaks protocol version %2, this station version %3: "
                                            "vt_zezezo-cli and the station come from different builds")
                                        .arg(port.port)
                                        .arg(line.version)
                                        .arg(WORKER_PROTOCOL_VERSION));
        } else {
            worker.greeted = true;
        }
        return;
    }
    if (!decoded) {
        unreadable(index, error, text);
        return;
    }
    switch (line.kind) {
    case WorkerLineKind::Hello:
        unreadable(index, "a second hello", text);
        break;
    case WorkerLineKind::State:
        if (line.state == WorkerState::Waiting) {
            // The worker is back to waiting without the end of its run having been read: the row is lost.
            if (port.row >= 0) {
                WorkerLine lost;
                lost.kind = WorkerLineKind::End;
                lost.row = port.row;
                if (worker.failure.isEmpty() && !worker.provisioned)
                    worker.failure = "the end of the run was not reported";
                worker.complete = false;
                endRow(index, lost);
            }
            // An identification that asked for no row found no detector, or one already done: nothing waits here.
            if (port.state == PortState::Identifying && !worker.readySeen) {
                forgetWaiting(index);
                forgetRefusal(index);
            }
            port.serialNumber.clear();
            port.macAddress.clear();
            setState(index, PortState::Waiting);
        } else if (line.state == WorkerState::Identifying) {
            worker.readySeen = false;
            setState(index, PortState::Identifying);
        } else {
            setState(index, PortState::Provisioning);
        }
        break;
    case WorkerLineKind::Ready:
        worker.readySeen = true;
        port.serialNumber = Text(line.serialNumber);
        port.macAddress = Text(line.macAddress);
        handOut(index);
        break;
    case WorkerLineKind::Event: {
        const SequenceReport &report = line.report;
        if (port.row < 0)
            break;
        worker.last = report;
        if (report.event == SequenceEvent::Provisioned) {
            worker.provisioned = true;
            worker.complete = report.logWritten && report.ypifResult == 0;
            if (!report.logWritten)
                worker.failure = "provisioned, but the log record was not written";
            else if (report.ypifResult != 0)
                worker.failure = YpifFailure(report.ypifResult);
        } else if (report.event == SequenceEvent::Unconfirmed || report.event == SequenceEvent::Failed) {
            worker.failure = DetectorFailure(report);
        }
        break;
    }
    case WorkerLineKind::End:
        if (port.row >= 0 && port.row == line.row)
            endRow(index, line);
        else
            unreadable(index, "the end of a row this port does not hold", text);
        break;
    case WorkerLineKind::PortError:
        worker.portError = true;
        port.failure = OneLine(Text(line.reason));
        setState(index, PortState::Failed);
        break;
    }
}

void StationEngine::handOut(int index)
{
    PortStatus &port = ports_[index];
    if (stopping_ || ending_) {
        send(index, StationLine{StationLineKind::NoRow});
        return;
    }
    if (named_) {
        handOutNamed(index);
        return;
    }
    // A detector waits on its port for its row, in the order the detectors came; another one in its place
    // starts its wait anew.
    if (port.waitingSinceMs > 0 && port.macAddress != port.waitingMac)
        forgetWaiting(index);
    if (port.waitingSinceMs <= 0) {
        port.waitingSerial = port.serialNumber;
        port.waitingMac = port.macAddress;
        port.waitingSinceMs = Now();
    }
    reserveRows();
    if (port.reservedRow < 0) {
        send(index, StationLine{StationLineKind::NoRow});
        emit portChanged(index);
        return;
    }
    int row = port.reservedRow;
    port.reservedRow = -1;
    port.reservedTag.clear();
    port.waitingSerial.clear();
    port.waitingMac.clear();
    port.waitingSinceMs = 0;
    giveRow(index, row);
}

// The detector identified on the port takes `row`, no longer among the untaken ones.
void StationEngine::giveRow(int index, int row)
{
    PortStatus &port = ports_[index];
    Worker &worker = *workers_[index];
    worker.provisioned = worker.complete = false;
    worker.failure.clear();
    worker.last = SequenceReport{};
    port.row = row;
    port.tag = Text(rows_[row].tag);
    port.failure.clear();
    port.unconfirmed = false;
    port.warning.clear();
    StationLine line{StationLineKind::Row};
    line.row = row;
    line.networkId = rows_[row].networkId.value_or(settings_.networkId.value_or(0));
    line.tag = rows_[row].tag;
    send(index, line);
    setState(index, PortState::Provisioning);
    emit totalsChanged();
    int next = nextScanTarget();
    if (next >= 0)
        emit portChanged(next);
    if (untaken_.empty() && reservedCount() == 0)
        maybeFinish();  // the last row is out: the ports left without one are done
}

// A list that names its detectors: the detector takes the row of its serial number or MAC, wherever and
// whenever it comes; one the list gives no row is refused before anything is sent to it.
void StationEngine::handOutNamed(int index)
{
    QString why;
    int row = namedRow(ports_[index], why);
    if (row < 0) {
        refuse(index, why);
        return;
    }
    forgetRefusal(index);
    untaken_.erase(std::find(untaken_.begin(), untaken_.end(), row));
    giveRow(index, row);
}

// The untaken row the list names for the detector identified on `port`, or -1 and why it takes none.
int StationEngine::namedRow(const PortStatus &port, QString &why) const
{
    if (port.serialNumber.isEmpty() || !IsMac(port.macAddress)) {
        why = port.serialNumber.isEmpty() ? "identification incomplete: no serial number"
                                          : "identification incomplete: no MAC of 16 hex digits";
        return -1;
    }
    const BatchRow *named = RowOfDetector(rows_, port.serialNumber.toStdString(), port.macAddress.toStdString());
    if (!named) {
        why = NOT_IN_THE_LIST;
        return -1;
    }
    const int row = static_cast<int>(named - rows_.data());
    if (std::find(untaken_.begin(), untaken_.end(), row) != untaken_.end())
        return row;
    const QString tag = Text(named->tag);
    for (const PortStatus &other : ports_)
        if (other.row == row) {
            why = QString("its tag %1 is being provisioned on %2").arg(tag, other.port);
            return -1;
        }
    if (std::any_of(failed_.begin(), failed_.end(), [row](const Ended &ended) { return ended.row == row; }))
        why = QString("its tag %1 failed in this batch").arg(tag);
    else
        why = QString("already provisioned in this batch as %1").arg(tag);
    return -1;
}

// The worker lets the detector be; it is looked at again while it stays, which is no news.
void StationEngine::refuse(int index, const QString &why)
{
    PortStatus &port = ports_[index];
    send(index, StationLine{StationLineKind::NoRow});
    port.refusal = why;
    port.refusedSerial = port.serialNumber;
    port.refusedMac = port.macAddress;
    emit portChanged(index);
    const bool known = std::any_of(refused_.begin(), refused_.end(), [&](const RefusedDetector &detector) {
        return detector.serialNumber == port.serialNumber && detector.macAddress == port.macAddress &&
               detector.reason == why;
    });
    if (known)
        return;
    refused_.push_back({port.port, port.serialNumber, port.macAddress, why});
    emit detectorRefused(index);
}

void StationEngine::forgetRefusal(int index)
{
    PortStatus &port = ports_[index];
    if (port.refusal.isEmpty())
        return;
    port.refusal.clear();
    port.refusedSerial.clear();
    port.refusedMac.clear();
    emit portChanged(index);
}

// The worker says the row's run is over: its events tell how it went, its end line what the records store
// refused or could not write.
void StationEngine::endRow(int index, const WorkerLine &end)
{
    Worker &worker = *workers_[index];
    PortStatus &port = ports_[index];
    SequenceReport report = worker.last;
    if (end.refusal != Refusal::None && !end.reason.empty())
        worker.failure = OneLine(Text(end.reason));
    if (!end.warning.empty()) {
        port.warning = SENDING_WARNING;
        warnings_.emplace_back(port.row, QString(SENDING_WARNING) + " (" + OneLine(Text(end.warning)) + ")");
    }
    if (worker.provisioned && worker.complete) {
        ++done_;
        port.failure.clear();
        setState(index, PortState::Done);
    } else {
        if (!worker.provisioned && worker.failure.isEmpty())
            worker.failure = port.lastMessage.isEmpty() ? QString("the run stopped before anything was sent")
                                                        : OneLine(port.lastMessage);
        if (!worker.provisioned && report.event != SequenceEvent::Unconfirmed)
            report.event = SequenceEvent::Failed;
        port.failure = worker.failure;
        noteNotProvisioned(index, report.event == SequenceEvent::Unconfirmed);
        setState(index, PortState::Failed);
    }
    port.row = -1;
    emit detectorFinished(index, report);
    emit totalsChanged();
    // A records database that cannot take a row takes no further one: the detectors in hand finish.
    if (end.refusal == Refusal::StoreError)
        stopForStore(OneLine(Text(end.reason)));
    else if (!end.warning.empty())
        stopForStore(OneLine(Text(end.warning)));
    maybeFinish();
}

void StationEngine::stopForStore(const QString &reason)
{
    if (stopReason_.isEmpty())
        stopReason_ = reason;
    stopping_ = true;
}

void StationEngine::onExited(int index, const QString &why)
{
    Worker &worker = *workers_[index];
    if (worker.exited)
        return;
    worker.exited = true;
    onOutput(index);
    onErrorOutput(index);
    if (!worker.out.isEmpty()) {
        unreadable(index, "a line without its end when the worker ended", worker.out.toStdString());
        worker.out.clear();
    }
    forgetWaiting(index);
    PortStatus &port = ports_[index];
    if (port.row >= 0) {
        // The detector in hand may or may not hold its key: its row is listed as unconfirmed once the command
        // may have gone out, else as failed.
        port.failure = (worker.failure.isEmpty() ? why : worker.failure + "; " + why) +
                       "; its detector is not confirmed";
        SequenceReport report = worker.last;
        if (report.event != SequenceEvent::Unconfirmed)
            report.event = worker.provisioned || report.event == SequenceEvent::Sending ? SequenceEvent::Unconfirmed
                                                                                          : SequenceEvent::Failed;
        noteNotProvisioned(index, report.event == SequenceEvent::Unconfirmed);
        setState(index, PortState::Failed);
        port.row = -1;
        emit detectorFinished(index, report);
        emit totalsChanged();
    } else if (!worker.portError && !ending_ && !worker.dismissed && port.state != PortState::Failed) {
        port.failure = why;
        setState(index, PortState::Failed);
    } else if (port.state != PortState::Failed) {
        setState(index, PortState::Stopped);
    }
    maybeFinish();
}

void StationEngine::setState(int index, PortState state)
{
    PortStatus &port = ports_[index];
    if (state == PortState::Waiting || state == PortState::Identifying) {
        port.tag.clear();
        port.row = -1;
    }
    port.state = state;
    port.stateSinceMs = Now();
    emit portChanged(index);
}

void StationEngine::send(int index, const StationLine &line)
{
    QProcess &process = workers_[index]->process;
    if (process.state() == QProcess::Running)
        process.write(QByteArray::fromStdString(EncodeStationLine(line) + "\n"));
}

// Once no row is left to hand out (or a stop was asked) every worker without a detector in hand is told to stop;
// the batch ends when no detector is in hand, and finished() follows the last worker's exit.
void StationEngine::maybeFinish()
{
    if (!running_)
        return;
    bool inHand = false;
    bool alive = false;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        inHand = inHand || ports_[i].row >= 0;
        alive = alive || !workers_[i]->exited;
    }
    bool noMoreRows = stopping_ || (untaken_.empty() && reservedCount() == 0 && !settings_.keepRunning);
    if (noMoreRows) {
        // A worker without a detector in hand will get none: it is told to stop now, not at the batch's end, and
        // ends at once, so the end waits neither for a hundred workers to get the processor nor for the system
        // to tear them down after the last detector. (Not killed: it closes its port first, and with it the
        // port's lock file.)
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker &worker = *workers_[i];
            if (ports_[i].row < 0 && !worker.exited && !worker.dismissed &&
                worker.process.state() != QProcess::NotRunning) {
                worker.dismissed = true;
                send(static_cast<int>(i), StationLine(StationLineKind::Stop));
            }
        }
    }
    if (!ending_ && noMoreRows && !inHand)
        ending_ = true;
    if (!alive) {
        running_ = false;
        emit finished();
    }
}
