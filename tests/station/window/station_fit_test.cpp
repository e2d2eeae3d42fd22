// The station window on the screen it is given (an offscreen screen of a laptop's size, plain or scaled to
// 150 %, set by the test's environment): it opens inside the screen's free area; every control is whole and
// in view; the tables keep State and the reasons in view, and a cell too narrow holds its whole text in its
// tooltip. The pure parts (column widths, the window's place) are checked case by case.
#include "station/window/attention_list.h"
#include "station/window/column_fit.h"
#include "station/window/screen_fit.h"
#include "station/window/session_records.h"
#include "station/window/station_window.h"
#include "tests/support/temp_home.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

std::string Name(const QWidget *widget)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text().left(40);
    else if (auto *group = qobject_cast<const QGroupBox *>(widget))
        text = group->title();
    return std::string(widget->metaObject()->className()) + " '" + widget->objectName().toStdString() + "' \"" +
           text.toStdString() + "\"";
}

std::string Rect(const QRect &rect)
{
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" + std::to_string(rect.x()) +
           "+" + std::to_string(rect.y());
}

// Why `widget` is not whole and in view in `window`, or "" when it is: outside the window, cut by a parent
// (a splitter's pane, a group, the window's edge), or smaller than its text needs.
std::string Clipped(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        QRect inParent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        if (!parent->rect().contains(inParent))
            return "at " + Rect(inParent) + ", cut by " + Name(parent) + " of " + Rect(parent->rect());
        if (parent == window)
            break;
    }
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (!label->wordWrap() && label->sizeHint().width() > label->width())
            return "text needs " + std::to_string(label->sizeHint().width()) + " wide, has " +
                   std::to_string(label->width());
        if (needed > label->height())
            return "text needs " + std::to_string(needed) + " high, has " + std::to_string(label->height());
        return "";
    }
    QSize needed = widget->minimumSizeHint();
    if (widget->width() < needed.width() || widget->height() < needed.height())
        return "needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + ", has " +
               Rect(widget->rect());
    return "";
}

bool Inside(const QWidget *widget, const QWidget *ancestor)
{
    return ancestor && ancestor->isAncestorOf(widget);
}

// The controls an operator uses or reads: buttons, fields, labels with text, groups, the tables and the
// tiles' area (whose tiles scroll within it), each checked as a whole.
std::vector<QWidget *> Controls(QWidget *window)
{
    auto *tiles = window->findChild<QScrollArea *>("tiles");
    std::vector<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window) || Inside(widget, tiles))
            continue;
        bool insideTable = false;
        for (QWidget *parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
            insideTable = insideTable || qobject_cast<QAbstractItemView *>(parent);
        if (insideTable)
            continue;
        auto *label = qobject_cast<QLabel *>(widget);
        if ((label && !label->text().isEmpty()) || qobject_cast<QAbstractButton *>(widget) ||
            qobject_cast<QLineEdit *>(widget) || qobject_cast<QGroupBox *>(widget) ||
            qobject_cast<QAbstractItemView *>(widget) || widget == tiles)
            controls.push_back(widget);
    }
    return controls;
}

// The table's every column lies within its viewport, nothing behind a sideways scroll bar; the column
// `whole` shows its longest text unelided, the last shows at least `reasonStart`; every cell's tooltip is
// its whole text.
void ExpectColumnsInView(const QTableView *table, int whole, const QString &longestWhole, const QString &reasonStart)
{
    SCOPED_TRACE(table->objectName().toStdString());
    const QHeaderView *header = table->horizontalHeader();
    const int viewport = table->viewport()->width();
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "the viewport is " << viewport << " wide";
    for (int column = 0; column < header->count(); ++column) {
        int left = header->sectionViewportPosition(column);
        EXPECT_GE(left, 0) << "column " << column;
        EXPECT_LE(left + header->sectionSize(column), viewport) << "column " << column;
    }
    const QFontMetrics metrics = table->fontMetrics();
    EXPECT_GT(header->sectionSize(whole), metrics.horizontalAdvance(longestWhole) + 2 * 3)
        << longestWhole.toStdString() << " would elide";
    EXPECT_GE(header->sectionSize(header->count() - 1), metrics.horizontalAdvance(reasonStart))
        << "the reason's start, \"" << reasonStart.toStdString() << "\", is cut";
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
            QModelIndex index = model->index(row, column);
            EXPECT_EQ(model->data(index, Qt::ToolTipRole).toString(), model->data(index).toString())
                << "row " << row << ", column " << column;
        }
}

