// The user-interface services on Qt Widgets: panels built from their descriptions, controls addressed by
// ID, text boxes that keep their lines as bytes, and an event loop that nested waits can run inside.
#include "ui/uil.h"
#include "ui/uil_qt.h"
#include "ui/question_keys.h"
#include "ui/panel_description.h"
#include "ui/termination_signals.h"

#include "app/fixed_text.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A ring sends the left-click event before its list opens, and the commit event when the user changes it.
class RingBox : public QComboBox {
public:
    std::function<void(int)> onEvent;
    using QComboBox::QComboBox;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onEvent)
            onEvent(EVENT_LEFT_CLICK);
        QComboBox::mousePressEvent(event);
    }
};

struct Control {
    const ControlDescription *description = nullptr;
    QWidget *widget = nullptr;
    QLabel *label = nullptr;
    std::vector<std::string> lines;  // text boxes: the lines as bytes, exactly as inserted
    int joinKeyFlag = 0;
    bool dimmed = false;  // as the program last set it
    bool locked = false;  // dimmed while a sequence runs, whatever `dimmed` says
};

// The field's whole text selected, so what is typed or scanned next replaces it instead of adding to it.
void selectWholeText(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->selectAll();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
        spin->selectAll();
}

class PanelWindow : public QWidget {
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The close box ends the tool the same way its Exit button does, so nothing is lost.
        event->ignore();
        if (onClose)
            QMetaObject::invokeMethod(this, onClose, Qt::QueuedConnection);
    }
};

struct Panel {
    const PanelDescription *description = nullptr;
    std::unique_ptr<PanelWindow> window;
    std::map<int, Control> controls;
};

// Gives the panel's entry field the keyboard focus with its text selected, and its window the keyboard, so
// the next scan lands there; a dimmed entry field leaves the focus where it is.
void returnToEntry(Panel &panel)
{
    auto it = panel.controls.find(panel.description->entryControl);
    if (it == panel.controls.end() || !it->second.widget->isEnabled() || !panel.window->isVisible())
        return;
    panel.window->activateWindow();
    it->second.widget->setFocus(Qt::OtherFocusReason);
    selectWholeText(it->second.widget);
}

// A control that is dimmed while it has the focus hands it to the entry field: left to itself, Qt would pass
// it down the Tab chain, into the folder or log file field that a scanned tag would then overwrite.
void showEnabled(Panel &panel, Control &c)
{
    bool enabled = !c.dimmed && !c.locked;
    bool hadFocus = panel.window->focusWidget() == c.widget;
    c.widget->setEnabled(enabled);
    if (c.label)
        c.label->setEnabled(enabled);
    if (!enabled && hadFocus && c.description->id != panel.description->entryControl)
        returnToEntry(panel);
}

struct UiState {
    std::map<int, Panel> panels;
    int nextHandle = 1;
    QPointer<QEventLoop> mainLoop;
    bool quitPending = false;
    bool ending = false;  // a termination signal asked to end: nobody is there to answer a dialog
    int quitCode = 0;
    int breakOnLibraryErrors = 1;
    bool waitCursor = false;
    TextBoxObserver observer = nullptr;
    void *observerContext = nullptr;
    ConfirmAnswerer confirmAnswerer = nullptr;
    void *confirmContext = nullptr;
};

UiState &ui()
{
    static UiState state;
    return state;
}

Panel *findPanel(int panel)
{
    auto it = ui().panels.find(panel);
    return it == ui().panels.end() ? nullptr : &it->second;
}

Control *findControl(int panel, int control)
{
    Panel *p = findPanel(panel);
    if (!p)
        return nullptr;
    auto it = p->controls.find(control);
    return it == p->controls.end() ? nullptr : &it->second;
}

int controlStatus(int panel)
{
    return findPanel(panel) ? UIE_INVALID_CONTROL : UIE_INVALID_PANEL;
}

