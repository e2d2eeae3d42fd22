/*
 * Builds and drives the provisioning station's main window: a set-up row, a grid of port tiles,
 * totals and next-scan lines, and the session records beside Needs attention. StationEngine runs
 * each batch and reports through signals handled by showPort, recordDetector, recordRefusal,
 * showTotals and batchEnded, while a 250 ms timer redraws tiles and totals between those signals.
 * Per-tile state lives in memories_, indexed like tiles_ and the engine's ports. held_ keeps, per
 * port name, the detectors awaiting the operator, oldest first. start() saves settings, reads the
 * session's earlier records once, then starts the engine and rebuilds tiles.
 */
#include "station/window/station_window.h"

#include "line/network_id.h"
#include "link/port_discovery.h"
#include "records/records_store.h"
#include "station/station_live.h"
#include "station/window/attention_list.h"
#include "station/window/contents_area.h"
#include "station/window/flow_layout.h"
#include "station/window/screen_fit.h"
#include "station/window/session_records.h"
#include "station/window/station_ports.h"
#include "station/window/typed_tag.h"
#include "ui/question_keys.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QStringList ToQt(const std::vector<std::string> &texts)
{
    QStringList list;
    for (const std::string &text : texts)
        list << QString::fromStdString(text);
    return list;
}

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The end's words for the detectors a list gave no row: " Not in the list: SN ... MAC ... (COM15)."
QString RefusedText(const std::vector<RefusedDetector> &refused)
{
    // Detectors refused for being absent from the list are grouped apart; other refusals keep
    // their own reason after the identity.
    QStringList notInList, other;
    for (const RefusedDetector &detector : refused) {
        QString identity = QString("SN %1 MAC %2 (%3)").arg(detector.serialNumber, detector.macAddress, detector.port);
        if (detector.reason == NOT_IN_THE_LIST)
            notInList << identity;
        else
            other << identity + ": " + detector.reason;
    }
    QString text;
    if (!notInList.isEmpty())
        text += " Not in the list: " + notInList.join(", ") + ".";
    if (!other.isEmpty())
        text += " Refused: " + other.join(", ") + ".";
    return text;
}

QString TagsOf(const std::vector<DetectorOutcome> &outcomes, SequenceEvent event)
{
    QStringList tags;
    // A failure carries its reason, as on the command line; an unconfirmed detector means one thing only.
    for (const DetectorOutcome &outcome : outcomes)
        if (outcome.event == event)
            tags << (event == SequenceEvent::Failed && !outcome.reason.isEmpty()
                         ? QString("%1 (%2): %3").arg(outcome.tag, outcome.port, outcome.reason)
                         : QString("%1 (%2)").arg(outcome.tag, outcome.port));
    // Failures may carry reasons containing commas, so they are separated by "; ", and other
    // outcomes by ", ".
    return tags.join(event == SequenceEvent::Failed ? "; " : ", ");
}

}  // namespace

