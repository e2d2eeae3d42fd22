#include "station/window/station_window.h"

#include "line/network_id.h"
#include "link/port_discovery.h"
#include "records/records_store.h"
#include "station/window/port_tile.h"
#include "station/window/session_records.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString RecordState(SequenceEvent event)
{
    switch (event) {
    case SequenceEvent::Provisioned: return "provisioned";
    case SequenceEvent::Unconfirmed: return "unconfirmed";
    default: return "failed";
    }
}

QString Duration(double seconds)
{
    long total = std::lround(std::max(seconds, 0.0));
    return QString("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QChar('0'));
}

QStringList ToQt(const std::vector<std::string> &texts)
{
    QStringList list;
    for (const std::string &text : texts)
        list << QString::fromStdString(text);
    return list;
}

}  // namespace

StationWindow::StationWindow(const StationOptions &options, const std::string &settingsPath, QWidget *parent)
    : QMainWindow(parent),
      settingsPath_(settingsPath),
      settings_(LoadStationSettings(settingsPath)),
      store_(std::make_unique<RecordsStore>(StationRecordsLocation())),
      sessionStartUtc_(RecordsStore::NowUtc())
{
    setWindowTitle("VT Provisioning Station");
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(makeSetupRow());

    auto *tileArea = new QWidget;
    grid_ = new QGridLayout(tileArea);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(tileArea);

    totals_ = new QLabel;
    totals_->setObjectName("totals");
    QFont big = totals_->font();
    big.setPointSizeF(big.pointSizeF() * 1.2);
    totals_->setFont(big);

    auto *recordsBox = new QGroupBox("This session's records");
    auto *recordsLayout = new QVBoxLayout(recordsBox);
    records_ = new SessionRecordsTable;
    auto *exportButton = new QPushButton("Export CSV...");
    exportButton->setObjectName("exportCsv");
    connect(exportButton, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getSaveFileName(this, "Export records", "records.csv", "CSV files (*.csv)");
        if (!path.isEmpty() && !exportCsv(path))
            say("Can not write " + path);
    });
    recordsLayout->addWidget(records_);
    recordsLayout->addWidget(exportButton, 0, Qt::AlignRight);

    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(scroll);
    split->addWidget(recordsBox);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({480, 200});  // the tiles first: two rows of them before the table
    layout->addWidget(totals_);
    layout->addWidget(split, 1);
    message_ = new QLabel;
    message_->setObjectName("message");
    layout->addWidget(message_);
    setCentralWidget(central);

    auto *quit = new QAction("Quit", this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // also where the platform has no Quit key, as on Windows
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);

    connect(&engine_, &StationEngine::portChanged, this, &StationWindow::showPort);
    connect(&engine_, &StationEngine::detectorFinished, this, &StationWindow::recordDetector);
    connect(&engine_, &StationEngine::totalsChanged, this, &StationWindow::showTotals);
    connect(&engine_, &StationEngine::finished, this, &StationWindow::batchEnded);
    // The waits are known: the bars and seconds left move between the engine's events.
    clock_.setInterval(250);
    connect(&clock_, &QTimer::timeout, this, [this] {
        for (int index = 0; index < tileCount(); ++index)
            showPort(index);
    });

    listPorts(options.ports.empty() ? ToQt(settings_.ports) : ToQt(options.ports));
    int networkId = options.networkId.value_or(settings_.networkId);
    networkId_->setText(networkId ? QString::number(networkId) : QString());
    if (!options.batchFile.empty())
        openBatch(QString::fromStdString(options.batchFile));
    showBatchSize();
    showTiles(tickedPorts());
    showTotals();
    setRunning(false);
    resize(980, 860);
}

StationWindow::~StationWindow() = default;

