// The checks before anything is sent: network ID, device tag, join key.
#include "tests/support/bad_tags.h"
#include "tests/support/panel_session.h"

#include "app/app_state.h"
#include "line/device_tag.h"
#include "ui/callbacks.h"
#include "ui/controls.h"
#include "ui/uil_qt.h"

#include <QLineEdit>
#include <QValidator>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

const char NETWORK[] = "Error: Netword ID can not be 0!";
const char BLANK_TAG[] = "Error: Device Tag can not be blank!";
const char SPACE_TAG[] = "Error: Device Tag shall be a string without spaces.";
const char BAD_KEY[] = "Error: Join Key must be a hex-string of 32 hexadecimal digits!";
const std::string GOOD_KEY = "0123456789abcdef0123456789ABCDEF";

struct Refusal {
    std::string name;
    int networkId;
    std::string tag;
    bool randomKey;
    std::string key;  // typed, when randomKey is false
    std::vector<std::string> messages;
};

std::vector<Refusal> Refusals()
{
    std::vector<Refusal> rows = {
        {"network ID 0", 0, "VT-07", true, "", {NETWORK}},
        {"empty tag", 1, "", true, "", {BLANK_TAG}},
        {"tag with a blank", 1, "VT 07", true, "", {SPACE_TAG}},
        {"tag of one blank", 1, " ", true, "", {SPACE_TAG}},
        {"key of 31 digits", 1, "VT-07", false, GOOD_KEY.substr(0, 31), {BAD_KEY}},
        {"empty key", 1, "VT-07", false, "", {BAD_KEY}},
        {"key with a blank", 1, "VT-07", false, "0123456789abcdef 123456789abcdef", {BAD_KEY}},
        {"key with two bad digits", 1, "VT-07", false, "0123g56789abcdef0123456789abcdeg", {BAD_KEY}},
        {"all three wrong", 0, "", false, GOOD_KEY.substr(0, 31), {NETWORK, BLANK_TAG, BAD_KEY}},
        {"id and tag wrong, fresh key", 0, "V T", true, "", {NETWORK, SPACE_TAG}},
    };
    for (int position = 0; position < 32; ++position) {
        std::string key = GOOD_KEY;
        key[position] = position % 2 ? 'G' : 'x';
        rows.push_back({"non-hex at " + std::to_string(position), 1, "VT-07", false, key, {BAD_KEY}});
    }
    return rows;
}

class ValidationTest : public PanelSession {};

// One connection for every refusal: a refused run sends nothing and leaves the connection open.
TEST_F(ValidationTest, EachRefusalReportsItsChecksInOrderAndSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "tagged"}));
    std::size_t sentBefore = SentMark();
    std::string shownKey = Text(S_JOIN_KEY);
    for (const Refusal &row : Refusals()) {
        SCOPED_TRACE(row.name);
        SetNumber(N_NETWORK_ID, row.networkId);
        SetText(S_DEVICE_TAG, row.tag);
        if (app.randomKey != (row.randomKey ? 1 : 0))
            Click(CB_RANDKEY);
        ASSERT_EQ(app.randomKey, row.randomKey ? 1 : 0);
        if (!row.randomKey)
            SetText(S_JOIN_KEY, row.key);
        std::size_t mark = Mark();

        Click(B_DO_PROVISIONING);

        EXPECT_EQ(Out(mark), row.messages);
        if (row.randomKey) {
            // A fresh key on every press, also when the run is refused.
            EXPECT_NE(Text(S_JOIN_KEY), shownKey);
            EXPECT_EQ(Text(S_JOIN_KEY), app.joinKey);
        } else {
            EXPECT_EQ(Text(S_JOIN_KEY), row.key);
        }
        shownKey = Text(S_JOIN_KEY);
        EXPECT_EQ(app.networkId, row.networkId);
        EXPECT_EQ(std::string(app.deviceTag), row.tag);
        EXPECT_EQ(Caption(B_CONNECT), "Close");
        EXPECT_EQ(app.echoComm, 1);
    }
    QTest::qWait(300);  // anything written would have reached the detector by now
    EXPECT_EQ(Received(sentBefore), "");
}