// settings_ is loaded before the body runs, because the port list and the Network ID field below
// fall back on it; the session starts at the UTC time the window opens.
StationWindow::StationWindow(const StationOptions &options, const std::string &settingsPath, QWidget *parent)
    : QMainWindow(parent),
      settingsPath_(settingsPath),
      settings_(LoadStationSettings(settingsPath)),
      store_(std::make_unique<SessionStore>(StationRecordsLocation(), RecordsStore::NowUtc()))
{
    setWindowTitle("VT Provisioning Station");
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setSpacing(4);  // every line counts on a 1366 x 768 screen at 150 %
    layout->addWidget(makeSetupRow());

    auto *tileArea = new QWidget;
    grid_ = new QGridLayout(tileArea);
    grid_->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName("tiles");
    scroll->setWidgetResizable(true);
    scroll->setWidget(tileArea);

    totals_ = new QLabel;
    totals_->setObjectName("totals");
    QFont big = totals_->font();
    big.setPointSizeF(big.pointSizeF() * 1.2);
    totals_->setFont(big);

    auto *recordsBox = new QGroupBox("This session's records");
    auto *recordsLayout = new QVBoxLayout(recordsBox);
    recordsLayout->setContentsMargins(4, 4, 4, 4);
    recordsModel_ = new SessionRecordsModel(this);
    recordsView_ = new SessionRecordsView;
    recordsView_->setModel(recordsModel_);
    auto *exportButton = new QPushButton("Export CSV...");
    exportButton->setObjectName("exportCsv");
    connect(exportButton, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getSaveFileName(this, "Export records", "records.csv", "CSV files (*.csv)");
        if (!path.isEmpty())
            exportCsv(path);
    });
    recordsLayout->addWidget(recordsView_);
    recordsLayout->addWidget(exportButton, 0, Qt::AlignRight);

    auto *attentionBox = new QGroupBox("Needs attention (F8 or a click on the tile: seen to)");
    auto *attentionLayout = new QVBoxLayout(attentionBox);
    attentionLayout->setContentsMargins(4, 4, 4, 4);
    attention_ = new AttentionList;
    attentionLayout->addWidget(attention_);

    auto *lists = new QSplitter(Qt::Horizontal);
    lists->addWidget(recordsBox);
    lists->addWidget(attentionBox);
    // Each table's share follows what its columns want, so neither elides far more than the other.
    lists->setStretchFactor(0, 1);
    lists->setStretchFactor(1, 1);

    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(scroll);
    split->addWidget(lists);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({330, 290});  // two rows of tiles, and eight rows of records under them at 1280x800
    layout->addWidget(totals_);
    nextScan_ = new QLabel;
    nextScan_->setObjectName("nextScanLine");
    nextScan_->setFont(big);
    nextScan_->setWordWrap(true);
    layout->addWidget(nextScan_);
    // Stretch 1 gives the splitter all spare height; the labels above and below keep their natural
    // height.
    layout->addWidget(split, 1);
    message_ = new QLabel;
    message_->setObjectName("message");
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);
    auto *whole = new ContentsArea(central);
    whole->setObjectName("windowContents");
    setCentralWidget(whole);

    auto *quit = new QAction("Quit", this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // also where the platform has no Quit key, as on Windows
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);
    auto *seenTo = new QAction("Seen to", this);
    seenTo->setShortcut(QKeySequence(Qt::Key_F8));
    // The action belongs to the window, so F8 works whichever child widget has the focus.
    connect(seenTo, &QAction::triggered, this, &StationWindow::acknowledgeOldest);
    addAction(seenTo);

    // Engine signals carry port indexes; they match tile indexes because start() builds the tiles
    // from the same ticked ports it gives the engine.
    connect(&engine_, &StationEngine::portChanged, this, &StationWindow::showPort);
    connect(&engine_, &StationEngine::detectorFinished, this, &StationWindow::recordDetector);
    connect(&engine_, &StationEngine::detectorRefused, this, &StationWindow::recordRefusal);
    connect(&engine_, &StationEngine::totalsChanged, this, &StationWindow::showTotals);
    connect(&engine_, &StationEngine::finished, this, &StationWindow::batchEnded);
    // The waits are known: the bars and seconds left move between the engine's events.
    clock_.setInterval(250);
    // The timer runs only between setRunning(true) and setRunning(false), so these redraws happen
    // only during a batch.
    connect(&clock_, &QTimer::timeout, this, [this] {
        for (int index = 0; index < tileCount(); ++index)
            showPort(index);
        showTotals();
    });

    // Ports or a network ID given on the command line win over the remembered ones; an empty port
    // list there falls back to the saved one.
    listPorts(options.ports.empty() ? ToQt(settings_.ports) : ToQt(options.ports));
    int networkId = options.networkId.value_or(settings_.networkId);
    // A network ID of 0 is shown as an empty field, leaving the placeholder visible.
    networkId_->setText(networkId ? QString::number(networkId) : QString());
    // A batch file that fails to load only leaves a message through openBatch; the window still
    // opens.
    if (!options.batchFile.empty())
        openBatch(QString::fromStdString(options.batchFile));
    showBatchSize();
    showTiles(tickedPorts());
    showTotals();
    // Enables the set-up controls and keeps the clock stopped until Start.
    setRunning(false);
    // As large as a bench PC's screen allows, never larger than the screen's free area.
    OpenWithinScreen(this, QSize(1280, 800));
    // Scans are typed into whatever has the keyboard: the Tag field takes it back from anything but a field
    // the operator types into.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget *, QWidget *now) { keepTagFieldFocused(now); });
    tagInput_->setFocus();
}

void StationWindow::keepTagFieldFocused(QWidget *now)
{
    // The Tag field keeps the focus only when it already has it; any line edit may keep it, and
    // focus going to another window or to nothing is left alone.
    if (!now || now == tagInput_ || qobject_cast<QLineEdit *>(now) || now->window() != this)
        return;
    // Deferred to the next turn of the event loop so that the focus change in progress completes
    // first; the conditions are checked again because a modal dialog may have opened or the window
    // may have lost activation in the meantime.
    QTimer::singleShot(0, tagInput_, [this] {
        QWidget *focused = QApplication::focusWidget();
        if (isActiveWindow() && !QApplication::activeModalWidget() && focused != tagInput_ &&
            !qobject_cast<QLineEdit *>(focused)) {
            tagInput_->setFocus(Qt::OtherFocusReason);
            // With all its text selected, the field's next typed keys replace any leftover text
            // instead of being added to it.
            tagInput_->selectAll();
        }
    });
}

// Back from a dialog or another window: the keyboard goes to the Tag field.
void StationWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // At once: the keys of a scan may already wait behind the activation.
    QWidget *focused = QApplication::focusWidget();
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !QApplication::activeModalWidget() &&
        focused != tagInput_ && !qobject_cast<QLineEdit *>(focused)) {
        tagInput_->setFocus(Qt::ActiveWindowFocusReason);
        tagInput_->selectAll();
    }
}

