#include "station/window/attention_list.h"

#include <QHeaderView>
#include <QTime>
#include <algorithm>

AttentionList::AttentionList(QWidget *parent) : QTableWidget(0, ColumnCount, parent)
{
    setObjectName("attention");
    setHorizontalHeaderLabels({"Tag", "Port", "Serial number", "MAC", "Outcome", "Reason", "Seen to"});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(Reason, QHeaderView::Stretch);
    setWordWrap(false);
}

int AttentionList::add(const DetectorOutcome &outcome)
{
    int key = rowCount();
    insertRow(key);
    QString reason = outcome.event == SequenceEvent::Unconfirmed ? QString(UNCONFIRMED_MEANING) : outcome.reason;
    if (!outcome.warning.isEmpty())
        reason += QString(reason.isEmpty() ? "" : "; ") + SENDING_WARNING;
    const QString cells[] = {outcome.tag,        outcome.port, outcome.serialNumber, outcome.macAddress,
                             OutcomeWord(outcome.event), reason, "waiting: take it off and put it aside"};
    for (int column = 0; column < ColumnCount; ++column) {
        auto *item = new QTableWidgetItem(cells[column]);
        item->setToolTip(cells[column]);
        setItem(key, column, item);
    }
    acknowledged_.push_back(false);
    scrollToItem(item(key, 0));
    return key;
}

void AttentionList::acknowledge(int key)
{
    if (key < 0 || key >= rowCount() || acknowledged_[key])
        return;
    acknowledged_[key] = true;
    item(key, SeenTo)->setText("acknowledged " + QTime::currentTime().toString("HH:mm"));
    for (int column = 0; column < ColumnCount; ++column)
        item(key, column)->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
}

int AttentionList::oldestWaiting() const
{
    auto first = std::find(acknowledged_.begin(), acknowledged_.end(), false);
    return first == acknowledged_.end() ? -1 : static_cast<int>(first - acknowledged_.begin());
}

int AttentionList::waitingCount() const
{
    return static_cast<int>(std::count(acknowledged_.begin(), acknowledged_.end(), false));
}

bool AttentionList::acknowledged(int key) const
{
    return key >= 0 && key < static_cast<int>(acknowledged_.size()) && acknowledged_[key];
}

QString AttentionList::cell(int key, Column column) const
{
    return key >= 0 && key < rowCount() && item(key, column) ? item(key, column)->text() : QString();
}
