#include "station/station_engine.h"

#include "station/worker_process.h"
#include "station/worker_protocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QSet>

struct StationEngine::Worker {
    QProcess process;
    QByteArray out;             // standard output not yet a whole line
    QByteArray err;
    bool exited = false;
    bool portError = false;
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
    QString name = port.trimmed().toUpper();
    return name.startsWith("COM") ? name : "COM" + name;
}

QString FailureOf(const SequenceReport &report)
{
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

}  // namespace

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

    settings_ = settings;
    rows_ = rows;
    untaken_.clear();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        untaken_.push_back(i);
    failed_.clear();
    done_ = 0;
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
    for (int i = 0; i < static_cast<int>(ports_.size()); ++i)
        launch(i);
    return true;
}

void StationEngine::launch(int index)
{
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
    if (settings_.records)
        arguments << "--records" << *settings_.records;
    if (settings_.reuseTag)
        arguments << "--reuse-tag";

    QProcess &process = workers_[index]->process;
    process.setProgram(workerProgram_);
    process.setArguments(arguments);
    KeepWithStation(process);
    connect(&process, &QProcess::readyReadStandardOutput, this, [this, index] { onOutput(index); });
    connect(&process, &QProcess::readyReadStandardError, this, [this, index] { onErrorOutput(index); });
    connect(&process, &QProcess::finished, this, [this, index](int code, QProcess::ExitStatus status) {
        onExited(index, status == QProcess::CrashExit ? QString("the worker of %1 was killed").arg(ports_[index].port)
                                                      : QString("the worker of %1 ended with exit code %2")
                                                            .arg(ports_[index].port)
                                                            .arg(code));
    });
    connect(&process, &QProcess::errorOccurred, this, [this, index](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onExited(index, "the worker can not be started: " + workers_[index]->process.errorString());
    });
    process.start();
}

void StationEngine::addRow(const BatchRow &row)
{
    rows_.push_back(row);
    untaken_.push_back(static_cast<int>(rows_.size()) - 1);
    emit totalsChanged();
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
    totals.failed = static_cast<int>(failed_.size());
    totals.left = static_cast<int>(untaken_.size());
    double hours = (Now() - startMs_) / 3600000.0;
    int finishedCount = totals.done + totals.failed;
    if (hours > 0 && finishedCount > 0) {
        totals.perHour = finishedCount / hours;
        int inHand = 0;
        for (const PortStatus &port : ports_)
            inHand += port.row >= 0 ? 1 : 0;
        totals.secondsToFinish = (totals.left + inHand) / totals.perHour * 3600.0;
    }
    return totals;
}

std::vector<BatchRow> StationEngine::failedRows() const
{
    std::vector<BatchRow> rows;
    for (int index : failed_)
        rows.push_back(rows_[index]);
    return rows;
}

std::vector<BatchRow> StationEngine::untakenRows() const
{
    std::vector<BatchRow> rows;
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
        handleLine(index, ProtocolWords(line));
    }
}

void StationEngine::onErrorOutput(int index)
{
    Worker &worker = *workers_[index];
    worker.err += worker.process.readAllStandardError();
    for (qsizetype end = worker.err.indexOf('\n'); end >= 0; end = worker.err.indexOf('\n')) {
        QString line = QString::fromUtf8(worker.err.left(end));
        worker.err.remove(0, end + 1);
        ports_[index].lastMessage = line;
        emit portMessage(index, line);
    }
}

