// The main panel as start-up leaves it, More/Less, and how AppendTextBox scrolls.
#include "app/app_state.h"
#include "app/defaults.h"
#include "tests/support/temp_home.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PanelTest : public testing::Test {
protected:
    // home is declared before panel, so HOME is switched and app reset before StartTool runs. The
    // destructor body runs before members are destroyed, so StopTool discards the panel while the
    // temporary home still exists.
    TempHome home;
    int panel = StartTool();
    ~PanelTest() override { StopTool(); }

    std::string text(int control)
    {
        // The buffer must hold the longest value read back: the log file field allows 259
        // characters, so 300 leaves room for the terminator.
        char buffer[300] = "";
        EXPECT_EQ(GetCtrlVal(panel, control, buffer), 0);
        return buffer;
    }
    std::string caption(int control)
    {
        char buffer[64] = "";
        EXPECT_EQ(GetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, buffer), 0);
        return buffer;
    }
    int attribute(int control, int which)
    {
        int value = -1;
        EXPECT_EQ(GetCtrlAttribute(panel, control, which, &value), 0);
        return value;
    }
    int height()
    {
        int value = 0;
        GetPanelAttribute(panel, ATTR_HEIGHT, &value);
        return value;
    }
    // A real mouse click at the widget's centre, so the control reacts through the same event path
    // a user's click takes.
    void click(int control)
    {
        QWidget *widget = ControlWidget(panel, control);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    }
};

struct Placement {
    int control;
    int top, left, height, width;
    const char *caption;
    bool dimmed;
};

TEST_F(PanelTest, ControlsStandWhereTheUserExpectsThemWithTheirCaptionsAndDimming)
{
    // Rows give top, left, height and width in panel pixels; QRect takes left, top, width, height,
    // hence the reordering in the loop. A null caption skips the caption check for the two text
    // boxes.
    const Placement placements[] = {
        {B_BROWS, 242, 547, 24, 80, "Select...", false},
        {B_SELECT_YPIF_DIR, 213, 547, 24, 80, "Select...", false},
        {B_EXIT, 17, 577, 24, 50, "Exit", false},
        {N_COMMPORT, 18, 92, 22, 75, "Comm port", false},
        {B_SENDCMD, 492, 91, 24, 90, "Send Command", true},
        {B_RFD, 110, 492, 27, 135, "Reset to Factory Default", true},
        {B_DO_PROVISIONING, 142, 492, 35, 135, "Do Provisioning", true},
        {B_CONNECT, 17, 192, 24, 90, "Connect", false},
        {TB_OUTTEXT, 290, 32, 64, 512, nullptr, false},
        {TB_COMMTEXT, 364, 32, 92, 512, nullptr, false},
        {S_COMMAND, 466, 92, 22, 452, "Command", false},
        {N_NETWORK_ID, 133, 91, 22, 60, "Network ID", false},
        {S_YPIF_DIR, 214, 100, 22, 429, "YPIF Folder", false},
        {S_LOGFILE, 243, 100, 22, 429, "Log file", false},
        {S_JOIN_KEY, 185, 100, 22, 281, "Join Key", false},
        {S_DEVICE_TAG, 159, 100, 22, 141, "Device Tag", false},
        {B_MORE, 306, 552, 24, 75, "More", false},
        {B_TEST, 493, 547, 24, 80, "Test", false},
        {CB_LOG2FILE, 151, 403, 13, 13, "Log to file", false},
        {CB_RANDKEY, 190, 403, 13, 13, "Randomize Join Key", false},
    };
    for (const Placement &p : placements) {
        SCOPED_TRACE(p.control);
        QWidget *widget = ControlWidget(panel, p.control);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), QRect(p.left, p.top, p.width, p.height));
        if (p.caption) {
            EXPECT_EQ(caption(p.control), p.caption);
        }
        EXPECT_EQ(attribute(p.control, ATTR_DIMMED), p.dimmed ? 1 : 0);
    }
    // Every id in the range must still name a widget, so a control absent from the table above is
    // checked to exist as well.
    for (int id = B_BROWS; id <= CB_RANDKEY; ++id)
        EXPECT_NE(ControlWidget(panel, id), nullptr) << id;
    // Only the positions of T_HWID and T_SWID are fixed; their width follows the text they show.
    EXPECT_EQ(ControlWidget(panel, T_HWID)->pos(), QPoint(109, 67));
    EXPECT_EQ(ControlWidget(panel, T_SWID)->pos(), QPoint(110, 82));
}

