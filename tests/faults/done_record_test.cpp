// "Provisioning is done!" may only be shown once the run's record is in the log file: a crash right
// after the message must not lose the record. Checked at the moment the line goes into the box.
#include "tests/support/panel_session.h"

#include "ui/controls.h"
#include "ui/uil.h"
#include "ui/uil_qt.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct SchemeCase {
    const char *name;
    const char *option;
};

void PrintTo(const SchemeCase &c, std::ostream *out)
{
    *out << c.name;
}

const SchemeCase schemeCases[] = {{"Ypif", "ypif"}, {"Tagged", "tagged"}, {"KeyOnly", "key-only"}};

// The records of a log file, each from its time stamp "dd-mm-yyyy hh:mm:ss: " on (the key-only
// record spans two lines).
std::vector<std::string> Records(const std::string &log)
{
    const std::string shape = "00-00-0000 00:00:00: SN=";
    auto stampAt = [&](std::size_t at) {
        for (std::size_t i = 0; i < shape.size(); ++i)
            if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(log[at + i])) : log[at + i] != shape[i])
                return false;
        return true;
    };
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + shape.size() <= log.size(); ++at)
        if (stampAt(at))
            starts.push_back(at);
    std::vector<std::string> records;
    for (std::size_t i = 0; i < starts.size(); ++i)
        records.push_back(log.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : log.size()) - starts[i]));
    return records;
}

// Hex digits only, in capitals: the key as the box shows it and as the record spells it.
std::string KeyDigits(const std::string &text)
{
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digits;
}

class DoneRecord : public PanelSession, public testing::WithParamInterface<SchemeCase> {
protected:
    struct Seen {
        std::string log;  // the log file as another reader sees it at that moment
        std::string key;  // S_JOIN_KEY at that moment
    };
    std::vector<Seen> atDone;
    std::string logPath;

    static void Observe(int panel, int control, const char *line, void *context)
    {
        auto *self = static_cast<DoneRecord *>(context);
        self->lines.push_back({control, line});
        if (control != TB_OUTTEXT || std::string(line) != "Provisioning is done!")
            return;
        char key[128] = "";
        GetCtrlVal(panel, S_JOIN_KEY, key);
        self->atDone.push_back({ReadFile(self->logPath), key});  // ReadFile opens its own descriptor
    }
};

TEST_P(DoneRecord, EachRunsRecordIsOnDiskWhenDoneIsShown)
{
    ASSERT_NO_FATAL_FAILURE(StartBench({"--scheme", GetParam().option}));
    logPath = LogPath();
    SetTextBoxObserver(&DoneRecord::Observe, this);
    const std::vector<std::string> tags = {"VT-07", "VT-08", "VT-09"};
    for (std::size_t run = 0; run < tags.size(); ++run) {
        if (run > 0) {
            ASSERT_NO_FATAL_FAILURE(Connect());
        }
        SetNumber(N_NETWORK_ID, 0x037a);
        SetText(S_DEVICE_TAG, tags[run]);
        Click(B_DO_PROVISIONING);
        ASSERT_EQ(atDone.size(), run + 1) << "run " << run << " did not get to \"Provisioning is done!\"";
        const Seen &seen = atDone.back();
        std::vector<std::string> records = Records(seen.log);
        ASSERT_EQ(records.size(), run + 1) << seen.log;
        EXPECT_TRUE(records.back().ends_with("\r\n")) << "the record is whole: " << seen.log;
        ASSERT_EQ(KeyDigits(seen.key).size(), 32u) << seen.key;
        EXPECT_NE(KeyDigits(records.back()).find(KeyDigits(seen.key)), std::string::npos)
            << "run " << run << ": " << seen.log;
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, DoneRecord, testing::ValuesIn(schemeCases),
                         [](const testing::TestParamInfo<SchemeCase> &info) { return info.param.name; });

}  // namespace