// A control and its widget as the kind an operation needs; `status` is non-zero when either is missing.
template <class Widget>
struct Found {
    Control *control = nullptr;
    Widget *widget = nullptr;
    int status = 0;
};

template <class Widget = QWidget>
Found<Widget> findWidget(int panel, int control, int wrongKind = UIE_INVALID_CONTROL)
{
    Control *c = findControl(panel, control);
    if (!c)
        return {nullptr, nullptr, controlStatus(panel)};
    auto *widget = qobject_cast<Widget *>(c->widget);
    if (!widget)
        return {c, nullptr, wrongKind};
    return {c, widget, 0};
}

// Device text is bytes; show it as Latin-1 with line breaks made visible, so one line stays one line.
QString displayText(const char *text)
{
    QString shown = QString::fromLatin1(text);
    shown.replace(QLatin1Char('\n'), QChar(0x2424));
    shown.replace(QLatin1Char('\r'), QChar(0x240D));
    return shown;
}

int fireCallback(int panel, const ControlDescription *description, int event)
{
    if (!description->callback)
        return 0;
    return description->callback(panel, description->id, event, nullptr, 0, 0);
}

// The keys a field's callback hears; 0 for the rest, which the field handles alone.
int keyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VKEY_RETURN;
    case Qt::Key_Up:
        return VKEY_UP;
    case Qt::Key_Down:
        return VKEY_DOWN;
    default:
        return 0;
    }
}

// Return, Up and Down in a field go to its callback as EVENT_KEYPRESS; a non-zero return keeps the key
// from the field.
class KeyFilter : public QObject {
public:
    KeyFilter(int panel, const ControlDescription *description, QObject *parent)
        : QObject(parent), panel_(panel), description_(description)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        int key = keyCode(static_cast<QKeyEvent *>(event)->key());
        if (key == 0)
            return false;
        return description_->callback(panel_, description_->id, EVENT_KEYPRESS, nullptr, key, 0) != 0;
    }

private:
    int panel_;
    const ControlDescription *description_;
};

// A field that refuses a keystroke or a paste holding a character outside its rule, as it refuses a
// character beyond its length.
class CharacterRule : public QValidator {
public:
    CharacterRule(bool (*admits)(char), QObject *parent) : QValidator(parent), admits_(admits) {}

    State validate(QString &input, int &) const override
    {
        for (QChar c : input)
            if (c.unicode() > 0x7F || !admits_(static_cast<char>(c.unicode())))
                return Invalid;
        return Acceptable;
    }

private:
    bool (*admits_)(char);
};

QLabel *makeLabel(QWidget *parent, const ControlDescription &d)
{
    auto *label = new QLabel(QString::fromLatin1(d.caption), parent);
    label->adjustSize();
    int top = d.labelTop;
    if (d.kind != ControlKind::Checkbox)  // field labels are centred on their field
        top = d.top + (d.height - label->height()) / 2;
    label->move(d.labelLeft, top);
    return label;
}