TEST_F(PanelTest, StartStateShowsTheSavedValuesAndAnEmptyDevice)
{
    EXPECT_EQ(PanelWidget(panel)->windowTitle().toStdString(), "VT Provisioning Tool v1.9");
    // A fresh start shows the collapsed panel.
    EXPECT_EQ(height(), PANEL_HEIGHT_COLLAPSED);
    EXPECT_EQ(text(T_HWID), "");
    EXPECT_EQ(text(T_SWID), "");
    EXPECT_EQ(text(S_DEVICE_TAG), "");
    EXPECT_EQ(text(S_JOIN_KEY), DEFAULT_JOIN_KEY);
    EXPECT_EQ(attribute(S_JOIN_KEY, ATTR_JOIN_KEY_FLAG), 1);
    // The tool's home folder lies under the temporary HOME, so these defaults come from the fresh
    // home and not from the machine's saved settings.
    EXPECT_EQ(text(S_YPIF_DIR), home.veltrona());
    EXPECT_EQ(text(S_LOGFILE), home.veltrona() + "/vt_zezezo.log");
    int value = -1;
    GetCtrlVal(panel, N_NETWORK_ID, &value);
    EXPECT_EQ(value, 0);
    GetCtrlVal(panel, CB_LOG2FILE, &value);
    EXPECT_EQ(value, 1);
    GetCtrlVal(panel, CB_RANDKEY, &value);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(attribute(S_DEVICE_TAG, ATTR_MAX_ENTRY_LENGTH), 14);
    EXPECT_EQ(attribute(S_JOIN_KEY, ATTR_MAX_ENTRY_LENGTH), 32);
    EXPECT_EQ(attribute(S_LOGFILE, ATTR_MAX_ENTRY_LENGTH), 259);
}

TEST_F(PanelTest, FieldsRefuseTypingBeyondTheirLimits)
{
    const struct {
        int control;
        int limit;
    } fields[] = {{S_DEVICE_TAG, 14}, {S_JOIN_KEY, 32}, {S_LOGFILE, 259}};
    for (auto field : fields) {
        QWidget *edit = ControlWidget(panel, field.control);
        SetCtrlVal(panel, field.control, "");
        // Types one character more than the limit; the field must keep exactly limit characters,
        // e.g. 15 x's typed into Device Tag leave 14.
        QTest::keyClicks(edit, QString(field.limit + 1, QLatin1Char('x')));
        EXPECT_EQ(text(field.control), std::string(field.limit, 'x'));
    }
    auto *spin = qobject_cast<QAbstractSpinBox *>(ControlWidget(panel, N_NETWORK_ID));
    ASSERT_NE(spin, nullptr);
    // Stepping down from 0 and up from 65535 must leave the value where it is, which shows both
    // ends of the spin box's range.
    spin->stepBy(-1);
    int value = -1;
    GetCtrlVal(panel, N_NETWORK_ID, &value);
    EXPECT_EQ(value, 0);
    SetCtrlVal(panel, N_NETWORK_ID, 65535);
    spin->stepBy(1);
    GetCtrlVal(panel, N_NETWORK_ID, &value);
    EXPECT_EQ(value, 65535);
}

TEST_F(PanelTest, MoreAndLessSwitchTheHeight)
{
    click(B_MORE);
    EXPECT_EQ(height(), PANEL_HEIGHT_EXPANDED);
    EXPECT_EQ(caption(B_MORE), "Less");
    click(B_MORE);
    EXPECT_EQ(height(), PANEL_HEIGHT_COLLAPSED);
    EXPECT_EQ(caption(B_MORE), "More");

    // A direct call with a left-click event changes nothing; the real clicks above work because
    // they also deliver the commit event.
    OnMore(panel, B_MORE, EVENT_LEFT_CLICK, nullptr, 0, 0);  // only a commit switches
    EXPECT_EQ(height(), PANEL_HEIGHT_COLLAPSED);

    SetCtrlAttribute(panel, B_MORE, ATTR_LABEL_TEXT, "more");  // anything but "More" collapses
    // The panel is expanded by hand first, so the collapse caused by the click below can be seen.
    SetPanelAttribute(panel, ATTR_HEIGHT, PANEL_HEIGHT_EXPANDED);
    click(B_MORE);
    EXPECT_EQ(height(), PANEL_HEIGHT_COLLAPSED);
    EXPECT_EQ(caption(B_MORE), "More");
}

