#include "station/window/attention_list.h"

#include <QHeaderView>
#include <QTime>
#include <algorithm>

AttentionList::AttentionList(QWidget *parent) : QTableWidget(0, ColumnCount, parent)
{
    setObjectName("attention");
    setHorizontalHeaderLabels({"Seen to", "Tag", "Port", "Serial number", "MAC", "Reason"});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setVisible(false);
    // A few rows at most: each column as wide as what it holds, the reason whole (the list scrolls sideways).
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
}

int AttentionList::add(const DetectorOutcome &outcome)
{
    int key = rowCount();
    insertRow(key);
    // The outcome's word first, as the records call it.
    QString reason = OutcomeWordOf(outcome) + ": " +
                     (!outcome.refusal.isEmpty()                   ? outcome.refusal
                      : outcome.event == SequenceEvent::Unconfirmed ? QString(UNCONFIRMED_MEANING)
                                                                    : outcome.reason);
    if (!outcome.warning.isEmpty())
        reason += QString("; ") + SENDING_WARNING;
    const QString cells[] = {"waiting", outcome.tag, outcome.port, outcome.serialNumber, outcome.macAddress, reason};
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
    item(key, SeenTo)->setText("seen to " + QTime::currentTime().toString("HH:mm"));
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