// The focus moves while QWidget's own destructor closes the window: this window must not hear it any more.
StationWindow::~StationWindow()
{
    disconnect(focusWatch_);
}

QWidget *StationWindow::makeSetupRow()
{
    auto *box = new QGroupBox("Set-up");
    auto *row = new QGridLayout(box);
    row->setVerticalSpacing(4);

    portBox_ = new QWidget;
    // Many ports wrap onto more rows rather than widen the window past a small screen.
    auto *ticks = new FlowLayout(portBox_);
    ticks->setContentsMargins(0, 0, 0, 0);
    ticks->setSpacing(12);
    ticks->setRowSpacing(2);
    auto *refresh = new QPushButton("Refresh");
    refresh->setObjectName("refresh");
    refresh->setToolTip("Read the ports present again");
    // Refresh keeps the current ticks and re-reads the ports; it rebuilds tiles only when idle, so
    // during a batch each tile keeps its engine index.
    connect(refresh, &QPushButton::clicked, this, [this] {
        listPorts(tickedPorts());
        if (!engine_.running())
            showTiles(tickedPorts());
    });
    row->addWidget(new QLabel("Ports"), 0, 0);
    row->addWidget(portBox_, 0, 1, 1, 4);
    row->addWidget(refresh, 0, 5);

    networkId_ = new QLineEdit;
    networkId_->setObjectName("networkId");
    networkId_->setPlaceholderText("e.g. 900 or 0x384");
    networkId_->setMaximumWidth(120);
    // Wide enough for the longest hex form "0x0000" plus a margin for the frame.
    networkId_->setMinimumWidth(networkId_->fontMetrics().horizontalAdvance("0x0000") + 16);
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
    // Return sends the text to addTypedTag and empties the field for the next scan, whether the
    // tag was taken or refused.
    connect(tagInput_, &QLineEdit::returnPressed, this, [this] {
        addTypedTag(tagInput_->text());
        tagInput_->clear();
    });
    row->addWidget(new QLabel("Tag"), 2, 0);
    row->addWidget(tagInput_, 2, 1, 1, 3);
    notices_ = new QLabel;
    notices_->setObjectName("notices");
    notices_->setWordWrap(true);
    // Plain text, so tags and file names in notices are shown exactly as written, never read as
    // markup.
    notices_->setTextFormat(Qt::PlainText);
    row->addWidget(notices_, 3, 1, 1, 5);

    start_ = new QPushButton("Start (F5)");
    start_->setObjectName("start");
    start_->setShortcut(QKeySequence(Qt::Key_F5));
    connect(start_, &QPushButton::clicked, this, &StationWindow::start);
    stop_ = new QPushButton("Stop (Esc)");
    stop_->setObjectName("stop");
    // A disabled button ignores its shortcut, so Esc stops only while setRunning has Stop enabled.
    stop_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(stop_, &QPushButton::clicked, this, &StationWindow::stop);
    row->addWidget(start_, 2, 4);
    row->addWidget(stop_, 2, 5);
    return box;
}

// The present ports, each with a tick box; ticked ports that are not present stay listed, ticked.
void StationWindow::listPorts(const QStringList &ticked)
{
    // The boxes are rebuilt from scratch on each call; portTicks_ is then refilled to match.
    for (auto &[port, tick] : portTicks_)
        delete tick;
    portTicks_.clear();
    // Present ports come first, in discovery order, then ticked ports that are not present, so a
    // saved port that is unplugged stays ticked and is saved again.
    presentPorts_ = StationPorts();
    QStringList ports = presentPorts_;
    for (const QString &port : ticked)
        if (!ports.contains(port))
            ports << port;
    for (const QString &port : ports) {
        bool present = presentPorts_.contains(port);
        auto *tick = new QCheckBox(present ? port : port + " (not present)");
        tick->setObjectName("port_" + port);
        tick->setProperty("port", port);
        // Only ports passed in as ticked start ticked; a newly present port starts unticked.
        tick->setChecked(ticked.contains(port));
        // Toggling during a batch redraws nothing, and setRunning also disables portBox_ while one
        // runs.
        connect(tick, &QCheckBox::toggled, this, [this] {
            if (!engine_.running())
                showTiles(tickedPorts());
        });
        portBox_->layout()->addWidget(tick);
        portTicks_[port] = tick;
    }
    // The list is empty only when no port is present and none was ticked.
    if (ports.isEmpty())
        say("No serial ports present.");
}

QStringList StationWindow::tickedPorts() const
{
    QStringList ports;
    // Reads the boxes in layout order, which is listPorts' order, taking the name from the "port"
    // property rather than the box text, which may end in " (not present)".
    for (int index = 0; index < portBox_->layout()->count(); ++index)
        if (auto *tick = qobject_cast<QCheckBox *>(portBox_->layout()->itemAt(index)->widget()); tick && tick->isChecked())
            ports << tick->property("port").toString();
    return ports;
}