TEST_F(PanelTest, AppendTextBoxKeepsTheNewestLineInView)
{
    for (int box : {TB_OUTTEXT, TB_COMMTEXT}) {
        SCOPED_TRACE(box);
        int visible = attribute(box, ATTR_VISIBLE_LINES);
        // At least two visible rows are needed for the first-line checks to mean anything.
        ASSERT_GE(visible, 2);
        AppendTextBox(box, "first");
        EXPECT_EQ(attribute(box, ATTR_FIRST_VISIBLE_LINE), 0);
        // Together with "first", this gives visible - 1 lines, so nothing scrolls yet; e.g. with 4
        // visible rows it adds two lines, making 3.
        for (int n = 2; n + 1 <= visible; ++n)
            AppendTextBox(box, "more");
        EXPECT_EQ(attribute(box, ATTR_FIRST_VISIBLE_LINE), 0);  // n + 1 == v
        int lines = 0;
        while (GetNumTextBoxLines(panel, box, &lines) == 0 && lines < 100)
            AppendTextBox(box, std::to_string(lines).c_str());
        // For example, with 5 visible rows the first visible line must be 96.
        EXPECT_EQ(attribute(box, ATTR_FIRST_VISIBLE_LINE), 100 + 1 - visible);
        char last[16] = "";
        GetTextBoxLine(panel, box, 99, last);
        EXPECT_STREQ(last, "99");
    }
}

// A detector that floods its console: the box keeps its newest lines, shown and read back alike, and its
// memory stays bounded however many lines come.
TEST_F(PanelTest, AFloodedConsoleKeepsItsNewestLines)
{
    auto *box = qobject_cast<QPlainTextEdit *>(ControlWidget(panel, TB_COMMTEXT));
    ASSERT_NE(box, nullptr);
    // Index -1 appends, as the last line read back below shows.
    for (int n = 0; n < 5000; ++n)
        InsertTextBoxLine(panel, TB_COMMTEXT, -1, ("reading " + std::to_string(n)).c_str());
    int lines = 0;
    ASSERT_EQ(GetNumTextBoxLines(panel, TB_COMMTEXT, &lines), 0);
    // The box drops old lines: it holds at least 1000 but fewer than all 5000.
    EXPECT_GE(lines, 1000);
    EXPECT_LT(lines, 5000);
    EXPECT_EQ(box->document()->blockCount(), lines);
    char text[32] = "";
    GetTextBoxLine(panel, TB_COMMTEXT, lines - 1, text);
    EXPECT_STREQ(text, "reading 4999");
    GetTextBoxLine(panel, TB_COMMTEXT, 0, text);
    // If the box keeps L lines they are the newest L, so the first reads "reading 5000 - L", e.g.
    // 1000 kept lines give "reading 4000".
    EXPECT_EQ(text, "reading " + std::to_string(5000 - lines));
    EXPECT_EQ(box->document()->firstBlock().text().toStdString(), text);
    // Nor does it keep the lines it dropped, or those it shows, a second time as an undo history.
    EXPECT_EQ(box->document()->availableUndoSteps(), 0);
}

// A message longer than the box is wide continues on the next row, and the newest line still shows whole.
TEST_F(PanelTest, LongMessagesWrapAndTheNewestStillShowsWhole)
{
    auto *box = qobject_cast<QPlainTextEdit *>(ControlWidget(panel, TB_OUTTEXT));
    ASSERT_NE(box, nullptr);
    const std::string longLine =
        "Records database error (/home/tech/Veltrona/vt_zezezo.db): database is locked Unable to fetch row. "
        "The record stays in state sending.";
    // A precondition: unless the line is wider than the viewport, the wrapping checks below prove
    // nothing.
    ASSERT_GT(box->fontMetrics().horizontalAdvance(QString::fromStdString(longLine)), box->viewport()->width());
    for (const char *line : {"Send rfd command.", "Send provisioning command.", "Provisioning is done!"})
        AppendTextBox(TB_OUTTEXT, line);
    AppendTextBox(TB_OUTTEXT, longLine.c_str());
    AppendTextBox(TB_OUTTEXT, longLine.c_str());
    // Lets layout and scrolling settle before the geometry is read.
    QApplication::processEvents();

    // A horizontal scroll maximum of 0 means nothing runs past the right edge: the long lines wrap
    // instead.
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0);
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    // The cursor rectangles at the end and at the start of the last block show whether that block
    // spans several rows and whether both ends are in view.
    QRect newestEnd = box->cursorRect(end);
    end.movePosition(QTextCursor::StartOfBlock);
    QRect newestStart = box->cursorRect(end);
    EXPECT_GT(newestEnd.top(), newestStart.top()) << "the newest line takes more than one row";
    EXPECT_TRUE(box->viewport()->rect().contains(newestStart)) << newestStart.y();
    EXPECT_TRUE(box->viewport()->rect().contains(newestEnd)) << newestEnd.y();
    // The lines read back as they were given, one line each.
    int lines = 0;
    GetNumTextBoxLines(panel, TB_OUTTEXT, &lines);
    // Three short lines plus two long ones make 5: wrapping adds rows on screen but no lines to
    // read back.
    EXPECT_EQ(lines, 5);
    char last[300] = "";
    GetTextBoxLine(panel, TB_OUTTEXT, 4, last);
    EXPECT_EQ(last, longLine);
    // The console keeps one device line to one row.
    auto *console = qobject_cast<QPlainTextEdit *>(ControlWidget(panel, TB_COMMTEXT));
    EXPECT_EQ(console->lineWrapMode(), QPlainTextEdit::NoWrap);
}

