#include "station/window/port_tile.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

const char *const UNCONFIRMED_MEANING =
    "the command went out, the detector did not confirm it: it may hold the key. Take it off and put it aside.";
const char *const SENDING_WARNING = "the key is recorded as sending: check the records database";
const char *const REFUSED_MEANING = "nothing was sent to it: take it off and put it aside";

namespace {

constexpr double IDENTIFY_SECONDS = 4.5;
constexpr double PROVISION_SECONDS = 3.0;
constexpr double CYCLE_SECONDS = IDENTIFY_SECONDS + PROVISION_SECONDS;
// A worker looks at a port again about every two seconds: a port waiting longer holds no answering detector.
constexpr qint64 NOTHING_PLUGGED_MS = 2500;

QString DetectorText(const QString &serialNumber, const QString &macAddress)
{
    QStringList detector;
    if (!serialNumber.isEmpty())
        detector << "SN " + serialNumber;
    if (!macAddress.isEmpty())
        detector << "MAC " + macAddress;
    return detector.join("   ");
}

// The words for the detector in hand, as a tile says them while nothing else is held.
QString WordOfState(PortState state)
{
    switch (state) {
    case PortState::Waiting: return "waiting for a detector";
    case PortState::Identifying: return "identifying";
    case PortState::Provisioning: return "provisioning";
    case PortState::Done: return "provisioned: take it off";
    case PortState::Failed: return "failed: take it off and put it aside";
    case PortState::Stopped: return "stopped";
    }
    return QString();
}

void ShowOutcome(TileView &view, const DetectorOutcome &outcome)
{
    view.tag = outcome.tag.isEmpty() ? QString() : "Tag " + outcome.tag;
    view.detector = DetectorText(outcome.serialNumber, outcome.macAddress);
    view.warning = outcome.warning.isEmpty() ? QString() : QString(SENDING_WARNING);
    if (!outcome.refusal.isEmpty()) {
        view.look = TileLook::Failed;
        view.word = outcome.refusal;
        view.reason = REFUSED_MEANING;
        return;
    }
    switch (outcome.event) {
    case SequenceEvent::Provisioned:
        view.look = TileLook::Done;
        view.word = "provisioned: take it off";
        view.reason = outcome.reason;  // provisioned, but the log or the YPIF file is missing
        if (!outcome.reason.isEmpty() || !outcome.warning.isEmpty()) {
            view.look = TileLook::Failed;
            view.word = "provisioned: take it off and see to it";
        }
        break;
    case SequenceEvent::Unconfirmed:
        view.look = TileLook::Failed;
        view.word = "unconfirmed";
        view.reason = UNCONFIRMED_MEANING;
        break;
    default:
        view.look = TileLook::Failed;
        view.word = "failed: take it off and put it aside";
        view.reason = outcome.reason;
        break;
    }
}

// A detector identified on the port that waits for its tag: with its label, marked if the next scan is its.
void ShowWaiting(TileView &view, const PortStatus &current, const TileMemory &memory)
{
    view.look = TileLook::Working;
    view.detector = DetectorText(current.waitingSerial, current.waitingMac);
    view.showProgress = false;
    view.warning.clear();
    if (current.reservedRow >= 0) {
        view.word = "tag scanned: taking it";
        view.tag = "Tag " + current.reservedTag;
        view.reason = "it goes in when the detector is looked at again, in a few seconds";
    } else {
        view.word = "scan a tag";
        view.tag.clear();
        view.nextScan = memory.nextScan;
        view.reason = memory.nextScan ? "the next tag scanned goes to this detector"
                                      : "waits for its tag: scans go to the marked tile first";
    }
}

}  // namespace

const char *LookName(TileLook look)
{
    switch (look) {
    case TileLook::Waiting: return "waiting";
    case TileLook::Working: return "working";
    case TileLook::Done: return "done";
    case TileLook::Failed: return "failed";
    }
    return "";
}

const char *LookColour(TileLook look)
{
    switch (look) {
    case TileLook::Waiting: return "#d9d9d9";
    case TileLook::Working: return "#ffd966";
    case TileLook::Done: return "#93c47d";
    case TileLook::Failed: return "#e06666";
    }
    return "#ffffff";
}

CycleProgress ProgressOfState(PortState state, qint64 elapsedMs)
{
    double elapsed = static_cast<double>(std::max<qint64>(elapsedMs, 0)) / 1000.0;
    double through = 0;
    switch (state) {
    case PortState::Waiting:
    case PortState::Stopped: return {0, 0};
    case PortState::Done:
    case PortState::Failed: return {100, 0};
    case PortState::Identifying: through = std::min(elapsed, IDENTIFY_SECONDS); break;
    case PortState::Provisioning: through = IDENTIFY_SECONDS + std::min(elapsed, PROVISION_SECONDS); break;
    }
    // The waits are known, the answers are not: the bar stops short of the end until the state moves on.
    return {std::min(99, static_cast<int>(100 * through / CYCLE_SECONDS)), CYCLE_SECONDS - through};
}

