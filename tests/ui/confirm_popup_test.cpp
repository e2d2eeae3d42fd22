// The Yes/No questions of the tool on the real message box: Enter (or a closed box) answers No, for the
// question about a tag another detector holds as for the YPIF file that exists.
#include "provisioning/provisioning_run.h"
#include "ui/uil.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Question {
    const char *title;
    const char *message;
};

void PrintTo(const Question &q, std::ostream *os) { *os << q.title; }

class ConfirmPopupTest : public testing::TestWithParam<Question> {};

// As soon as the question shows: types `typed` into it as a scanner would (each must leave it open), then
// presses `last`, or clicks Yes when `last` is 0; reports the default button and whether the box stayed open.
void AnswerWith(const std::vector<std::pair<int, Qt::KeyboardModifiers>> &typed, int last, QString *defaultButton,
                bool *stayedOpen)
{
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return AnswerWith(typed, last, defaultButton, stayedOpen);
        if (box->defaultButton())
            *defaultButton = box->defaultButton()->text();
        QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : box;
        for (const auto &[key, modifiers] : typed)
            QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
        QTest::qWait(400);  // a letter taken as a button's mnemonic clicks it after a short animation
        *stayedOpen = box->isVisible();
        if (last)
            QTest::keyClick(focused, static_cast<Qt::Key>(last));
        else
            box->button(QMessageBox::Yes)->click();
    });
}

TEST_P(ConfirmPopupTest, ReturnAnswersNoOnlyAClickOnYesAnswersYesAndTypedLettersNothing)
{
    const Question &q = GetParam();
    // The letters of a scanned label ("VY-12345"), the mnemonic with Alt, a blank: none of them answers.
    const std::vector<std::pair<int, Qt::KeyboardModifiers>> label{
        {Qt::Key_V, Qt::ShiftModifier}, {Qt::Key_Y, Qt::ShiftModifier}, {Qt::Key_Y, Qt::NoModifier},
        {Qt::Key_Y, Qt::AltModifier},   {Qt::Key_N, Qt::NoModifier},    {Qt::Key_Space, Qt::NoModifier},
        {Qt::Key_Minus, Qt::NoModifier}, {Qt::Key_1, Qt::NoModifier}};
    QString defaultButton;
    bool stayedOpen = false;
    AnswerWith(label, Qt::Key_Return, &defaultButton, &stayedOpen);
    EXPECT_EQ(ConfirmPopup(q.title, q.message), 0);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(defaultButton.remove('&'), "No");
    AnswerWith(label, Qt::Key_Escape, &defaultButton, &stayedOpen);
    EXPECT_EQ(ConfirmPopup(q.title, q.message), 0);
    EXPECT_TRUE(stayedOpen);
    AnswerWith(label, 0, &defaultButton, &stayedOpen);
    EXPECT_EQ(ConfirmPopup(q.title, q.message), 1);
    EXPECT_TRUE(stayedOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, ConfirmPopupTest,
    testing::Values(Question{TAG_IN_USE_TITLE, "Device Tag VT-01 is already given to device 0013A20041B7C9E5 "
                                               "(2026-12-17T04:18:13.250Z). Give it to this device too?"},
                    Question{"File exists", "File 0013A20041B7C9E5-VT-01.ypif already exists. Replace it with new file?"}),
    [](const testing::TestParamInfo<Question> &info) { return info.index == 0 ? "TagInUse" : "FileExists"; });

}  // namespace