QWidget *StationWindow::makeSetupRow()
{
    auto *box = new QGroupBox("Set-up");
    auto *row = new QGridLayout(box);

    portBox_ = new QWidget;
    new QHBoxLayout(portBox_);
    portBox_->layout()->setContentsMargins(0, 0, 0, 0);
    auto *refresh = new QPushButton("Refresh");
    refresh->setToolTip("Read the ports present again");
    connect(refresh, &QPushButton::clicked, this, [this] { listPorts(tickedPorts()); });
    row->addWidget(new QLabel("Ports"), 0, 0);
    row->addWidget(portBox_, 0, 1, 1, 4);
    row->addWidget(refresh, 0, 5);

    networkId_ = new QLineEdit;
    networkId_->setObjectName("networkId");
    networkId_->setPlaceholderText("e.g. 900 or 0x384");
    networkId_->setMaximumWidth(120);
    row->addWidget(new QLabel("Network ID"), 1, 0);
    row->addWidget(networkId_, 1, 1);

    openBatch_ = new QPushButton("Open...");
    openBatch_->setObjectName("openBatch");
    connect(openBatch_, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getOpenFileName(this, "Open batch list",
                                                    QString::fromStdString(settings_.batchFolder),
                                                    "Batch lists (*.csv);;All files (*)");
        if (!path.isEmpty())
            openBatch(path);
    });
    batchSize_ = new QLabel;
    batchSize_->setObjectName("batchSize");
    row->addWidget(new QLabel("Batch list"), 1, 2);
    row->addWidget(openBatch_, 1, 3);
    row->addWidget(batchSize_, 1, 4);

    tagInput_ = new QLineEdit;
    tagInput_->setObjectName("tagInput");
    tagInput_->setPlaceholderText("Scan or type a tag, then Return");
    connect(tagInput_, &QLineEdit::returnPressed, this, [this] {
        addTypedTag(tagInput_->text());
        tagInput_->clear();
    });
    row->addWidget(new QLabel("Tag"), 2, 0);
    row->addWidget(tagInput_, 2, 1, 1, 3);

    start_ = new QPushButton("Start (F5)");
    start_->setObjectName("start");
    start_->setShortcut(QKeySequence(Qt::Key_F5));
    connect(start_, &QPushButton::clicked, this, &StationWindow::start);
    stop_ = new QPushButton("Stop (Esc)");
    stop_->setObjectName("stop");
    stop_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(stop_, &QPushButton::clicked, this, &StationWindow::stop);
    row->addWidget(start_, 2, 4);
    row->addWidget(stop_, 2, 5);
    return box;
}

// The present ports, each with a tick box; ticked ports that are not present stay listed, ticked.
void StationWindow::listPorts(const QStringList &ticked)
{
    for (auto &[port, tick] : portTicks_)
        delete tick;
    portTicks_.clear();
    QStringList ports = ToQt(ListComPorts());
    for (const QString &port : ticked)
        if (!ports.contains(port))
            ports << port;
    for (const QString &port : ports) {
        auto *tick = new QCheckBox(port);
        tick->setObjectName("port_" + port);
        tick->setChecked(ticked.contains(port));
        connect(tick, &QCheckBox::toggled, this, [this] {
            if (!engine_.running())
                showTiles(tickedPorts());
        });
        portBox_->layout()->addWidget(tick);
        portTicks_[port] = tick;
    }
    if (ports.isEmpty())
        say("No serial ports present.");
}

QStringList StationWindow::tickedPorts() const
{
    QStringList ports;
    for (int index = 0; index < portBox_->layout()->count(); ++index)
        if (auto *tick = qobject_cast<QCheckBox *>(portBox_->layout()->itemAt(index)->widget()); tick && tick->isChecked())
            ports << tick->text();
    return ports;
}

void StationWindow::showTiles(const QStringList &ports)
{
    for (PortTile *tile : tiles_)
        delete tile;
    tiles_.clear();
    outcomes_.assign(ports.size(), PortStatus());
    int columns = GridColumns(ports.size());
    for (int index = 0; index < ports.size(); ++index) {
        auto *tile = new PortTile(ports[index]);
        grid_->addWidget(tile, index / columns, index % columns);
        tiles_.push_back(tile);
    }
}