QWidget *makeWidget(int handle, QWidget *parent, const ControlDescription &d, Control &c)
{
    switch (d.kind) {
    case ControlKind::CommandButton: {
        auto *button = new QPushButton(QString::fromLatin1(d.caption), parent);
        QObject::connect(button, &QPushButton::clicked, button, [handle, &d] { fireCallback(handle, &d, EVENT_COMMIT); });
        return button;
    }
    case ControlKind::Checkbox: {
        auto *box = new QCheckBox(parent);
        box->setChecked(d.value != 0);
        QObject::connect(box, &QCheckBox::clicked, box, [handle, &d] { fireCallback(handle, &d, EVENT_COMMIT); });
        c.label = makeLabel(parent, d);
        return box;
    }
    case ControlKind::Ring: {
        auto *ring = new RingBox(parent);
        if (d.ringItem)
            ring->addItem(QString::fromLatin1(d.ringItem), d.value);
        ring->onEvent = [handle, &d](int event) { fireCallback(handle, &d, event); };
        QObject::connect(ring, &QComboBox::activated, ring, [handle, &d] { fireCallback(handle, &d, EVENT_COMMIT); });
        c.label = makeLabel(parent, d);
        return ring;
    }
    case ControlKind::Numeric: {
        auto *spin = new QSpinBox(parent);
        spin->setRange(d.minValue, d.maxValue);
        spin->setSingleStep(1);
        spin->setValue(d.value);
        c.label = makeLabel(parent, d);
        return spin;
    }
    case ControlKind::String: {
        auto *edit = new QLineEdit(parent);
        if (d.maxEntryLength > 0)
            edit->setMaxLength(d.maxEntryLength);
        if (d.admits)
            edit->setValidator(new CharacterRule(d.admits, edit));
        edit->setReadOnly(d.displayOnly);
        c.label = makeLabel(parent, d);
        return edit;
    }
    case ControlKind::TextBox: {
        auto *box = new QPlainTextEdit(parent);
        box->setReadOnly(true);
        // Nobody edits a box: an undo history would keep every line that ever went through it, a flooding
        // detector's too.
        box->document()->setUndoRedoEnabled(false);
        box->setLineWrapMode(d.wrapLines ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        box->setCenterOnScroll(true);  // lets the first visible line go past the last full page
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return box;
    }
    case ControlKind::TextMessage: {
        auto *label = new QLabel(QString::fromLatin1(d.caption), parent);
        if (d.textPixels > 0) {
            QFont font = parent->font();
            font.setPixelSize(d.textPixels);
            font.setBold(true);
            label->setFont(font);
        }
        label->adjustSize();
        return label;
    }
    case ControlKind::Splitter: {
        auto *line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    }
    return nullptr;
}

// Tab walks the controls in the order the panel lists them, not in the order they were made.
void setTabOrder(const Panel &panel)
{
    QWidget *previous = nullptr;
    for (int id : panel.description->tabOrder) {
        auto it = panel.controls.find(id);
        if (it == panel.controls.end())
            continue;
        if (previous)
            QWidget::setTabOrder(previous, it->second.widget);
        previous = it->second.widget;
    }
}

void placeWidget(QWidget *widget, const ControlDescription &d)
{
    if (d.kind == ControlKind::TextMessage)
        widget->move(d.left, d.top);
    else
        widget->setGeometry(d.left, d.top, d.width, d.height);
}

bool wraps(const QPlainTextEdit *box)
{
    return box->lineWrapMode() != QPlainTextEdit::NoWrap;
}

// Lays out every line of a wrapping box now (Qt does it when it paints), so the rows each line takes are
// known and the scroll bar counts them.
QPlainTextDocumentLayout *laidOut(QPlainTextEdit *box)
{
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(box->document()->documentLayout());
    if (!layout)
        return nullptr;
    int rows = box->document()->lineCount();
    for (QTextBlock block = box->document()->firstBlock(); block.isValid(); block = block.next())
        layout->ensureBlockLayout(block);
    if (box->document()->lineCount() != rows)
        emit layout->documentSizeChanged(layout->documentSize());
    return layout;
}

// The rows the box shows; in a wrapping box, the lines that fit when it ends with the newest: as many of
// the last lines as fill all rows but one, the rows above the first line counting one line each. Scrolled
// by the text-box rule (first visible line n + 1 - v), the newest line then shows whole.
int visibleLines(QPlainTextEdit *box)
{
    int spacing = box->fontMetrics().lineSpacing();
    int rows = spacing > 0 ? box->viewport()->height() / spacing : 0;
    if (!wraps(box) || rows < 1 || !laidOut(box))
        return rows;
    int free = rows - 1;
    int lines = 0;
    QTextBlock block = box->document()->lastBlock();
    for (; block.isValid(); block = block.previous()) {
        int taken = std::max(1, block.lineCount());
        if (taken > free)
            break;
        free -= taken;
        ++lines;
    }
    if (!block.isValid())
        lines += free;
    return lines + 1;
}

// The scroll bar of a wrapping box counts rows; the services count lines.
void setFirstVisibleLine(QPlainTextEdit *box, int line)
{
    if (wraps(box) && laidOut(box)) {
        QTextBlock block = box->document()->findBlockByNumber(line);
        if (!block.isValid())
            block = box->document()->lastBlock();
        line = block.firstLineNumber();
    }
    box->verticalScrollBar()->setValue(line);
}

int firstVisibleLine(QPlainTextEdit *box)
{
    int row = box->verticalScrollBar()->value();
    if (!wraps(box))
        return row;
    return box->document()->findBlockByLineNumber(row).blockNumber();
}

}  // namespace

int LoadPanel(int parentPanel, const char *panelFile, int panelResourceId)
{
    (void)parentPanel;  // every panel of this tool is top-level
    const PanelDescription *description = FindPanelDescription(panelFile, panelResourceId);
    if (!description)
        return UIE_NO_PANEL_FILE;
    int handle = ui().nextHandle++;
    Panel &panel = ui().panels[handle];
    panel.description = description;
    panel.window = std::make_unique<PanelWindow>();
    PanelWindow *window = panel.window.get();
    window->setWindowTitle(QString::fromLatin1(description->title));
    window->move(description->left, description->top);
    window->setFixedSize(description->width, description->height);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(description->background));
    window->setPalette(palette);
    // The geometry is in pixels for a small dialog font; a desktop's larger default would crowd the labels.
    QFont font = window->font();
    font.setPixelSize(11);
    font.setStretch(QFont::SemiCondensed);
    window->setFont(font);
    for (const ControlDescription &d : description->controls) {
        Control &control = panel.controls[d.id];
        control.description = &d;
        control.widget = makeWidget(handle, window, d, control);
        placeWidget(control.widget, d);
        control.dimmed = d.dimmed;
        showEnabled(panel, control);
        if (d.callback && (d.kind == ControlKind::String || d.kind == ControlKind::Numeric))
            control.widget->installEventFilter(new KeyFilter(handle, &d, control.widget));
        if (d.kind == ControlKind::TextBox || (d.kind == ControlKind::String && d.displayOnly))
            control.widget->setFocusPolicy(Qt::ClickFocus);  // Tab passes over what cannot be edited
    }
    setTabOrder(panel);
    int closeControl = description->closeControl;
    window->onClose = [handle, closeControl] {
        if (Control *c = findControl(handle, closeControl))
            fireCallback(handle, c->description, EVENT_COMMIT);
    };
    return handle;
}