void StationWindow::showTiles(const QStringList &ports)
{
    // Tiles and memories are rebuilt together so that memories_[i] always belongs to tiles_[i].
    for (PortTile *tile : tiles_)
        delete tile;
    tiles_.clear();
    // Fresh memories forget detectors shown as done; detectors held for attention are restored
    // from held_ below, which outlives the tiles.
    memories_.assign(ports.size(), TileMemory());
    int columns = GridColumns(static_cast<int>(ports.size()));
    for (int index = 0; index < static_cast<int>(ports.size()); ++index) {
        auto *tile = new PortTile(ports[index]);
        grid_->addWidget(tile, index / columns, index % columns);
        tiles_.push_back(tile);
        // The index is captured by value, so each tile's acknowledgement names its own position.
        connect(tile, &PortTile::acknowledged, this, [this, index] { acknowledgeTile(index); });
        memories_[index].notPresent = !presentPorts_.contains(ports[index]);
        auto held = held_.find(ports[index]);
        // A port whose detectors still await the operator shows the oldest of them as soon as its
        // tile exists.
        if (held != held_.end() && !held->second.empty())
            memories_[index].attention = held->second.front().outcome;
        // Before a batch the engine has no status for this port, so an idle status naming only the
        // port is drawn.
        PortStatus idle;
        idle.port = ports[index];
        tile->showView(ViewOfPort(idle, memories_[index], NowMs()));
    }
}

void StationWindow::showPort(int index)
{
    const std::vector<PortStatus> &ports = engine_.ports();
    // Indexes outside either the tiles or the engine's port list are ignored.
    if (index < 0 || index >= tileCount() || index >= static_cast<int>(ports.size()))
        return;
    // The third argument is true only while a running batch still has untaken rows.
    FollowState(ports[index], memories_[index], engine_.running() && engine_.totals().left > 0);
    memories_[index].stopAsked = stopAsked_;
    // Only the tile that the next scan goes to is marked.
    memories_[index].nextScan = engine_.running() && engine_.nextScanTarget() == index;
    tiles_[index]->showView(ViewOfPort(ports[index], memories_[index], NowMs()));
}

void StationWindow::showTotals()
{
    int inProgress = 0;
    // Idle, left is the whole list; while running, it is the engine's untaken rows plus the ports
    // holding a row. For example, 10 untaken and 2 in hand show "Left 12".
    int left = static_cast<int>(rows_.size());
    if (engine_.running()) {
        for (const PortStatus &port : engine_.ports())
            inProgress += port.row >= 0 ? 1 : 0;
        left = engine_.totals().left + inProgress;
    }
    totals_->setText(tally_.line(inProgress, left, NowMs()));
    showNextScan();
}

void StationWindow::showNextScan()
{
    if (!engine_.running()) {
        nextScan_->clear();
        nextScan_->hide();  // its line goes to the tiles until a batch runs
        return;
    }
    QString text;
    int target = engine_.nextScanTarget();
    // A negative target means no detector waits for a tag.
    if (target >= 0) {
        const PortStatus &port = engine_.ports()[target];
        text = QString("Next scan goes to %1, SN %2, MAC %3").arg(port.port, port.waitingSerial, port.waitingMac);
    }
    std::vector<BatchRow> queued = engine_.queuedRows();
    // With no list loaded, queued scans replace the next-scan text, since each goes to whichever
    // detector is identified next.
    if (!queued.empty() && batchName_.isEmpty()) {
        QStringList tags;
        for (const BatchRow &row : queued)
            tags << QString::fromStdString(row.tag);
        constexpr int SHOWN_TAGS = 8;
        // At most eight tags are listed: ten queued show the first eight followed by ", ...".
        QString shown = tags.mid(0, SHOWN_TAGS).join(", ") + (tags.size() > SHOWN_TAGS ? ", ..." : "");
        text = QString("No detector waits for a tag: %1 scanned tag%2 queued (%3), each for the next detector "
                       "identified")
                   .arg(tags.size())
                   .arg(tags.size() == 1 ? "" : "s")
                   .arg(shown);
    }
    nextScan_->setText(text);
    nextScan_->show();
}

QString StationWindow::nextScanText() const
{
    return nextScan_->text();
}

QString StationWindow::totalsText() const
{
    return totals_->text();
}

