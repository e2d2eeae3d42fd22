// The records of the provisioning log, composed from the identity of the last identification.
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/utility.h"
#include "provisioning/log_records.h"
#include "record_shape.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Sets the app fields to one fixed identity before each test, with the MAC and key in lower case
// and network ID 10.
class LogRecordTest : public testing::Test {
protected:
    TempHome home;

    LogRecordTest()
    {
        CopyText(app.serialNumber, "WGD23110042");
        CopyText(app.hwVersion, "C3");
        CopyText(app.swVersion, "WGD firmware 2.4.1 (build 77)");
        CopyText(app.macAddress, "0013a20041b7c9e5");
        CopyText(app.joinKey, "0123456789abcdef0a1b2c3d4e5f6789");
        CopyText(app.deviceTag, "VT-07");
        app.networkId = 10;
    }
};

struct SchemeCase {
    int scheme;
    const char *body;  // what follows the date and time
    // This is what app.macAddress and app.joinKey must hold after composing, since the tagged and
    // key-only formats upper-case them in place.
    const char *macAfter;
    const char *keyAfter;
};

TEST_F(LogRecordTest, EachSchemeHasItsFormatAndOnlyTheTripleUpperCasesInPlace)
{
    // Network ID 10 shows as the four hex digits 000a in the YPIF record and as decimal 10 in the
    // others. The key-only record breaks its line after NetworkID=.
    const SchemeCase cases[] = {
        {SCHEME_YPIF,
         "SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1 (build 77), MAC=0013a20041b7c9e5, NetworkID=000a, "
         "DeviceTag=VT-07, JoinKey=0123456789abcdef0a1b2c3d4e5f6789\n",
         "0013a20041b7c9e5", "0123456789abcdef0a1b2c3d4e5f6789"},
        {SCHEME_TAGGED,
         "SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1 (build 77), DeviceTag=VT-07, MAC,JoinKey,NetworkID="
         "0013:A200:41B7:C9E5,01 23 45 67 89 AB CD EF 0A 1B 2C 3D 4E 5F 67 89,10\n",
         "0013A20041B7C9E5", "0123456789ABCDEF0A1B2C3D4E5F6789"},
        {SCHEME_KEY_ONLY,
         "SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1 (build 77), MAC,JoinKey,NetworkID=\n"
         "0013:A200:41B7:C9E5,01 23 45 67 89 AB CD EF 0A 1B 2C 3D 4E 5F 67 89,10\n",
         "0013A20041B7C9E5", "0123456789ABCDEF0A1B2C3D4E5F6789"},
    };
    for (const SchemeCase &c : cases) {
        SCOPED_TRACE(c.scheme);
        // Both fields are reset on every pass, since the tagged case leaves them upper-cased and
        // the key-only case must start from lower case too.
        CopyText(app.macAddress, "0013a20041b7c9e5");
        CopyText(app.joinKey, "0123456789abcdef0a1b2c3d4e5f6789");
        app.provScheme = c.scheme;
        // The date is read before and after composing, so a run that crosses midnight still
        // matches one of them.
        std::string dateBefore = DateStr().c_str();
        char record[PROVISIONING_RECORD_SIZE];
        ComposeProvisioningRecord(record, sizeof record);
        std::string dateAfter = DateStr().c_str();

        std::string text = record;
        EXPECT_EQ(Unstamped(text), std::string("@: ") + c.body);
        // The first ten characters are the MM-DD-YYYY part of the stamp.
        std::string date = text.substr(0, 10);
        EXPECT_TRUE(date == dateBefore || date == dateAfter) << date;
        EXPECT_STREQ(app.macAddress, c.macAfter);
        EXPECT_STREQ(app.joinKey, c.keyAfter);
    }
}

TEST_F(LogRecordTest, ResetRecordNamesTheLastIdentifiedDevice)
{
    char record[RESET_RECORD_SIZE];
    ComposeResetRecord(record, sizeof record);
    EXPECT_EQ(Unstamped(record), "@: SN=WGD23110042, HWVER=C3, SWVER=WGD firmware 2.4.1 (build 77), "
                                 "MAC=0013a20041b7c9e5, Reset to factory default.\n");
    // Composing the reset record leaves the stored MAC in lower case.
    EXPECT_STREQ(app.macAddress, "0013a20041b7c9e5");
}

// A MAC shorter than 16 digits: its stale bytes behind the NUL must not show up.
TEST_F(LogRecordTest, ShortMacIsGroupedAsFarAsItGoesAndNothingBehindItIsRead)
{
    // Filling the whole buffer with z first leaves z bytes behind the 12 copied digits and their
    // NUL. Z is checked too because the tagged record upper-cases.
    std::memset(app.macAddress, 'z', sizeof app.macAddress);
    CopyText(app.macAddress, "0013a20041b7");
    app.provScheme = SCHEME_TAGGED;
    char record[PROVISIONING_RECORD_SIZE];
    ComposeProvisioningRecord(record, sizeof record);
    std::string text = record;
    // Twelve digits give three groups of four, with no trailing colon before the key.
    EXPECT_NE(text.find("MAC,JoinKey,NetworkID=0013:A200:41B7,01 23 "), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("zZ"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
}

// Only the version line is unbounded enough to overflow a record; it gives way, the line stays whole.
TEST_F(LogRecordTest, OverlongRecordsAreCutInTheVersionAndKeepTheirLineEnds)
{
    CopyText(app.serialNumber, std::string(31, 'S').c_str());
    CopyText(app.hwVersion, std::string(31, 'H').c_str());
    CopyText(app.swVersion, std::string(127, 'V').c_str());
    CopyText(app.macAddress, std::string(31, 'M').c_str());
    CopyText(app.deviceTag, std::string(31, 'T').c_str());

    char reset[RESET_RECORD_SIZE];
    ComposeResetRecord(reset, sizeof reset);
    std::string text = reset;
    // A length one less than the buffer means the record filled it up to the last byte before the
    // NUL.
    EXPECT_EQ(text.size(), RESET_RECORD_SIZE - 1);
    EXPECT_TRUE(text.ends_with(", MAC=" + std::string(31, 'M') + ", Reset to factory default.\n")) << text;
    // The ending is intact and some of the version is still there, so the cut fell inside SWVER.
    EXPECT_NE(text.find("SWVER=VVVV"), std::string::npos);

    // A provisioning record has room for every field at full length.
    for (int scheme : {SCHEME_YPIF, SCHEME_TAGGED, SCHEME_KEY_ONLY}) {
        app.provScheme = scheme;
        char record[PROVISIONING_RECORD_SIZE];
        ComposeProvisioningRecord(record, sizeof record);
        std::string full = record;
        EXPECT_NE(full.find("SWVER=" + std::string(127, 'V') + ","), std::string::npos) << scheme;
        EXPECT_EQ(full.back(), '\n');
    }

    // A buffer too small even without the version: cut, but still one whole line.
    char tiny[40];
    // The '#' fill shows any byte left unwritten. 40 bytes give 39 characters, the last of them
    // the line feed, and then the NUL.
    std::memset(tiny, '#', sizeof tiny);
    ComposeResetRecord(tiny, sizeof tiny);
    std::string cut = tiny;
    EXPECT_EQ(cut.size(), sizeof tiny - 1);
    EXPECT_EQ(cut.back(), '\n');
    EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 1);
}

}  // namespace