int DisplayPanel(int panel)
{
    Panel *p = findPanel(panel);
    if (!p)
        return UIE_INVALID_PANEL;
    p->window->show();
    return 0;
}

int DiscardPanel(int panel)
{
    auto it = ui().panels.find(panel);
    if (it == ui().panels.end())
        return UIE_INVALID_PANEL;
    ui().panels.erase(it);
    return 0;
}

int RunUserInterface()
{
    if (ui().quitPending) {
        ui().quitPending = false;
        return ui().quitCode;
    }
    WatchTerminationSignals([](bool) {
        ui().ending = true;
        for (auto &entry : ui().panels)
            if (entry.second.window->isVisible())
                entry.second.window->close();
    });
    QEventLoop loop;
    ui().mainLoop = &loop;
    int code = loop.exec();
    ui().mainLoop = nullptr;
    ui().quitPending = false;
    return code;
}

int QuitUserInterface(int returnCode)
{
    // Only the outer loop is told to end: waits running inside it finish first.
    ui().quitCode = returnCode;
    if (ui().mainLoop)
        ui().mainLoop->exit(returnCode);
    else
        ui().quitPending = true;
    return 0;
}

int ProcessDrawEvents()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    return 0;
}

int ProcessSystemEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}

int SetWaitCursor(int on)
{
    if (on && !ui().waitCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!on && ui().waitCursor)
        QApplication::restoreOverrideCursor();
    ui().waitCursor = on != 0;
    return 0;
}