QString OutcomeWord(SequenceEvent event)
{
    switch (event) {
    case SequenceEvent::Provisioned: return "provisioned";
    case SequenceEvent::Unconfirmed: return "unconfirmed";
    default: return "failed";  // also a run that stopped before the command went out
    }
}

QString OutcomeWordOf(const DetectorOutcome &outcome)
{
    return outcome.refusal.isEmpty() ? OutcomeWord(outcome.event) : QString("refused");
}

void FollowState(const PortStatus &current, TileMemory &memory, bool rowsWaiting)
{
    if (current.state == PortState::Provisioning && memory.previous != PortState::Provisioning) {
        memory.done.reset();  // the next detector is on: the one done has been taken off
        memory.noAnswer = memory.needsTag = false;
        memory.waitingSerial.clear();
        memory.waitingMac.clear();
    }
    if (current.state == PortState::Identifying && current.row < 0 &&
        (!current.serialNumber.isEmpty() || !current.macAddress.isEmpty())) {
        memory.waitingSerial = current.serialNumber;
        memory.waitingMac = current.macAddress;
    }
    if (current.state == PortState::Waiting && memory.previous == PortState::Identifying) {
        // No row followed the identification. A detector already finished here is identified again and
        // again while it stays attached; anything else either did not answer or found no row to take.
        bool held = memory.done || memory.attention || !current.refusal.isEmpty();
        memory.noAnswer = !held && rowsWaiting;
        memory.needsTag = !held && !rowsWaiting;
    }
    memory.previous = current.state;
}

TileView ViewOfPort(const PortStatus &current, const TileMemory &memory, qint64 nowMs)
{
    TileView view;
    if (memory.notPresent) {
        view.word = "not present";
        view.reason = current.port + " is not among the ports of this PC: plug its adapter in, or untick it.";
        return view;
    }
    const bool working = current.state == PortState::Identifying || current.state == PortState::Provisioning;
    CycleProgress cycle = ProgressOfState(current.state, nowMs - current.stateSinceMs);
    const bool identified = current.state == PortState::Identifying && current.row < 0 && current.refusal.isEmpty() &&
                            (!current.serialNumber.isEmpty() || !current.macAddress.isEmpty());

    // What the port does now: the whole tile, or one line under a detector that waits for the operator.
    TileView now;
    now.look = working ? TileLook::Working : TileLook::Waiting;
    now.word = WordOfState(current.state);
    now.tag = current.tag.isEmpty() ? QString() : "Tag " + current.tag;
    now.detector = DetectorText(current.serialNumber, current.macAddress);
    now.showProgress = working && !identified;
    now.progress = cycle.percent;
    now.progressText = QString("%1 s left").arg(cycle.secondsLeft, 0, 'f', 1);
    now.warning = current.warning.isEmpty() ? QString() : QString(SENDING_WARNING);
    if (identified) {
        now.word = "scan a tag";
    } else if (current.state == PortState::Done) {
        now.look = TileLook::Done;
    } else if (current.state == PortState::Failed) {
        now.look = TileLook::Failed;
        now.word = "port not usable";
        now.reason = current.failure;
    } else if (current.state == PortState::Stopped) {
        now.word = memory.stopAsked ? "stopped" : "batch over";
    } else if (!current.refusal.isEmpty() &&
               (current.state == PortState::Identifying ||
                (current.state == PortState::Waiting && nowMs - current.stateSinceMs < NOTHING_PLUGGED_MS))) {
        // Looked at again every few seconds while it stays: a port quiet longer holds it no more.
        now.look = TileLook::Failed;
        now.word = current.refusal;
        now.detector = DetectorText(current.refusedSerial, current.refusedMac);
        now.reason = REFUSED_MEANING;
        now.showProgress = false;
    } else if (memory.noAnswer) {
        // Said until a detector takes a row: a detector that stopped answering looks like an empty port.
        now.look = TileLook::Failed;
        now.word = "no answer";
        now.reason = "something plugged in did not answer: check the cable, or take it off";
        now.showProgress = false;
    } else if (memory.needsTag &&
               (current.state == PortState::Identifying ||
                (current.state == PortState::Waiting && nowMs - current.stateSinceMs < NOTHING_PLUGGED_MS))) {
        // The detector is looked at again every few seconds while it waits; a port quiet longer holds none.
        now.look = TileLook::Working;
        now.word = "scan a tag";
        now.detector = DetectorText(memory.waitingSerial, memory.waitingMac);
        now.reason = "a detector waits for its tag";
        now.showProgress = false;
    }

    const std::optional<DetectorOutcome> &held = memory.attention ? memory.attention : memory.done;
    if (current.waitingSinceMs > 0 && current.state != PortState::Stopped && current.state != PortState::Failed) {
        // A detector waiting for its tag is never hidden: the one before it is in the records (and in Needs
        // attention if it was not done).
        ShowWaiting(now, current, memory);
        if (held && held->macAddress != current.waitingMac)
            now.now = "before it: " + (held->tag.isEmpty() ? QString("a detector") : "Tag " + held->tag) + ", " +
                      OutcomeWordOf(*held) +
                      (memory.attention ? " (in Needs attention; F8 when it is put aside)" : QString());
        return now;
    }
    if (!held)
        return now;
    view = TileView();
    ShowOutcome(view, *held);
    // The same detector looked at again is no news; a new one being provisioned or waiting for its tag is.
    if (current.state == PortState::Provisioning || identified) {
        view.now = "now: " + now.word + (current.tag.isEmpty() ? QString() : " " + current.tag);
        view.showProgress = now.showProgress;
        view.progress = now.progress;
        view.progressText = now.progressText;
    }
    if (memory.attention)
        view.now += QString(view.now.isEmpty() ? "" : "\n") + "click here or press F8 when it is put aside";
    return view;
}