// A detector's run ended: one row joins the table, counted as it comes; the store is asked about this
// detector alone, for the time and state its record holds.
void StationWindow::recordDetector(int index, const SequenceReport &report)
{
    const std::vector<PortStatus> &ports = engine_.ports();
    if (index < 0 || index >= static_cast<int>(ports.size()) || index >= tileCount())
        return;
    const PortStatus &port = ports[index];
    DetectorOutcome outcome;
    // Any event other than Provisioned or Unconfirmed is filed as Failed, here and in every count
    // built from batchOutcomes_.
    outcome.event = report.event == SequenceEvent::Provisioned || report.event == SequenceEvent::Unconfirmed
                        ? report.event
                        : SequenceEvent::Failed;
    outcome.port = port.port;
    // A field in the report wins; an empty one falls back to what the port last showed.
    outcome.tag = report.deviceTag.empty() ? port.tag : QString::fromStdString(report.deviceTag);
    outcome.serialNumber = report.serialNumber.empty() ? port.serialNumber : QString::fromStdString(report.serialNumber);
    outcome.macAddress = report.macAddress.empty() ? port.macAddress : QString::fromStdString(report.macAddress);
    outcome.reason = port.failure;
    outcome.warning = port.warning;

    // The network ID comes from the report, else from the first list row with this tag that gives
    // one, else from the field; 0 throughout leaves the column empty.
    int networkId = report.networkId;
    for (const BatchRow &row : rows_)
        if (!networkId && QString::fromStdString(row.tag) == outcome.tag)
            networkId = row.networkId.value_or(0);
    if (!networkId)
        networkId = ParseNetworkId(networkId_->text().trimmed().toStdString()).value_or(0);

    // An unconfirmed row carries the fixed meaning in place of a reason.
    SessionRecord record{QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), outcome.port, outcome.tag,
                         outcome.serialNumber, outcome.macAddress, networkId ? QString::number(networkId) : QString(),
                         OutcomeWord(outcome.event), outcome.event == SequenceEvent::Unconfirmed
                                                         ? QString(UNCONFIRMED_MEANING)
                                                         : outcome.reason};
    // The warning follows any reason after "; " so both stay readable in one cell.
    auto warn = [](SessionRecord &row) { row.reason += QString(row.reason.isEmpty() ? "" : "; ") + SENDING_WARNING; };
    if (!outcome.warning.isEmpty())
        warn(record);
    // The row appears at once with the window's clock; the key lets the store's time replace that
    // time below.
    int key = recordsModel_->append(record);
    // The store has the time the key was recorded, and whether its row was marked after sending.
    if (outcome.event != SequenceEvent::Failed && !outcome.macAddress.isEmpty()) {
        // Reached only for runs that did not fail and have a MAC; the others keep the window's row
        // as it is.
        EventRow stored;
        std::string error;
        // A false result with no error means the store holds no row for this MAC, and the window's
        // row stays as it is.
        if (store_->readDetector(outcome.macAddress.toStdString(), stored, error)) {
            record.time = LocalTimeOf(stored.time);
            // A stored state of "sending" adds the warning only when the port gave none, so it is
            // never appended twice.
            if (stored.state == "sending" && outcome.warning.isEmpty()) {
                outcome.warning = SENDING_WARNING;
                warn(record);
            }
            recordsModel_->update(key, record);
        } else if (!error.empty()) {
            say("The records store can not be read (" + QString::fromStdString(error) + ").");
        }
    }
    tally_.finished(outcome.event, NowMs());
    // batchOutcomes_ feeds batchEnded's summary and is cleared at each Start; the tally keeps
    // counting across batches.
    batchOutcomes_.push_back(outcome);

    // A detector done shows until the next one is on; one that needs the operator, until seen to.
    bool complete = outcome.event == SequenceEvent::Provisioned && port.state != PortState::Failed &&
                    outcome.warning.isEmpty();
    // A provisioned report on a port now marked Failed, or one with a warning, is still held for
    // attention.
    if (complete) {
        memories_[index].done = outcome;
    } else {
        holdForAttention(index, outcome);
    }
    showPort(index);
    showTotals();
}

// A detector to be put aside stays on its tile and in Needs attention until the operator has seen to it.
void StationWindow::holdForAttention(int index, const DetectorOutcome &outcome)
{
    // Clearing done keeps the tile from showing a finished detector over one that needs attention.
    memories_[index].done.reset();
    std::deque<HeldDetector> &held = held_[outcome.port];
    // Keyed by port name, not tile index, so held detectors survive a rebuild of the tiles for
    // another set of ports.
    held.push_back({attention_->add(outcome), outcome});
    // The tile shows the oldest waiting detector for its port, not the newest.
    memories_[index].attention = held.front().outcome;
}

// A detector the list gives no row: nothing was sent to it; it joins the records table and Needs attention.
void StationWindow::recordRefusal(int index)
{
    const std::vector<PortStatus> &ports = engine_.ports();
    if (index < 0 || index >= static_cast<int>(ports.size()) || index >= tileCount())
        return;
    const PortStatus &port = ports[index];
    DetectorOutcome outcome;
    outcome.port = port.port;
    outcome.serialNumber = port.refusedSerial;
    outcome.macAddress = port.refusedMac;
    outcome.refusal = port.refusal;
    // The row has no tag and no network ID. Refusals go neither to the tally nor to
    // batchOutcomes_; batchEnded reads them from the engine instead.
    recordsModel_->append({QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), outcome.port, QString(),
                           outcome.serialNumber, outcome.macAddress, QString(), OutcomeWordOf(outcome),
                           outcome.refusal + ": " + REFUSED_MEANING});
    holdForAttention(index, outcome);
    showPort(index);
}

