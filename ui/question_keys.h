// A question on screen while a barcode scanner types: the letters of a scanned label must not answer it
// (a message box takes the plain letter of "&Yes"). Only Return, Enter, Escape, Tab and the arrows reach
// the box; Return answers its default, which is always the safe answer, or the button chosen on purpose.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

class LettersDoNotAnswer : public QObject {
public:
    // Watches every key meant for `question` or its buttons while this object lives.
    explicit LettersDoNotAnswer(QWidget *question) : question_(question) { qApp->installEventFilter(this); }
    ~LettersDoNotAnswer() override { qApp->removeEventFilter(this); }
    LettersDoNotAnswer(const LettersDoNotAnswer &) = delete;
    LettersDoNotAnswer &operator=(const LettersDoNotAnswer &) = delete;

    static bool answersQuestion(const QKeyEvent &key)
    {
        if (key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
            return false;
        switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return true;
        default:
            return false;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != question_)
            return false;
        if (answersQuestion(*static_cast<QKeyEvent *>(event)))
            return false;
        // Taken as the box's own key, so no shortcut fires, and then dropped.
        event->accept();
        return true;
    }

private:
    QWidget *question_;
};