void StationEngine::handleLine(int index, const std::vector<std::string> &words)
{
    if (words.empty())
        return;
    Worker &worker = *workers_[index];
    PortStatus &port = ports_[index];
    const std::string &kind = words[0];
    if (kind == "state" && words.size() == 2) {
        if (words[1] == "waiting") {
            port.serialNumber.clear();
            port.macAddress.clear();
            setState(index, PortState::Waiting);
        } else if (words[1] == "identifying") {
            setState(index, PortState::Identifying);
        } else if (words[1] == "provisioning") {
            setState(index, PortState::Provisioning);
        }
    } else if (kind == "ready" && words.size() == 3) {
        port.serialNumber = Text(words[1]);
        port.macAddress = Text(words[2]);
        handOut(index);
    } else if (kind == "event") {
        std::optional<SequenceReport> report = ReportFromWords(words, 1);
        if (!report || port.row < 0)
            return;
        worker.last = *report;
        if (report->event == SequenceEvent::Provisioned) {
            worker.provisioned = true;
            worker.complete = report->logWritten && report->ypifResult == 0;
            if (!report->logWritten)
                worker.failure = "provisioned, but the log record was not written";
            else if (report->ypifResult != 0)
                worker.failure = QString("provisioned, but the YPIF file was not made (error %1)").arg(report->ypifResult);
        } else if (report->event == SequenceEvent::Unconfirmed || report->event == SequenceEvent::Failed) {
            worker.failure = FailureOf(*report);
        }
    } else if (kind == "end" && words.size() == 2) {
        if (port.row >= 0 && std::to_string(port.row) == words[1])
            endRow(index);
    } else if (kind == "port-error" && words.size() == 2) {
        worker.portError = true;
        port.failure = Text(words[1]);
        setState(index, PortState::Failed);
    }
}

void StationEngine::handOut(int index)
{
    PortStatus &port = ports_[index];
    if (stopping_ || ending_ || untaken_.empty()) {
        send(index, {"norow"});
        return;
    }
    int row = untaken_.front();
    untaken_.pop_front();
    Worker &worker = *workers_[index];
    worker.provisioned = worker.complete = false;
    worker.failure.clear();
    worker.last = SequenceReport{};
    port.row = row;
    port.tag = Text(rows_[row].tag);
    port.failure.clear();
    int networkId = rows_[row].networkId.value_or(settings_.networkId.value_or(0));
    send(index, {"row", std::to_string(row), std::to_string(networkId), rows_[row].tag});
    setState(index, PortState::Provisioning);
    emit totalsChanged();
}

// The worker says the row's run is over: its events tell how it went.
void StationEngine::endRow(int index)
{
    Worker &worker = *workers_[index];
    PortStatus &port = ports_[index];
    SequenceReport report = worker.last;
    if (worker.provisioned && worker.complete) {
        ++done_;
        port.failure.clear();
        setState(index, PortState::Done);
    } else {
        if (!worker.provisioned && worker.failure.isEmpty())
            worker.failure = port.lastMessage.isEmpty() ? QString("the run stopped before anything was sent")
                                                        : port.lastMessage;
        if (!worker.provisioned && report.event != SequenceEvent::Unconfirmed)
            report.event = SequenceEvent::Failed;
        failed_.push_back(port.row);
        port.failure = worker.failure;
        setState(index, PortState::Failed);
    }
    port.row = -1;
    emit detectorFinished(index, report);
    emit totalsChanged();
    maybeFinish();
}

void StationEngine::onExited(int index, const QString &why)
{
    Worker &worker = *workers_[index];
    if (worker.exited)
        return;
    worker.exited = true;
    onOutput(index);
    onErrorOutput(index);
    PortStatus &port = ports_[index];
    if (port.row >= 0) {
        // The detector in hand may or may not hold its key: its row is listed as failed.
        failed_.push_back(port.row);
        port.failure = why + "; its detector is not confirmed";
        SequenceReport report = worker.last;
        if (report.event != SequenceEvent::Unconfirmed)
            report.event = worker.provisioned ? SequenceEvent::Unconfirmed : SequenceEvent::Failed;
        setState(index, PortState::Failed);
        port.row = -1;
        emit detectorFinished(index, report);
        emit totalsChanged();
    } else if (!worker.portError && !ending_) {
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

void StationEngine::send(int index, const std::vector<std::string> &words)
{
    QProcess &process = workers_[index]->process;
    if (process.state() == QProcess::Running)
        process.write(QByteArray::fromStdString(ProtocolLine(words) + "\n"));
}

// The batch ends when no row is left to hand out (or a stop was asked) and no detector is in hand;
// then every worker is told to stop, and finished() follows the last one's exit.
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
    bool noMoreRows = stopping_ || (untaken_.empty() && !settings_.keepRunning);
    if (!ending_ && noMoreRows && !inHand) {
        ending_ = true;
        for (std::size_t i = 0; i < workers_.size(); ++i)
            if (!workers_[i]->exited)
                send(static_cast<int>(i), {"stop"});
    }
    if (!alive) {
        running_ = false;
        emit finished();
    }
}