void StationWindow::acknowledgeTile(int index)
{
    if (index < 0 || index >= tileCount())
        return;
    // The port is the tile's object name without its "tile_" prefix: "tile_COM31" gives "COM31".
    QString port = tiles_[index]->objectName().mid(QString("tile_").size());
    std::deque<HeldDetector> &held = held_[port];
    if (held.empty())
        return;
    // Each call clears only the oldest held detector for the port; the tile then shows the next
    // one, if any.
    attention_->acknowledge(held.front().key);
    held.pop_front();
    if (held.empty())
        memories_[index].attention.reset();
    else
        memories_[index].attention = held.front().outcome;
    const std::vector<PortStatus> &ports = engine_.ports();
    PortStatus idle;
    idle.port = port;
    // When idle, or when the engine's port at this index is another port, the tile is drawn from
    // an idle status, so an acknowledgement shows even with no batch running.
    const PortStatus &current = index < static_cast<int>(ports.size()) && ports[index].port == port ? ports[index] : idle;
    tiles_[index]->showView(ViewOfPort(current, memories_[index], NowMs()));
}

void StationWindow::acknowledgeOldest()
{
    // A negative key means nothing waits.
    int key = attention_->oldestWaiting();
    if (key < 0)
        return;
    // Looks for the port whose oldest held detector has this key; if that port has a tile,
    // acknowledgeTile clears both the list entry and the tile.
    for (auto &[port, held] : held_) {
        if (held.empty() || held.front().key != key)
            continue;
        for (int index = 0; index < tileCount(); ++index)
            if (tiles_[index]->objectName() == "tile_" + port) {
                acknowledgeTile(index);
                return;
            }
        held.pop_front();  // its port has no tile in this batch
    }
    // Reached when no tile took the key: the list entry is cleared directly.
    attention_->acknowledge(key);
}

// The session's rows this station wrote before its first batch (a window opened mid-shift, another
// program on these ports), read once; from then on each finished detector adds its own row.
void StationWindow::loadSession(const QStringList &ports)
{
    if (sessionLoaded_)
        return;
    // Set before reading, so a failed read is not tried again at a later Start.
    sessionLoaded_ = true;
    std::vector<SessionRecord> records;
    std::string error;
    // On success the table's rows are replaced by the store's rows, oldest first as reset expects.
    if (store_->readSession(ports, records, error))
        recordsModel_->reset(std::move(records));
    else
        say("The records store can not be read (" + QString::fromStdString(error) + "): the table shows this window's detectors.");
}

bool StationWindow::openBatch(const QString &path)
{
    std::vector<BatchRow> rows;
    std::string error;
    // A list that fails to load leaves the current rows, name and typed count as they were.
    if (!LoadBatchFile(path.toStdString(), rows, error)) {
        say(QString::fromStdString(error));
        return false;
    }
    rows_ = std::move(rows);
    // rows_ is replaced whole, so tags typed before the list was opened are dropped along with
    // their count.
    typedRows_ = 0;
    batchName_ = QFileInfo(path).fileName();
    // The next Open... starts in this list's folder; saveSettings writes it at Start or on close.
    settings_.batchFolder = QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toStdString();
    showBatchSize();
    showTotals();
    say(QString("%1 rows from %2.").arg(rows_.size()).arg(batchName_));
    return true;
}

// A tag typed or scanned: "TAG" or "TAG,NETWORK_ID", checked as a row of a batch list.
void StationWindow::addTypedTag(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    // A detector's own label scanned: its tag comes next.
    if (engine_.running() && engine_.pickByLabel(text)) {
        // pickByLabel has made the labelled detector the next scan target; the label itself never
        // becomes a row.
        const PortStatus &port = engine_.ports()[engine_.nextScanTarget()];
        showTotals();
        say(QString("Next scan goes to %1, SN %2: scan its tag.").arg(port.port, port.waitingSerial));
        return;
    }
    // The target is read before the row is added, so the message names the detector that was
    // waiting when the tag arrived.
    int target = engine_.running() ? engine_.nextScanTarget() : -1;
    QString why;
    // Each detector's tag comes from the list by its label: a scanned tag could only go astray.
    if (NamesDetectors(rows_)) {
        // The first row decides the wording: with no serial number there, the list names its
        // detectors by MAC.
        say(QString("Tag %1 refused: the list gives each detector its tag by its %2.")
                .arg(text.trimmed(), rows_.front().serial.empty() ? "MAC" : "serial number"));
        return;
    }
    std::optional<BatchRow> row = TypedRow(text, rows_, why);
    if (!row) {
        say(QString("Tag %1 refused: %2.").arg(text.trimmed(), why));
        return;
    }
    // Typed rows join rows_ and are counted in typedRows_, which showBatchSize subtracts from the
    // list's own count.
    rows_.push_back(*row);
    ++typedRows_;
    // While running, the engine gets the row at once; when idle, the row waits in rows_ for Start.
    if (engine_.running())
        engine_.addRow(*row);
    showBatchSize();
    showTotals();
    QString tag = QString::fromStdString(row->tag);
    if (target >= 0) {
        const PortStatus &port = engine_.ports()[target];
        say(QString("Tag %1 goes to %2, SN %3.").arg(tag, port.port, port.waitingSerial));
    } else {
        say("Tag " + tag + " goes to the next detector that answers.");
    }
}