// A tag outside the rule never gets into the field by keys or a paste; one the program puts there is
// refused by the run in the rule's words, with nothing sent.
TEST_F(ValidationTest, TheDeviceTagFieldAndTheRunRefuseEveryTagOutsideTheRule)
{
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "tagged"}));
    auto *field = qobject_cast<QLineEdit *>(ControlWidget(panel, S_DEVICE_TAG));
    ASSERT_NE(field, nullptr);
    SetNumber(N_NETWORK_ID, 1);
    std::size_t sentBefore = SentMark();
    for (const BadTag &row : BadTags()) {
        SCOPED_TRACE(row.name);
        const QString text = QString::fromUtf8(row.tag.data(), static_cast<int>(row.tag.size()));
        field->clear();
        field->insert(text);  // a paste
        EXPECT_EQ(field->text().toStdString(), row.tag.size() > DEVICE_TAG_LIMIT ? row.tag.substr(0, 14) : "");
        // A C string ends at a NUL, and the field cuts what is longer: neither reaches the run but through it.
        if (row.tag.find('\0') != std::string::npos || row.tag.size() > DEVICE_TAG_LIMIT)
            continue;
        SetText(S_DEVICE_TAG, row.tag);
        std::size_t mark = Mark();
        Click(B_DO_PROVISIONING);
        const std::string said = row.tag.empty() ? BLANK_TAG : "Error: Device Tag " + DeviceTagProblem(row.tag) + "!";
        EXPECT_EQ(Out(mark), std::vector<std::string>{said});
    }
    field->clear();
    QTest::keyClicks(field, "VT:1/\\*?\"<>| 2");  // keys: the field takes only what the rule admits
    EXPECT_EQ(field->text(), "VT12");
    QTest::qWait(300);  // anything written would have reached the detector by now
    EXPECT_EQ(Received(sentBefore), "");
}

struct Pass {
    const char *name;
    std::string tag;       // set as the program sets it
    std::string typedTag;  // or typed
    std::string typedKey;  // typed key, with the random key off; empty: fresh key
    std::string sentTag;
    std::string sentKey;
};

void PrintTo(const Pass &row, std::ostream *os)
{
    *os << row.name;
}

class ValidationPassTest : public PanelSession, public testing::WithParamInterface<Pass> {};

TEST_P(ValidationPassTest, RunGoesOutWithWhatTheFieldsHold)
{
    const Pass &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", "tagged"}));
    SetNumber(N_NETWORK_ID, 0x0123);
    if (!row.typedTag.empty()) {
        SetText(S_DEVICE_TAG, "");
        auto *field = qobject_cast<QLineEdit *>(ControlWidget(panel, S_DEVICE_TAG));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QString::fromStdString(row.typedTag));
    } else {
        SetText(S_DEVICE_TAG, row.tag);
    }
    if (!row.typedKey.empty()) {
        Click(CB_RANDKEY);
        SetText(S_JOIN_KEY, "");
        auto *field = qobject_cast<QLineEdit *>(ControlWidget(panel, S_JOIN_KEY));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QString::fromStdString(row.typedKey));
    }
    std::size_t mark = Mark();
    std::size_t sent = SentMark();

    Click(B_DO_PROVISIONING);

    std::string key = row.sentKey.empty() ? Text(S_JOIN_KEY) : row.sentKey;
    EXPECT_EQ(Received(sent), RUN_START_BYTES + RprCommand(0x0123, row.sentTag, key));
    EXPECT_EQ(Out(mark), (std::vector<std::string>{"Send rfd command.", "Send provisioning command.",
                                                   "Provisioning is done!", "Device disconnected!"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ValidationPassTest,
    testing::Values(Pass{"FourteenCharacterTag", "", "ABCDEFGHIJKLMN", "", "ABCDEFGHIJKLMN", ""},
                    Pass{"FifteenthTagCharacterRefusedByTheField", "", "ABCDEFGHIJKLMNO", "", "ABCDEFGHIJKLMN", ""},
                    Pass{"UpperCaseKeyGoesOutUpperCase", "VT-07", "", "0123456789ABCDEF0123456789ABCDEF", "VT-07",
                         "0123456789ABCDEF0123456789ABCDEF"},
                    Pass{"ThirtyThirdKeyDigitRefusedByTheField", "VT-07", "", "0123456789abcdef0123456789abcdef9",
                         "VT-07", "0123456789abcdef0123456789abcdef"}),
    [](const testing::TestParamInfo<Pass> &info) { return std::string(info.param.name); });

}  // namespace
