/*
 * Lays items left to right at their size hints and wraps to a new row when the next one would pass
 * the right edge. heightForWidth runs the same pass without placing anything, so the height it
 * reports for a width is the one setGeometry then produces. The layout owns its items and deletes
 * each one when destroyed. Its minimum width is that of the widest item, and its size hint is
 * every item in one row.
 */
#include "station/window/flow_layout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items_.append(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value gives null for an index out of range.
    return items_.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // Expands in no direction: items keep their size hints.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // The arrangement is only measured here; nothing is placed.
    return arrange(QRect(0, 0, width, 0), false);
}

// As narrow as the widest item: the rest wraps.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// All in one row.
QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : items_) {
        if (item->isEmpty())
            continue;
        // A negative spacing counts as no gap, and a gap comes only between two shown items.
        width += (width ? std::max(spacing(), 0) : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(spacing(), 0);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // A row wraps only once it holds an item, so an item wider than the area sits alone on its
        // own row; with the area from 0 to 99, an item of 50 at x 60 would end at 110 and so
        // wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            // Rows are separated by rowSpacing_, while items within a row are separated by the
            // layout's spacing.
            y += rowHeight + rowSpacing_;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + gap;
        rowHeight = std::max(rowHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    // The height runs from the rect's top to the last row's bottom plus the bottom margin, since
    // area.y() already includes the top margin; with no items it is just the two margins.
    return y + rowHeight - rect.y() + margins.bottom();
}