int SetBreakOnLibraryErrors(int state)
{
    int previous = ui().breakOnLibraryErrors;
    ui().breakOnLibraryErrors = state;
    return previous;
}

int GetCtrlVal(int panel, int control, int *value)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        *value = box->isChecked() ? 1 : 0;
    else if (auto *ring = qobject_cast<QComboBox *>(widget)) {
        if (ring->currentIndex() < 0)
            return UIE_INDEX_OUT_OF_RANGE;
        *value = ring->currentData().toInt();
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        *value = spin->value();
    else
        return UIE_NOT_A_TEXT_CONTROL;
    return 0;
}

int GetCtrlVal(int panel, int control, std::uint16_t *value)
{
    int wide = 0;
    int status = GetCtrlVal(panel, control, &wide);
    if (status == 0)
        *value = static_cast<std::uint16_t>(wide);
    return status;
}

int GetCtrlValText(int panel, int control, char *text, std::size_t size)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    QString value;
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        value = edit->text();
    else if (auto *label = qobject_cast<QLabel *>(widget))
        value = label->text();
    else
        return UIE_NOT_A_TEXT_CONTROL;
    CopyTextN(text, size, value.toUtf8().constData());
    return 0;
}

int SetActiveCtrl(int panel, int control)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    // As Tab does, a field's text is selected so the next entry replaces it, also when it had the focus already.
    widget->setFocus(Qt::TabFocusReason);
    selectWholeText(widget);
    return 0;
}

int GetActiveCtrl(int panel)
{
    Panel *p = findPanel(panel);
    if (!p)
        return UIE_INVALID_PANEL;
    QWidget *focused = p->window->focusWidget();
    for (const auto &[id, control] : p->controls)
        if (focused && (control.widget == focused || control.widget->isAncestorOf(focused)))
            return id;
    return UIE_INVALID_CONTROL;
}

int SetCtrlVal(int panel, int control, int value)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        box->setChecked(value != 0);
    else if (auto *ring = qobject_cast<QComboBox *>(widget)) {
        int index = ring->findData(value);
        if (index < 0)
            return UIE_ITEM_NOT_FOUND;
        ring->setCurrentIndex(index);
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(value);
    else
        return UIE_NOT_A_TEXT_CONTROL;
    return 0;
}

int SetCtrlVal(int panel, int control, const char *text)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(QString::fromUtf8(text));  // a field's maximum length applies to the program too
    else if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setText(displayText(text));
        label->adjustSize();
    } else
        return UIE_NOT_A_TEXT_CONTROL;
    return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    switch (attribute) {
    case ATTR_DIMMED:
        c->dimmed = value != 0;
        showEnabled(*findPanel(panel), *c);
        return 0;
    case ATTR_SEQUENCE_LOCK:
        c->locked = value != 0;
        showEnabled(*findPanel(panel), *c);
        return 0;
    case ATTR_JOIN_KEY_FLAG:
        c->joinKeyFlag = value != 0;
        widget->setToolTip(c->joinKeyFlag ? QStringLiteral("A fresh join key is made for every provisioning run.")
                                             : QString());
        return 0;
    case ATTR_FIRST_VISIBLE_LINE:
        if (auto *box = qobject_cast<QPlainTextEdit *>(widget)) {
            setFirstVisibleLine(box, value);
            return 0;
        }
        return UIE_INVALID_ATTRIBUTE;
    default:
        return UIE_INVALID_ATTRIBUTE;
    }
}

int SetCtrlAttribute(int panel, int control, int attribute, const char *text)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    if (attribute != ATTR_LABEL_TEXT)
        return UIE_INVALID_ATTRIBUTE;
    if (auto *button = qobject_cast<QPushButton *>(widget))
        button->setText(QString::fromLatin1(text));
    else if (c->label) {
        c->label->setText(QString::fromLatin1(text));
        c->label->adjustSize();
    } else
        return UIE_INVALID_ATTRIBUTE;
    return 0;
}

