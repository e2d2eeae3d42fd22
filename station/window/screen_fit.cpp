#include "station/window/screen_fit.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

QRect FittedGeometry(QSize wanted, QSize minimum, const QRect &available, const QMargins &frame)
{
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    QSize size(std::max(minimum.width(), std::min(wanted.width(), available.width() - frameWidth)),
               std::max(minimum.height(), std::min(wanted.height(), available.height() - frameHeight)));
    // Centred; a window larger than the area (its minimum is) shows its top left corner, where the title is.
    int left = available.left() + std::max(0, (available.width() - frameWidth - size.width()) / 2);
    int top = available.top() + std::max(0, (available.height() - frameHeight - size.height()) / 2);
    return QRect(QPoint(left + frame.left(), top + frame.top()), size);
}

void OpenWithinScreen(QWidget *window, QSize wanted)
{
    // The platform window exists from here on: on Windows its frame is known before it is shown.
    window->winId();
    QScreen *screen = window->screen();
    if (!screen)
        return;
    QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    QRect geometry = FittedGeometry(wanted, window->minimumSizeHint(), screen->availableGeometry(), frame);
    window->resize(geometry.size());
    window->move(geometry.topLeft() - QPoint(frame.left(), frame.top()));
}