void StationWindow::showBatchSize()
{
    // Example: a list "b.csv" of 20 rows plus 2 typed tags shows "b.csv: 20 rows, 2 typed".
    QString text = batchName_.isEmpty() ? QString("no list") : QString("%1").arg(batchName_);
    text += QString(": %1 rows").arg(rows_.size() - typedRows_);
    if (NamesDetectors(rows_))
        text += rows_.front().serial.empty() ? " by MAC" : " by serial number";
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
    // An empty field is allowed only if every row has its own network ID, as the loop below
    // checks.
    if (!networkId_->text().trimmed().isEmpty()) {
        settings.networkId = ParseNetworkId(networkId_->text().trimmed().toStdString());
        // 0 is no network: every detector's run would refuse it, so the batch does not start with it.
        if (!settings.networkId || *settings.networkId == 0) {
            say("The network ID is 1 to 65535, decimal or 0x hex.");
            return;
        }
    }
    // The first row without its own ID stops the start, naming its line in the list, when the
    // field gives none.
    for (const BatchRow &row : rows_)
        if (!row.networkId && !settings.networkId) {
            say(QString("Row %1 (%2) has no network ID: enter one.").arg(row.lineNumber).arg(QString::fromStdString(row.tag)));
            return;
        }
    // Started without a list, the station waits for scanned tags until Stop.
    settings.keepRunning = rows_.empty();
    // Saved before the engine starts, so the ticked ports and network ID are kept even if the
    // start fails.
    saveSettings();
    // The earlier session is read with the ports of the first batch only; later Starts skip the
    // read.
    loadSession(settings.ports);
    QString error;
    // A failed start leaves the window idle, with live_, tiles, tally and outcomes untouched.
    if (!engine_.start(settings, rows_, &error)) {
        say(error);
        return;
    }
    // live_ exists only while a batch runs; batchEnded resets it.
    live_ = std::make_unique<StationLive>(engine_, StationRecordsLocation());
    stopAsked_ = false;
    batchOutcomes_.clear();
    // Only the first batch's start matters to the pace; batchStarted ignores later ones.
    tally_.batchStarted(NowMs());
    // Ports are read again so the new tiles mark which ticked ports are missing.
    presentPorts_ = StationPorts();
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
    stopAsked_ = true;
    engine_.stop();
    // Start stays disabled as well until batchEnded calls setRunning(false), while the detectors
    // in hand finish.
    stop_->setEnabled(false);
    say("Stopping: the detectors in hand finish.");
}

// The end names every detector that needs the operator, as the command line does.
void StationWindow::batchEnded()
{
    live_.reset();
    setRunning(false);
    for (int index = 0; index < tileCount(); ++index)
        showPort(index);
    // The rows no detector took; they are reported as not started.
    std::vector<BatchRow> left = engine_.untakenRows();
    int provisioned = 0;
    for (const DetectorOutcome &outcome : batchOutcomes_)
        provisioned += outcome.event == SequenceEvent::Provisioned ? 1 : 0;
    int unconfirmed = static_cast<int>(std::count_if(batchOutcomes_.begin(), batchOutcomes_.end(), [](const auto &o) {
        return o.event == SequenceEvent::Unconfirmed;
    }));
    // Every outcome that is neither provisioned nor unconfirmed was filed as failed by
    // recordDetector.
    int failed = static_cast<int>(batchOutcomes_.size()) - provisioned - unconfirmed;
    QString text = QString("Batch %1: %2 provisioned, %3 unconfirmed, %4 failed, %5 not started.")
                       .arg(stopAsked_ ? "stopped" : "done")
                       .arg(provisioned)
                       .arg(unconfirmed)
                       .arg(failed)
                       .arg(left.size());
    if (unconfirmed)
        text += " Unconfirmed: " + TagsOf(batchOutcomes_, SequenceEvent::Unconfirmed) + ".";
    if (failed)
        text += " Failed: " + TagsOf(batchOutcomes_, SequenceEvent::Failed) + ".";
    QStringList warned;
    for (const DetectorOutcome &outcome : batchOutcomes_)
        if (!outcome.warning.isEmpty())
            warned << outcome.tag;
    if (!warned.isEmpty())
        text += QString(" %1: %2.").arg(warned.join(", "), SENDING_WARNING);
    if (!left.empty()) {
        QStringList tags;
        for (const BatchRow &row : left)
            tags << QString::fromStdString(row.tag);
        text += " Not started: " + tags.join(", ") + ".";
    }
    text += RefusedText(engine_.refusedDetectors());
    // Rows of a list not taken stay in the list for the next Start, said so; scanned tags not taken are dropped:
    // a tag scanned for a detector of this batch never becomes the next batch's list unseen.
    bool fromList = !batchName_.isEmpty() && rows_.size() > static_cast<std::size_t>(typedRows_);
    if (!left.empty() && fromList) {
        text += QString(" The %1 not started stay in the list for the next Start.").arg(left.size());
        // Strips an earlier 12-character prefix "the rest of ", so a list stopped twice reads "the
        // rest of b.csv", not "the rest of the rest of b.csv".
        batchName_ = "the rest of " + (batchName_.startsWith("the rest of ") ? batchName_.mid(12) : batchName_);
        // typedRows_ is reset below, so any typed rows among those kept count as list rows from
        // now on.
        rows_ = left;
    } else {
        if (!left.empty())
            text += " Scan them again for the next batch.";
        batchName_.clear();
        rows_.clear();
    }
    typedRows_ = 0;
    say(text);
    showBatchSize();
    showTotals();
    // closeAfterStop_ is set only when the operator chose to close during a batch.
    if (closeAfterStop_)
        QTimer::singleShot(0, this, &QWidget::close);  // not from inside a close event
}