int GetCtrlAttribute(int panel, int control, int attribute, int *value)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    auto *box = qobject_cast<QPlainTextEdit *>(widget);
    switch (attribute) {
    case ATTR_DIMMED:
        *value = widget->isEnabled() ? 0 : 1;
        return 0;
    case ATTR_SEQUENCE_LOCK:
        *value = c->locked;
        return 0;
    case ATTR_JOIN_KEY_FLAG:
        *value = c->joinKeyFlag;
        return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            *value = edit->maxLength();
            return 0;
        }
        return UIE_INVALID_ATTRIBUTE;
    case ATTR_FIRST_VISIBLE_LINE:
        if (!box)
            return UIE_INVALID_ATTRIBUTE;
        *value = firstVisibleLine(box);
        return 0;
    case ATTR_VISIBLE_LINES:
        if (!box)
            return UIE_INVALID_ATTRIBUTE;
        *value = visibleLines(box);
        return 0;
    default:
        return UIE_INVALID_ATTRIBUTE;
    }
}

int GetCtrlAttributeText(int panel, int control, int attribute, char *text, std::size_t size)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    if (attribute != ATTR_LABEL_TEXT)
        return UIE_INVALID_ATTRIBUTE;
    if (auto *button = qobject_cast<QPushButton *>(widget))
        CopyTextN(text, size, button->text().toLatin1().constData());
    else if (c->label)
        CopyTextN(text, size, c->label->text().toLatin1().constData());
    else
        return UIE_INVALID_ATTRIBUTE;
    return 0;
}

int SetPanelAttribute(int panel, int attribute, int value)
{
    Panel *p = findPanel(panel);
    if (!p)
        return UIE_INVALID_PANEL;
    if (attribute != ATTR_HEIGHT)
        return UIE_INVALID_ATTRIBUTE;
    p->window->setFixedHeight(value);
    return 0;
}

int SetPanelAttribute(int panel, int attribute, const char *text)
{
    Panel *p = findPanel(panel);
    if (!p)
        return UIE_INVALID_PANEL;
    if (attribute != ATTR_TITLE)
        return UIE_INVALID_ATTRIBUTE;
    p->window->setWindowTitle(QString::fromLatin1(text));
    return 0;
}

int GetPanelAttribute(int panel, int attribute, int *value)
{
    Panel *p = findPanel(panel);
    if (!p)
        return UIE_INVALID_PANEL;
    if (attribute != ATTR_HEIGHT)
        return UIE_INVALID_ATTRIBUTE;
    *value = p->window->height();
    return 0;
}

constexpr int TEXT_BOX_LINE_LIMIT = 2000;

int InsertTextBoxLine(int panel, int control, int index, const char *text)
{
    auto [c, box, status] = findWidget<QPlainTextEdit>(panel, control);
    if (status)
        return status;
    int count = static_cast<int>(c->lines.size());
    if (index < -1 || index > count)
        return UIE_INDEX_OUT_OF_RANGE;
    if (index == -1)
        index = count;
    c->lines.insert(c->lines.begin() + index, text);
    QString shown = displayText(text);
    if (count == 0) {
        box->setPlainText(shown);
    } else if (index == count) {
        box->appendPlainText(shown);
        // A detector that floods its console must not fill the memory: a box keeps its last lines only.
        if (count + 1 > TEXT_BOX_LINE_LIMIT) {
            c->lines.erase(c->lines.begin());
            QTextCursor first(box->document()->firstBlock());
            first.select(QTextCursor::BlockUnderCursor);
            first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            first.removeSelectedText();
        }
    } else {
        QTextCursor cursor(box->document()->findBlockByNumber(index));
        cursor.insertText(shown + QLatin1Char('\n'));
    }
    if (ui().observer)
        ui().observer(panel, control, text, ui().observerContext);
    return 0;
}