// The working sign, in type larger than the panel's, stands clear of every specified control.
TEST_F(PanelTest, TheWorkingSignMovesNoControlAndCoversNone)
{
    EXPECT_EQ(text(T_WORKING), "");
    ASSERT_EQ(SetCtrlVal(panel, T_WORKING, "Working..."), 0);
    QWidget *sign = ControlWidget(panel, T_WORKING);
    ASSERT_NE(sign, nullptr);
    // Compares pixel sizes of the sign's font and the panel's font.
    EXPECT_GT(sign->font().pixelSize(), PanelWidget(panel)->font().pixelSize());
    QRect area = sign->geometry();
    EXPECT_TRUE(QRect(0, 0, 643, PANEL_HEIGHT_COLLAPSED).contains(area)) << area.x() << "," << area.y();
    // No control in the id range may overlap the sign; the two device lines are checked
    // separately.
    for (int id = B_BROWS; id <= CB_RANDKEY; ++id) {
        QWidget *widget = ControlWidget(panel, id);
        if (id == T_HWID || id == T_SWID) {
            // The device lines grow to the right from their corner, below the sign.
            EXPECT_LT(area.bottom(), widget->y()) << id;
            continue;
        }
        EXPECT_FALSE(area.intersects(widget->geometry())) << id;
    }
}

struct Question {
    const char *name;
    int (*ask)();
    Qt::Key answer;
    // ask opens the popup and returns its result. When click is not NoButton, that button answers
    // instead of the key.
    QMessageBox::StandardButton click = QMessageBox::NoButton;  // a click answers instead of the key
};

void PrintTo(const Question &q, std::ostream *os) { *os << q.name; }

class QuestionFocusTest : public PanelTest, public testing::WithParamInterface<Question> {};

// Presses `key` in the dialog as soon as it shows, or clicks its button `click`.
void AnswerWith(Qt::Key key, QMessageBox::StandardButton click)
{
    QTimer::singleShot(0, [key, click] {
        QWidget *box = QApplication::activeModalWidget();
        // The popup is not up yet, so the lambda queues itself again and retries on each pass of
        // the event loop until a modal widget appears.
        if (!box)
            return AnswerWith(key, click);
        // Button answers apply only to message boxes; file and folder dialogs always get the key.
        if (auto *message = qobject_cast<QMessageBox *>(box); message && click != QMessageBox::NoButton)
            return message->button(click)->click();
        // The key goes to the dialog's focused widget, so Return and Escape act as they would for
        // a user at the keyboard.
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key);
    });
}

int SelectLogFile()
{
    char path[260] = "";
    // The chosen path is thrown away; only what the popup does to focus matters in this test.
    return FileSelectPopup("", "*.log", "*.log;*.txt", "Select log file", 0, 0, 0, 1, 1, path);
}

int SelectFolder()
{
    char path[260] = "";
    return DirSelectPopup("", "Select YPIF folder", 1, 1, path);
}