void StationWindow::setRunning(bool running)
{
    start_->setEnabled(!running);
    stop_->setEnabled(running);
    openBatch_->setEnabled(!running);
    networkId_->setEnabled(!running);
    // Ticks cannot change during a batch, so tile indexes keep matching the engine's ports.
    portBox_->setEnabled(!running);
    if (running)
        clock_.start();
    else
        clock_.stop();
}

bool StationWindow::exportCsv(const QString &path)
{
    QFile file(path);
    QByteArray bytes = recordsModel_->toCsv().toUtf8();
    // Truncate empties an existing file first; a short write or a failed flush counts as a
    // failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        say(QString("Can not write %1: %2.").arg(path, file.errorString()));
        return false;
    }
    // rowCount counts every row, the same rows toCsv wrote.
    say(QString("Wrote %1 rows to %2.").arg(recordsModel_->rowCount()).arg(QFileInfo(path).absoluteFilePath()));
    return true;
}

void StationWindow::closeEvent(QCloseEvent *event)
{
    // A running batch never closes at once: the close is ignored, and the window closes only once
    // the batch has ended.
    if (engine_.running()) {
        event->ignore();
        if (closeAfterStop_)
            return;  // already stopping; the window closes when the batch ends
        QMessageBox box(QMessageBox::Question, "VT Provisioning Station",
                        "A batch is running. Stop after the detectors in hand and close?",
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        int answer = QMessageBox::No;
        {
            LettersDoNotAnswer scanProof(&box);
            answer = box.exec();
        }
        // Running is checked again because the batch may have ended while the question was open.
        if (answer == QMessageBox::Yes && engine_.running()) {
            closeAfterStop_ = true;
            stop();
        } else if (answer == QMessageBox::Yes) {
            QTimer::singleShot(0, this, &QWidget::close);  // the batch ended while the question was open
        }
        return;
    }
    // The window goes either way; the technician learns that the ports and folder were not kept and why.
    if (!saveSettings()) {
        settingsSaved_ = false;
        QMessageBox::warning(this, "Settings not saved",
                             "The station's settings could not be saved to " +
                                 QDir::toNativeSeparators(QFileInfo(QString::fromStdString(settingsPath_)).absoluteFilePath()) +
                                 ".");
    }
    event->accept();
}

// Said in the status line and beside the Tag field, where the last few stay to be read.
void StationWindow::say(const QString &text)
{
    message_->setText(text);
    constexpr int KEPT_NOTICES = 3;
    // Newest first; with three kept, a fourth notice pushes out the oldest.
    lastNotices_.prepend(QTime::currentTime().toString("HH:mm:ss") + "  " + text);
    while (lastNotices_.size() > KEPT_NOTICES)
        lastNotices_.removeLast();
    notices_->setText(lastNotices_.join("\n"));
}

QString StationWindow::notices() const
{
    return notices_->text();
}

QString StationWindow::message() const
{
    return message_->text();
}

bool StationWindow::saveSettings()
{
    settings_.ports.clear();
    for (const QString &port : tickedPorts())
        settings_.ports.push_back(port.toStdString());
    // An empty or unreadable field is saved as 0, which the constructor shows again as an empty
    // field.
    settings_.networkId = ParseNetworkId(networkId_->text().trimmed().toStdString()).value_or(0);
    if (SaveStationSettings(settingsPath_, settings_))
        return true;
    say("Can not write the settings file " +
        QDir::toNativeSeparators(QFileInfo(QString::fromStdString(settingsPath_)).absoluteFilePath()));
    return false;
}