void StationWindow::showPort(int index)
{
    const std::vector<PortStatus> &ports = engine_.ports();
    if (index >= 0 && index < tileCount() && index < static_cast<int>(ports.size()))
        tiles_[index]->showStatus(StatusToShow(ports[index], outcomes_[index]), QDateTime::currentMSecsSinceEpoch());
}

void StationWindow::showTotals()
{
    StationTotals totals = engine_.totals();
    if (!engine_.running() && totals.done == 0 && totals.failed == 0)
        totals.left = static_cast<int>(rows_.size());
    totals_->setText(QString("Done %1    Failed %2    Left %3    %4 an hour    %5 to finish")
                         .arg(totals.done)
                         .arg(totals.failed)
                         .arg(totals.left)
                         .arg(totals.perHour, 0, 'f', 1)
                         .arg(Duration(totals.secondsToFinish)));
}

void StationWindow::recordDetector(int index, const SequenceReport &report)
{
    const std::vector<PortStatus> &ports = engine_.ports();
    QString port = index >= 0 && index < static_cast<int>(ports.size()) ? ports[index].port : QString();
    QString tag = QString::fromStdString(report.deviceTag);
    if (tag.isEmpty() && !port.isEmpty())
        tag = ports[index].tag;  // key-only detectors take no tag; the row's tag still names it
    finishedRuns_.push_back({QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), port, tag,
                             QString::fromStdString(report.macAddress), RecordState(report.event)});
    showRecords();
}

// The store's rows of this session, with the runs that failed before anything was sent (they leave no row);
// the engine's own account when the store can not be read.
void StationWindow::showRecords()
{
    std::vector<SessionRecord> shown;
    std::string error;
    QStringList ports;
    for (const PortStatus &port : engine_.ports())
        ports << port.port;
    if (ReadSessionRecords(*store_, sessionStartUtc_, ports, shown, error)) {
        for (auto run = finishedRuns_.rbegin(); run != finishedRuns_.rend(); ++run)
            if (run->state == "failed")
                shown.push_back(*run);
    } else {
        shown.assign(finishedRuns_.rbegin(), finishedRuns_.rend());
        say("The records store can not be read (" + QString::fromStdString(error) + "): the table shows the runs.");
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const SessionRecord &a, const SessionRecord &b) { return a.time > b.time; });
    records_->showRecords(shown);
}

bool StationWindow::openBatch(const QString &path)
{
    std::vector<BatchRow> rows;
    std::string error;
    if (!LoadBatchFile(path.toStdString(), rows, error)) {
        say(QString::fromStdString(error));
        return false;
    }
    rows_ = std::move(rows);
    typedRows_ = 0;
    batchName_ = QFileInfo(path).fileName();
    settings_.batchFolder = QFileInfo(path).absolutePath().toStdString();
    showBatchSize();
    showTotals();
    say(QString("%1 rows from %2.").arg(rows_.size()).arg(batchName_));
    return true;
}

// A tag typed or scanned: "TAG" or "TAG,NETWORK_ID", checked as a row of a batch list.
void StationWindow::addTypedTag(const QString &text)
{
    std::vector<BatchRow> rows;
    std::string error;
    if (text.trimmed().isEmpty())
        return;
    if (!ParseBatchList(text.trimmed().toStdString(), rows, error) || rows.size() != 1) {
        say("Not a tag: " + text);
        return;
    }
    rows.front().lineNumber = static_cast<int>(rows_.size()) + 1;
    rows_.push_back(rows.front());
    ++typedRows_;
    if (engine_.running())
        engine_.addRow(rows.front());
    showBatchSize();
    showTotals();
    say("Tag " + QString::fromStdString(rows.front().tag) + " goes to the next detector that answers.");
}