// Whatever was answered or chosen, and wherever the focus stood before, typing goes on in Device Tag, its
// text selected: a scanned tag never lands in the log file or folder field.
TEST_P(QuestionFocusTest, FocusReturnsToDeviceTagWithItsTextSelected)
{
    const Question &q = GetParam();
    // Focus is placed in the log file field first, so the test proves the popup moves it to Device
    // Tag rather than leaving it where it stood.
    SetCtrlVal(panel, S_DEVICE_TAG, "VT-B02");
    ASSERT_EQ(SetActiveCtrl(panel, S_LOGFILE), 0);
    std::string logFile = text(S_LOGFILE);
    AnswerWith(q.answer, q.click);
    q.ask();
    EXPECT_EQ(GetActiveCtrl(panel), S_DEVICE_TAG);
    auto *tag = qobject_cast<QLineEdit *>(ControlWidget(panel, S_DEVICE_TAG));
    EXPECT_EQ(tag->selectedText().toStdString(), "VT-B02");
    // Typing into the panel's focused widget replaces "VT-B02" only because it is selected; an
    // unselected field would read "VT-B02VT-B03".
    QTest::keyClicks(PanelWidget(panel)->focusWidget(), "VT-B03");
    EXPECT_EQ(text(S_DEVICE_TAG), "VT-B03");
    // The log file field is untouched, so the scanned text went nowhere else.
    EXPECT_EQ(text(S_LOGFILE), logFile);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, QuestionFocusTest,
    testing::Values(Question{"TagInUseNo", [] { return ConfirmPopup("Device Tag in use", "Give it to this device too?"); },
                             Qt::Key_Return},
                    Question{"FileExistsYes",
                             [] { return ConfirmPopup("File exists", "File x.ypif already exists. Replace it?"); },
                             Qt::Key_unknown, QMessageBox::Yes},
                    Question{"Message", [] { return MessagePopup("Settings not saved", "Could not save."); },
                             Qt::Key_Return},
                    Question{"LogFileCancelled", SelectLogFile, Qt::Key_Escape},
                    Question{"FolderCancelled", SelectFolder, Qt::Key_Escape}),
    [](const testing::TestParamInfo<Question> &info) { return std::string(info.param.name); });

TEST_F(PanelTest, ExitEndsTheEventLoopAndSavesTheSettings)
{
    // Queued, so the click happens only after RunUserInterface has started the event loop; Exit
    // must then end the loop with result 0.
    QMetaObject::invokeMethod(
        PanelWidget(panel), [this] { click(B_EXIT); }, Qt::QueuedConnection);
    EXPECT_EQ(RunUserInterface(), 0);
    EXPECT_FALSE(ReadFile(home.veltrona() + "/vt_zezezo.ini").empty());
}

TEST_F(PanelTest, TheCloseBoxActsAsExit)
{
    QMetaObject::invokeMethod(
        PanelWidget(panel), [this] { PanelWidget(panel)->close(); }, Qt::QueuedConnection);
    EXPECT_EQ(RunUserInterface(), 0);
    // Closing the window ends the loop as Exit does, yet the panel itself stays visible.
    EXPECT_TRUE(PanelWidget(panel)->isVisible());
    EXPECT_FALSE(ReadFile(home.veltrona() + "/vt_zezezo.ini").empty());
}

TEST_F(PanelTest, TabFollowsTheLayoutAndPassesOverDimmedControls)
{
    const int layout[] = {N_COMMPORT, B_CONNECT,   B_EXIT, N_NETWORK_ID,      S_DEVICE_TAG,      S_JOIN_KEY,
                          CB_RANDKEY, CB_LOG2FILE, B_RFD,  B_DO_PROVISIONING, B_SELECT_YPIF_DIR, S_LOGFILE,
                          B_BROWS,    B_MORE,      S_COMMAND, B_SENDCMD,      B_TEST};
    std::vector<int> expected;
    // Dimmed controls are dropped from the expected order because Tab must skip them.
    for (int control : layout)
        if (attribute(control, ATTR_DIMMED) == 0)
            expected.push_back(control);
    // Guards against a start state so dimmed that the check would prove little.
    ASSERT_GT(expected.size(), 10u);
    // Tab from the last control wraps round to the first.
    expected.push_back(N_COMMPORT);  // and round again

    ASSERT_EQ(SetActiveCtrl(panel, N_COMMPORT), 0);
    std::vector<int> visited;
    visited.push_back(GetActiveCtrl(panel));
    for (std::size_t i = 1; i < expected.size(); ++i) {
        // Each Tab goes to the control that is active now, and the next active control is
        // recorded.
        QTest::keyClick(ControlWidget(panel, visited.back()), Qt::Key_Tab);
        visited.push_back(GetActiveCtrl(panel));
    }
    EXPECT_EQ(visited, expected);
}

}  // namespace