// A window with `ports` ticked ports, none present (the longest ticks there are), long messages beside the
// Tag field and in the status line, and rows with long reasons in both tables.
class FilledWindow {
public:
    explicit FilledWindow(int ports) : window_(Options(ports), StationSettingsPath())
    {
        window_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
        window_.addTypedTag("A-TAG-FAR-TOO-LONG-FOR-ANY-DETECTOR");
        window_.addTypedTag("a tag with blanks");
        window_.openBatch(QString::fromStdString(home_.path()) +
                          "/line 7 of the north hall, second shift, Thursday.csv");
        window_.records()->append({"2026-12-17 05:00:01", "COM31", "VT-101", "WGD23110042", "0013A20041B7C9E5", "900",
                                   "provisioned", ""});
        window_.records()->append({"2026-12-17 05:00:09", "COM32", "VT-102", "WGD23110043", "0013A20041B7C9E6",
                                   "900", "unconfirmed", UNCONFIRMED_MEANING});
        window_.records()->append({"2026-12-17 05:00:15", "COM46", "VT-ABCDEFGHIJKL", "WGD23110044",
                                   "0013A20041B7C9E7", "65535", "failed", FAILURE});
        window_.attention()->add({SequenceEvent::Unconfirmed, "COM32", "VT-102", "WGD23110043", "0013A20041B7C9E6",
                                  UNCONFIRMED_MEANING, QString()});
        seen_ = window_.attention()->add({SequenceEvent::Failed, "COM46", "VT-ABCDEFGHIJKL", "WGD23110044",
                                          "0013A20041B7C9E7", FAILURE, QString()});
        window_.attention()->acknowledge(seen_);
        // The layouts settle: a label that wraps asks its parents again, one pass each, however slow the build.
        for (int pass = 0; pass < 20; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        QTest::qWait(50);
    }

    StationWindow &window() { return window_; }
    int seen() const { return seen_; }

private:
    static constexpr const char *FAILURE =
        "the detector stopped answering before the key was sent; the key is recorded as sending: check the records "
        "database";

    static StationOptions Options(int ports)
    {
        StationOptions options;
        for (int port = 31; port < 31 + ports; ++port)
            options.ports.push_back("COM" + std::to_string(port));
        options.networkId = 900;
        return options;
    }

    TempHome home_;  // before the window, which keeps its records there
    StationWindow window_;
    int seen_ = -1;
};

// The window's frame lies in the screen's free area and uses the room there is: the designed size, or the
// whole free area where that is short.
void ExpectWithinScreen(const StationWindow &window)
{
    const QRect available = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    SCOPED_TRACE("free area " + Rect(available) + ", window " + Rect(frame));
    EXPECT_TRUE(available.contains(frame));
    EXPECT_TRUE(window.width() == 1280 || frame.width() == available.width()) << window.width();
    EXPECT_TRUE(window.height() == 800 || frame.height() == available.height()) << window.height();
}

void ExpectEveryControlWholeAndInView(int ports)
{
    FilledWindow filled(ports);
    StationWindow &window = filled.window();
    ExpectWithinScreen(window);
    auto *contents = window.findChild<QScrollArea *>("windowContents");
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->verticalScrollBar()->maximum(), 0) << "the window's contents scroll";
    EXPECT_EQ(contents->horizontalScrollBar()->maximum(), 0) << "the window's contents scroll";

    std::vector<QWidget *> controls = Controls(&window);
    ASSERT_GT(controls.size(), static_cast<std::size_t>(ports) + 8u) << "the ticks, buttons and fields were not found";
    for (QWidget *control : controls)
        EXPECT_EQ(Clipped(control, &window), "") << Name(control);
    EXPECT_FALSE(window.message().isEmpty());

    ExpectColumnsInView(window.recordsView(), SessionRecordsModel::State, "unconfirmed", "the detector");
    ExpectColumnsInView(window.attention(), AttentionList::SeenTo,
                        window.attention()->cell(filled.seen(), AttentionList::SeenTo), "failed: the");
    // Two rows of each table at least, without scrolling.
    EXPECT_GE(window.recordsView()->viewport()->height(), 2 * window.recordsView()->rowHeight(0));
    EXPECT_GE(window.attention()->viewport()->height(), 2 * window.attention()->rowHeight(0));
}

TEST(StationWindowFit, OpensWithinTheScreensFreeAreaWithFourPortsEveryControlWholeAndInView)
{
    ExpectEveryControlWholeAndInView(4);
}

TEST(StationWindowFit, OpensWithinTheScreensFreeAreaWithEightPortsEveryControlWholeAndInView)
{
    ExpectEveryControlWholeAndInView(8);
}