int GridColumns(int tiles)
{
    return std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(tiles, 1))))));
}

PortTile::PortTile(const QString &port, QWidget *parent)
    : QFrame(parent),
      name_(new QLabel(port)),
      nextScan_(new QLabel("next scan")),
      word_(new QLabel),
      tag_(new QLabel),
      detector_(new QLabel),
      reason_(new QLabel),
      warning_(new QLabel),
      now_(new QLabel),
      progress_(new QProgressBar)
{
    setObjectName("tile_" + port);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(240, 150);
    QFont big = name_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    name_->setFont(big);
    QFont bold = word_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    word_->setFont(bold);
    word_->setObjectName("word");
    for (QLabel *label : {word_, reason_, warning_, now_})
        label->setWordWrap(true);
    QFont warned = warning_->font();
    warned.setBold(true);
    warning_->setFont(warned);
    progress_->setRange(0, 100);

    auto *top = new QHBoxLayout;
    top->addWidget(name_);
    top->addStretch();
    QFont marked = big;
    marked.setPointSizeF(big.pointSizeF() * 0.8);
    nextScan_->setFont(marked);
    nextScan_->setObjectName("nextScan");
    nextScan_->setStyleSheet("color: white; background: #1c4587; padding: 1px 6px;");
    top->addWidget(nextScan_);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(word_);
    layout->addWidget(tag_);
    layout->addWidget(detector_);
    layout->addWidget(reason_);
    layout->addWidget(warning_);
    layout->addWidget(now_);
    layout->addWidget(progress_);
    layout->addStretch();
    PortStatus waiting;
    waiting.port = port;
    showView(ViewOfPort(waiting, TileMemory(), 0));
}

void PortTile::showView(const TileView &view)
{
    look_ = view.look;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(LookColour(look_)));
    setPalette(colours);
    word_->setText(view.word);
    tag_->setText(view.tag);
    detector_->setText(view.detector);
    reason_->setText(view.reason);
    warning_->setText(view.warning);
    now_->setText(view.now);
    for (QLabel *label : {tag_, detector_, reason_, warning_, now_})
        label->setVisible(!label->text().isEmpty());
    progress_->setVisible(view.showProgress);
    progress_->setValue(view.showProgress ? view.progress : 0);
    progress_->setFormat(view.progressText);
    nextScan_->setVisible(view.nextScan);
    // A frame as thick as the eye finds from across the bench, on the tile the next scan goes to.
    setLineWidth(view.nextScan ? 5 : 1);
    setFrameShape(view.nextScan ? QFrame::Box : QFrame::StyledPanel);
}

void PortTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit acknowledged();
    QFrame::mouseReleaseEvent(event);
}

void PortTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit acknowledged();
        return;
    }
    QFrame::keyPressEvent(event);
}

QString PortTile::wordText() const { return word_->text(); }
QString PortTile::tagText() const { return tag_->text(); }
QString PortTile::detectorText() const { return detector_->text(); }
QString PortTile::reasonText() const { return reason_->text(); }
QString PortTile::warningText() const { return warning_->text(); }
QString PortTile::nowText() const { return now_->text(); }
bool PortTile::nextScanShown() const { return !nextScan_->isHidden(); }
bool PortTile::progressShown() const { return !progress_->isHidden(); }
int PortTile::progress() const { return progress_->value(); }
QString PortTile::progressText() const { return progress_->text(); }