int GetNumTextBoxLines(int panel, int control, int *count)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    *count = static_cast<int>(c->lines.size());
    return 0;
}

int GetTextBoxLineLength(int panel, int control, int index, int *length)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    if (index < 0 || index >= static_cast<int>(c->lines.size()))
        return UIE_INDEX_OUT_OF_RANGE;
    *length = static_cast<int>(c->lines[index].size());
    return 0;
}

int GetTextBoxLineText(int panel, int control, int index, char *text, std::size_t size)
{
    auto [c, widget, status] = findWidget(panel, control);
    if (status)
        return status;
    if (index < 0 || index >= static_cast<int>(c->lines.size()))
        return UIE_INDEX_OUT_OF_RANGE;
    CopyTextN(text, size, c->lines[index].c_str());
    return 0;
}

int ResetTextBox(int panel, int control, const char *text)
{
    auto [c, box, status] = findWidget<QPlainTextEdit>(panel, control);
    if (status)
        return status;
    c->lines.clear();
    box->clear();
    if (text && *text)
        return InsertTextBoxLine(panel, control, -1, text);
    return 0;
}

int ClearListCtrl(int panel, int control)
{
    auto [c, ring, status] = findWidget<QComboBox>(panel, control);
    if (status)
        return status;
    ring->clear();
    return 0;
}

int InsertListItem(int panel, int control, int index, const char *label, int value)
{
    auto [c, ring, status] = findWidget<QComboBox>(panel, control);
    if (status)
        return status;
    if (index < -1 || index > ring->count())
        return UIE_INDEX_OUT_OF_RANGE;
    ring->insertItem(index == -1 ? ring->count() : index, QString::fromLatin1(label), value);
    return 0;
}

int GetNumListItems(int panel, int control, int *count)
{
    auto [c, ring, status] = findWidget<QComboBox>(panel, control);
    if (status)
        return status;
    *count = ring->count();
    return 0;
}

int GetValueFromIndex(int panel, int control, int index, int *value)
{
    auto [c, ring, status] = findWidget<QComboBox>(panel, control);
    if (status)
        return status;
    if (index < 0 || index >= ring->count())
        return UIE_INDEX_OUT_OF_RANGE;
    *value = ring->itemData(index).toInt();
    return 0;
}

int GetLabelFromIndexText(int panel, int control, int index, char *label, std::size_t size)
{
    auto [c, ring, status] = findWidget<QComboBox>(panel, control);
    if (status)
        return status;
    if (index < 0 || index >= ring->count())
        return UIE_INDEX_OUT_OF_RANGE;
    CopyTextN(label, size, ring->itemText(index).toLatin1().constData());
    return 0;
}

namespace {

constexpr int UIE_PATH_TOO_LONG = -1001;

Panel *shownPanel()
{
    for (auto &entry : ui().panels)
        if (entry.second.window->isVisible())
            return &entry.second;
    return nullptr;
}

QWidget *dialogParent()
{
    Panel *panel = shownPanel();
    return panel ? panel->window.get() : nullptr;
}

// Whatever the answer or choice, typing goes on in the entry field: never in the field that happened to be next.
void afterQuestion()
{
    if (Panel *panel = shownPanel())
        returnToEntry(*panel);
}

// A chosen path that does not fit the caller's buffer is refused, never cut into another path.
int returnPath(const QString &path, char *pathName, std::size_t size)
{
    QByteArray bytes = QDir::toNativeSeparators(path).toUtf8();
    if (static_cast<std::size_t>(bytes.size()) + 1 > size)
        return UIE_PATH_TOO_LONG;
    CopyTextN(pathName, size, bytes.constData());
    return 0;
}

}  // namespace

int ConfirmPopup(const char *title, const char *message)
{
    if (ui().confirmAnswerer)
        return ui().confirmAnswerer(title, message, ui().confirmContext);
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(title), QString::fromLatin1(message),
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    LettersDoNotAnswer scanProof(&box);
    int answer = box.exec() == QMessageBox::Yes ? 1 : 0;
    afterQuestion();
    return answer;
}

