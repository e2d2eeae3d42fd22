#include "station/window/contents_area.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <algorithm>

namespace {

// The least height `layout` needs at `width`, texts that wrap counted at the height they wrap to.
int NeededHeight(const QLayout *layout, int width)
{
    return layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width) : layout->totalMinimumSize().height();
}

}  // namespace

ContentsArea::ContentsArea(QWidget *contents, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Sized here rather than by QScrollArea, which would lay the contents out at their preferred height.
    setWidgetResizable(false);
    setWidget(contents);
    contents->installEventFilter(this);
}

void ContentsArea::fit()
{
    QWidget *contents = widget();
    const QLayout *layout = contents ? contents->layout() : nullptr;
    if (!layout)
        return;
    const QSize room = maximumViewportSize();
    const int narrowest = layout->totalMinimumSize().width();
    int width = std::max(room.width(), narrowest);
    int height = NeededHeight(layout, width);
    if (height > room.height()) {
        // The vertical scroll bar takes its width from the contents.
        width = std::max(room.width() - verticalScrollBar()->sizeHint().width(), narrowest);
        height = NeededHeight(layout, width);
    }
    contents->resize(width, std::max(height, room.height()));
}

void ContentsArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

bool ContentsArea::eventFilter(QObject *watched, QEvent *event)
{
    // A longer message or more ports change what the contents need.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        fit();
    return QScrollArea::eventFilter(watched, event);
}
