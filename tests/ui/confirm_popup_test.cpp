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

namespace {

struct Question {
    const char *title;
    const char *message;
};

void PrintTo(const Question &q, std::ostream *os) { *os << q.title; }

class ConfirmPopupTest : public testing::TestWithParam<Question> {};

// Presses `key` in the question box as soon as it shows; reports the button it found as default.
void AnswerWith(int key, QString *defaultButton)
{
    QTimer::singleShot(0, [key, defaultButton] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return AnswerWith(key, defaultButton);
        if (box->defaultButton())
            *defaultButton = box->defaultButton()->text();
        QTest::keyClick(box, static_cast<Qt::Key>(key));
    });
}

TEST_P(ConfirmPopupTest, EnterAnswersNoAndAnotherKeyYes)
{
    const Question &q = GetParam();
    QString defaultButton;
    AnswerWith(Qt::Key_Return, &defaultButton);
    EXPECT_EQ(ConfirmPopup(q.title, q.message), 0);
    EXPECT_EQ(defaultButton.remove('&'), "No");
    AnswerWith(Qt::Key_Y, &defaultButton);
    EXPECT_EQ(ConfirmPopup(q.title, q.message), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, ConfirmPopupTest,
    testing::Values(Question{TAG_IN_USE_TITLE, "Device Tag VT-01 is already given to device 0013A20041B7C9E5 "
                                               "(2026-12-17T04:18:13.250Z). Give it to this device too?"},
                    Question{"File exists", "File 0013A20041B7C9E5-VT-01.ypif already exists. Replace it with new file?"}),
    [](const testing::TestParamInfo<Question> &info) { return info.index == 0 ? "TagInUse" : "FileExists"; });

}  // namespace
