/*
 * Lists the failed or unconfirmed detectors of the session, one table row per add, with the row
 * index as key because rows are only appended. The acknowledged_ flags run parallel to the rows,
 * and the first column turns from "waiting" to the time it was seen to. Column widths are refitted
 * through ApplyColumnWidths on each add, acknowledge and viewport change, keeping Seen to whole
 * and the reason at least its minimum. The size hints use the same wanted widths, so the
 * surrounding layout gives the list matching room.
 */
#include "station/window/attention_list.h"

#include "station/window/column_fit.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTime>
#include <algorithm>
#include <numeric>

AttentionList::AttentionList(QWidget *parent) : QTableWidget(0, ColumnCount, parent)
{
    setObjectName("attention");
    setHorizontalHeaderLabels({"Seen to", "Tag", "Port", "Serial number", "MAC", "Reason"});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setVisible(false);
    // A few rows at most: each column as wide as what it holds while there is room; on a small screen the
    // state and the start of the reason stay in view and the rest elide, whole in their tooltips.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // ApplyColumnWidths sizes every section but the last, so the reason column fills whatever
    // width is left.
    horizontalHeader()->setStretchLastSection(true);
    // The columns are fitted to the viewport's width (see updateGeometries): nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    fitColumns();
}

std::vector<int> AttentionList::wantedWidths() const
{
    std::vector<int> wanted;
    wanted.reserve(ColumnCount);
    // A column wants the larger of its header label and its widest cell.
    for (int column = 0; column < ColumnCount; ++column)
        wanted.push_back(std::max(horizontalHeader()->sectionSizeHint(column), sizeHintForColumn(column)));
    return wanted;
}

int AttentionList::reasonMinimum() const
{
    // The reason column never gets narrower than sixteen 'x' characters in the current font.
    return fontMetrics().horizontalAdvance(QString(16, 'x'));
}

int AttentionList::columnFloor() const
{
    // Columns that shrink stop at the width of three 'M's.
    return fontMetrics().horizontalAdvance("MMM");
}

void AttentionList::fitColumns()
{
    // SeenTo is the column kept at its wanted width when the list is too narrow.
    ApplyColumnWidths(horizontalHeader(), wantedWidths(), viewport()->width(), SeenTo, reasonMinimum(), columnFloor());
}

QSize AttentionList::sizeHint() const
{
    std::vector<int> wanted = wantedWidths();
    // The reason's wanted width is raised to its minimum, as FitColumnWidths does when it totals
    // the columns.
    wanted.back() = std::max(wanted.back(), reasonMinimum());
    int columns = std::accumulate(wanted.begin(), wanted.end(), 0);
    // Both frame edges and a vertical scroll bar's width are added, so the columns still fit when
    // that bar appears.
    return QSize(columns + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(), QTableWidget::sizeHint().height());
}

QSize AttentionList::minimumSizeHint() const
{
    int columns = MinimumColumnsWidth(wantedWidths(), SeenTo, reasonMinimum(), columnFloor());
    return QSize(columns + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(),
                 QTableWidget::minimumSizeHint().height());
}

void AttentionList::updateGeometries()
{
    QTableWidget::updateGeometries();
    // fitting_ is set around fitColumns, so the nested call this causes returns at once instead of
    // refitting again.
    if (fitting_)
        return;  // the sections' new widths bring this back
    fitting_ = true;
    fitColumns();
    fitting_ = false;
}

int AttentionList::add(const DetectorOutcome &outcome)
{
    // The new key is the row count before the insert, which is also the next index in
    // acknowledged_.
    int key = rowCount();
    insertRow(key);
    // The outcome's word first, as the records call it.
    QString reason = OutcomeWordOf(outcome) + ": " +
                     (!outcome.refusal.isEmpty()                   ? outcome.refusal
                      : outcome.event == SequenceEvent::Unconfirmed ? QString(UNCONFIRMED_MEANING)
                                                                    : outcome.reason);
    // After the word, the text is the refusal if there is one, else the unconfirmed meaning for an
    // Unconfirmed run, else the run's reason; a store warning is appended after a semicolon.
    if (!outcome.warning.isEmpty())
        reason += QString("; ") + SENDING_WARNING;
    // The cells follow the Column order; every new entry starts as "waiting".
    const QString cells[] = {"waiting", outcome.tag, outcome.port, outcome.serialNumber, outcome.macAddress, reason};
    for (int column = 0; column < ColumnCount; ++column) {
        auto *item = new QTableWidgetItem(cells[column]);
        // Each cell's full text is in its tooltip, since narrow columns elide it.
        item->setToolTip(cells[column]);
        setItem(key, column, item);
    }
    acknowledged_.push_back(false);
    fitColumns();
    updateGeometry();  // the narrowest it gets may have changed
    // The newest entry is brought into view.
    scrollToItem(item(key, 0));
    return key;
}

void AttentionList::acknowledge(int key)
{
    // Out-of-range or already acknowledged keys change nothing, so the first time it was seen to
    // stays.
    if (key < 0 || key >= rowCount() || acknowledged_[key])
        return;
    acknowledged_[key] = true;
    item(key, SeenTo)->setText("seen to " + QTime::currentTime().toString("HH:mm"));
    // The whole row is drawn in the disabled text colour to set it apart from entries still
    // waiting.
    for (int column = 0; column < ColumnCount; ++column)
        item(key, column)->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    item(key, SeenTo)->setToolTip(item(key, SeenTo)->text());
    // The Seen to text is now longer, so the columns and the minimum size are refitted.
    fitColumns();
    updateGeometry();
}

int AttentionList::oldestWaiting() const
{
    // Keys grow in the order entries were added, so the first unacknowledged one is the oldest.
    auto first = std::find(acknowledged_.begin(), acknowledged_.end(), false);
    return first == acknowledged_.end() ? -1 : static_cast<int>(first - acknowledged_.begin());
}

int AttentionList::waitingCount() const
{
    return static_cast<int>(std::count(acknowledged_.begin(), acknowledged_.end(), false));
}

bool AttentionList::acknowledged(int key) const
{
    // Keys outside the list read as not acknowledged.
    return key >= 0 && key < static_cast<int>(acknowledged_.size()) && acknowledged_[key];
}

QString AttentionList::cell(int key, Column column) const
{
    // A missing row or item gives an empty string.
    return key >= 0 && key < rowCount() && item(key, column) ? item(key, column)->text() : QString();
}
