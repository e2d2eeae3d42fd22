// Opening a window no larger than the screen it opens on: a laptop's 1366 x 768 with a taskbar, or a screen
// scaled to 150 %, must still show the whole window, title bar included.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window that would like `wanted` (inside its frame) goes on a screen whose free area is `available`:
// no larger than the area less the `frame`, never smaller than `minimum`, its frame centred in the area.
// The result is the geometry inside the frame.
QRect FittedGeometry(QSize wanted, QSize minimum, const QRect &available, const QMargins &frame);

// Sizes and places the top-level `window` by FittedGeometry on the screen it opens on, before it is shown.
void OpenWithinScreen(QWidget *window, QSize wanted);