int MessagePopup(const char *title, const char *message)
{
    QWidget *parent = dialogParent();
    if (!parent || ui().ending) {
        // No window is shown (the command line), or the session is ending (logout, kill): the message goes
        // where its user reads, and the tool does not wait for an OK nobody can give.
        std::fprintf(stderr, "%s: %s\n", title, message);
        return 0;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(title), QString::fromUtf8(message),
                    QMessageBox::Ok, parent);
    LettersDoNotAnswer scanProof(&box);
    box.exec();
    afterQuestion();
    return 0;
}

int FileSelectPopupText(const char *defaultDirectory, const char *defaultFileSpec, const char *fileTypeList,
                        const char *title, int buttonLabel, int restrictDirectory, int restrictExtension,
                        int allowCancel, int allowMakeDirectory, char *pathName, std::size_t size)
{
    (void)buttonLabel;
    (void)restrictDirectory;
    (void)restrictExtension;
    (void)allowCancel;
    QFileDialog dialog(dialogParent(), QString::fromLatin1(title), QString::fromUtf8(defaultDirectory));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, !allowMakeDirectory);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QString types = QString::fromLatin1(fileTypeList).replace(QLatin1Char(';'), QLatin1Char(' '));
    dialog.setNameFilters({types, QStringLiteral("All files (*)")});
    if (defaultFileSpec && !QString::fromLatin1(defaultFileSpec).contains(QLatin1Char('*')))
        dialog.selectFile(QString::fromUtf8(defaultFileSpec));
    int accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    afterQuestion();
    if (!accepted)
        return 0;
    QString path = dialog.selectedFiles().first();
    int status = returnPath(path, pathName, size);
    if (status < 0)
        return status;
    return QFileInfo(path).isFile() ? 1 : 2;
}

int DirSelectPopupText(const char *defaultDirectory, const char *title, int allowCancel, int allowMakeDirectory,
                       char *pathName, std::size_t size)
{
    (void)allowCancel;
    QFileDialog dialog(dialogParent(), QString::fromLatin1(title), QString::fromUtf8(defaultDirectory));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::ReadOnly, !allowMakeDirectory);
    dialog.setFileMode(QFileDialog::Directory);
    int accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    afterQuestion();
    if (!accepted)
        return 0;
    int status = returnPath(dialog.selectedFiles().first(), pathName, size);
    return status < 0 ? status : 1;
}

const char *GetUILErrorString(int status)
{
    switch (status) {
    case UIE_INVALID_PANEL:
        return "The panel handle is invalid.";
    case UIE_INVALID_CONTROL:
        return "The control is not on the panel.";
    case UIE_INVALID_ATTRIBUTE:
        return "The attribute is not valid for this control.";
    case UIE_INDEX_OUT_OF_RANGE:
        return "Index out of range.";
    case UIE_ITEM_NOT_FOUND:
        return "Item not found in the list.";
    case UIE_NO_PANEL_FILE:
        return "The panel file or panel could not be found.";
    case UIE_NOT_A_TEXT_CONTROL:
        return "The control does not hold this kind of value.";
    case UIE_PATH_TOO_LONG:
        return "The path is too long.";
    default:
        return "Unknown user interface error.";
    }
}

QWidget *PanelWidget(int panel)
{
    Panel *p = findPanel(panel);
    return p ? p->window.get() : nullptr;
}

QWidget *ControlWidget(int panel, int control)
{
    Control *c = findControl(panel, control);
    return c ? c->widget : nullptr;
}

void SetTextBoxObserver(TextBoxObserver observer, void *context)
{
    ui().observer = observer;
    ui().observerContext = context;
}

void SetConfirmAnswerer(ConfirmAnswerer answerer, void *context)
{
    ui().confirmAnswerer = answerer;
    ui().confirmContext = context;
}
