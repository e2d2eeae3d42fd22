#include "station/window/port_tile.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr double IDENTIFY_SECONDS = 4.5;
constexpr double PROVISION_SECONDS = 3.0;
constexpr double CYCLE_SECONDS = IDENTIFY_SECONDS + PROVISION_SECONDS;

const char *StateWord(PortState state)
{
    switch (state) {
    case PortState::Waiting: return "waiting";
    case PortState::Identifying: return "identifying";
    case PortState::Provisioning: return "provisioning";
    case PortState::Done: return "done";
    case PortState::Failed: return "failed";
    case PortState::Stopped: return "stopped";
    }
    return "";
}

}  // namespace

TileLook LookOfState(PortState state)
{
    switch (state) {
    case PortState::Identifying:
    case PortState::Provisioning: return TileLook::Working;
    case PortState::Done: return TileLook::Done;
    case PortState::Failed: return TileLook::Failed;
    case PortState::Waiting:
    case PortState::Stopped: return TileLook::Waiting;
    }
    return TileLook::Waiting;
}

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
    double elapsed = std::max<qint64>(elapsedMs, 0) / 1000.0;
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

PortStatus StatusToShow(const PortStatus &current, PortStatus &lastOutcome)
{
    switch (current.state) {
    case PortState::Done:
    case PortState::Failed:
        lastOutcome = current;
        return current;
    case PortState::Provisioning:
        lastOutcome = PortStatus();
        return current;
    case PortState::Identifying:  // the worker looks again, often at the detector it has just done
    case PortState::Waiting:
    case PortState::Stopped: break;
    }
    if (lastOutcome.state != PortState::Done && lastOutcome.state != PortState::Failed)
        return current;
    PortStatus shown = lastOutcome;
    shown.lastMessage = current.state == PortState::Stopped ? "Stopped." : "Waiting for the next detector.";
    return shown;
}

int GridColumns(int tiles)
{
    return std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(tiles, 1))))));
}

PortTile::PortTile(const QString &port, QWidget *parent)
    : QFrame(parent),
      name_(new QLabel(port)),
      state_(new QLabel),
      tag_(new QLabel),
      detector_(new QLabel),
      progress_(new QProgressBar),
      message_(new QLabel),
      failure_(new QLabel)
{
    setObjectName("tile_" + port);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setMinimumSize(220, 190);
    QFont big = name_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    name_->setFont(big);
    progress_->setRange(0, 100);
    message_->setWordWrap(true);
    failure_->setWordWrap(true);
    QFont bold = failure_->font();
    bold.setBold(true);
    failure_->setFont(bold);

    auto *top = new QHBoxLayout;
    top->addWidget(name_);
    top->addStretch();
    top->addWidget(state_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tag_);
    layout->addWidget(detector_);
    layout->addWidget(progress_);
    layout->addWidget(message_);
    layout->addWidget(failure_);
    layout->addStretch();
    PortStatus waiting;
    waiting.port = port;
    showStatus(waiting, 0);
}

void PortTile::showStatus(const PortStatus &status, qint64 nowMs)
{
    look_ = LookOfState(status.state);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(LookColour(look_)));
    setPalette(colours);

    state_->setText(StateWord(status.state));
    tag_->setText(status.tag.isEmpty() ? QString() : "Tag " + status.tag);
    QStringList detector;
    if (!status.serialNumber.isEmpty())
        detector << "SN " + status.serialNumber;
    if (!status.macAddress.isEmpty())
        detector << "MAC " + status.macAddress;
    detector_->setText(detector.join("   "));

    CycleProgress cycle = ProgressOfState(status.state, nowMs - status.stateSinceMs);
    progress_->setValue(cycle.percent);
    progress_->setFormat(look_ == TileLook::Working ? QString("%1 s left").arg(cycle.secondsLeft, 0, 'f', 1)
                                                    : QString("%p%"));
    message_->setText(status.lastMessage);
    failure_->setText(status.state == PortState::Failed ? status.failure : QString());
    failure_->setVisible(status.state == PortState::Failed);
}

QString PortTile::stateText() const { return state_->text(); }
QString PortTile::detectorText() const { return detector_->text(); }
QString PortTile::messageText() const { return message_->text(); }
QString PortTile::failureText() const { return failure_->text(); }
int PortTile::progress() const { return progress_->value(); }
QString PortTile::progressText() const { return progress_->text(); }