void StationWindow::showBatchSize()
{
    QString text = batchName_.isEmpty() ? QString("no list") : QString("%1").arg(batchName_);
    text += QString(": %1 rows").arg(rows_.size() - typedRows_);
    if (typedRows_)
        text += QString(", %1 typed").arg(typedRows_);
    batchSize_->setText(text);
}

void StationWindow::start()
{
    if (engine_.running())
        return;
    StationSettings settings;
    settings.ports = tickedPorts();
    if (settings.ports.isEmpty()) {
        say("Tick at least one port.");
        return;
    }
    if (!networkId_->text().trimmed().isEmpty()) {
        settings.networkId = ParseNetworkId(networkId_->text().trimmed().toStdString());
        if (!settings.networkId) {
            say("The network ID is 1 to 65535, decimal or 0x hex.");
            return;
        }
    }
    for (const BatchRow &row : rows_)
        if (!row.networkId && !settings.networkId) {
            say(QString("Row %1 (%2) has no network ID: enter one.").arg(row.lineNumber).arg(QString::fromStdString(row.tag)));
            return;
        }
    // Started without a list, the station waits for scanned tags until Stop.
    settings.keepRunning = rows_.empty();
    saveSettings();
    QString error;
    if (!engine_.start(settings, rows_, &error)) {
        say(error);
        return;
    }
    showTiles(settings.ports);
    for (int index = 0; index < tileCount(); ++index)
        showPort(index);
    setRunning(true);
    showTotals();
    say(settings.keepRunning ? "Batch started: scan a tag for each detector." : "Batch started: plug detectors in.");
}

void StationWindow::stop()
{
    if (!engine_.running())
        return;
    engine_.stop();
    stop_->setEnabled(false);
    say("Stopping: the detectors in hand finish.");
}

void StationWindow::batchEnded()
{
    setRunning(false);
    for (int index = 0; index < tileCount(); ++index)
        showPort(index);
    showTotals();
    StationTotals totals = engine_.totals();
    say(QString("Batch done: %1 provisioned, %2 failed, %3 not started.").arg(totals.done).arg(totals.failed).arg(totals.left));
    // Rows not taken stay in the list for the next Start; taken rows are done with.
    std::vector<BatchRow> left = engine_.untakenRows();
    rows_ = left;
    typedRows_ = 0;
    batchName_.clear();
    showBatchSize();
    if (closeAfterStop_)
        QTimer::singleShot(0, this, &QWidget::close);  // not from inside a close event
}

void StationWindow::setRunning(bool running)
{
    start_->setEnabled(!running);
    stop_->setEnabled(running);
    openBatch_->setEnabled(!running);
    networkId_->setEnabled(!running);
    portBox_->setEnabled(!running);
    if (running)
        clock_.start();
    else
        clock_.stop();
}

bool StationWindow::exportCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes = records_->toCsv().toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

void StationWindow::closeEvent(QCloseEvent *event)
{
    if (engine_.running()) {
        event->ignore();
        if (closeAfterStop_)
            return;  // already stopping; the window closes when the batch ends
        auto answer = QMessageBox::question(this, "VT Provisioning Station",
                                            "A batch is running. Stop after the detectors in hand and close?");
        if (answer == QMessageBox::Yes && engine_.running()) {
            closeAfterStop_ = true;
            stop();
        } else if (answer == QMessageBox::Yes) {
            QTimer::singleShot(0, this, &QWidget::close);  // the batch ended while the question was open
        }
        return;
    }
    saveSettings();
    event->accept();
}

void StationWindow::say(const QString &text)
{
    message_->setText(text);
}

QString StationWindow::message() const
{
    return message_->text();
}

void StationWindow::saveSettings()
{
    settings_.ports.clear();
    for (const QString &port : tickedPorts())
        settings_.ports.push_back(port.toStdString());
    settings_.networkId = ParseNetworkId(networkId_->text().trimmed().toStdString()).value_or(0);
    if (!SaveStationSettings(settingsPath_, settings_))
        say("Can not write the settings file " + QString::fromStdString(settingsPath_));
}