TEST(StationWindowFit, OpensWithinTheScreensFreeAreaWithSixteenPortsEveryControlWholeAndInView)
{
    ExpectEveryControlWholeAndInView(16);
}

// Where even the narrowest layout is too tall, the window still fits the screen and its contents scroll:
// the last control, Export CSV, comes into view.
TEST(StationWindowFit, OpensWithinTheScreensFreeAreaWithSixteenPortsAndScrollsToEveryControl)
{
    FilledWindow filled(16);
    StationWindow &window = filled.window();
    ExpectWithinScreen(window);
    auto *contents = window.findChild<QScrollArea *>("windowContents");
    ASSERT_NE(contents, nullptr);
    ASSERT_GT(contents->verticalScrollBar()->maximum(), 0) << "all fits here: this is for smaller screens";
    auto *exportButton = window.findChild<QAbstractButton *>("exportCsv");
    ASSERT_NE(exportButton, nullptr);
    contents->ensureWidgetVisible(exportButton, 0, 0);
    QRect inView(exportButton->mapTo(contents->viewport(), QPoint(0, 0)), exportButton->size());
    EXPECT_TRUE(contents->viewport()->rect().contains(inView))
        << Rect(inView) << " in a view of " << Rect(contents->viewport()->rect());
    auto *stop = window.findChild<QAbstractButton *>("stop");
    ASSERT_NE(stop, nullptr);
    contents->ensureWidgetVisible(stop, 0, 0);
    inView = QRect(stop->mapTo(contents->viewport(), QPoint(0, 0)), stop->size());
    EXPECT_TRUE(contents->viewport()->rect().contains(inView)) << Rect(inView);
}

struct ColumnCase {
    const char *name;
    std::vector<int> wanted;
    int available;
    int whole;
    int lastMinimum;
    std::vector<int> widths;
};

TEST(StationWindowFit, ColumnsGrowWithRoomAndShrinkWidestFirstAroundTheColumnKeptWholeAndTheReasonsStart)
{
    const ColumnCase cases[] = {
        {"room to spare: each grows in proportion", {100, 50, 50}, 400, 1, 40, {200, 100, 100}},
        {"room to spare, the last column's minimum kept", {100, 50, 20}, 400, 1, 100, {160, 80, 160}},
        {"room for all but the whole reason: it elides", {100, 50, 400}, 300, 1, 100, {100, 50, 150}},
        {"too narrow: the kept column and the reason's start stay, the widest gives way", {100, 50, 60, 300}, 250, 2,
         80, {60, 50, 60, 80}},
        {"the widest give way to a common width", {30, 200, 120, 40, 300}, 300, 3, 60, {30, 85, 85, 40, 60}},
        {"narrower still: the others stop at the floor", {100, 50, 60, 300}, 100, 2, 80, {10, 10, 60, 80}},
        {"no column kept whole", {100, 100, 300}, 150, -1, 50, {50, 50, 50}},
    };
    for (const ColumnCase &c : cases)
        EXPECT_EQ(FitColumnWidths(c.wanted, c.available, c.whole, c.lastMinimum, 10), c.widths) << c.name;
    EXPECT_TRUE(FitColumnWidths({}, 100, 0, 10, 10).empty());
}

struct PlaceCase {
    const char *name;
    QSize minimum;
    QRect available;
    QMargins frame;
    QRect geometry;  // inside the frame
};

TEST(StationWindowFit, TheWindowOpensCentredAtItsSizeOrAsLargeAsTheFreeAreaLessItsFrame)
{
    const PlaceCase cases[] = {
        {"a large screen", {600, 400}, {0, 0, 1920, 1040}, {8, 31, 8, 8}, {320, 131, 1280, 800}},
        {"1366 x 768 less a taskbar", {600, 400}, {0, 0, 1366, 728}, {8, 31, 8, 8}, {43, 31, 1280, 689}},
        {"150 %: 910 x 485 less a taskbar", {600, 400}, {0, 0, 910, 485}, {5, 30, 5, 5}, {5, 30, 900, 450}},
        {"a second screen to the right", {600, 400}, {1920, 0, 1366, 768}, {}, {1963, 0, 1280, 768}},
        {"a window that can not be smaller shows its title", {1000, 700}, {0, 0, 910, 485}, {5, 30, 5, 5},
         {5, 30, 1000, 700}},
    };
    for (const PlaceCase &c : cases)
        EXPECT_EQ(FittedGeometry(QSize(1280, 800), c.minimum, c.available, c.frame), c.geometry) << c.name;
}

}  // namespace
