// A provisioning log read into records: each record form of the tool, and lines that are none.
#include "records/log_import.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(LogImport, ReadsEveryRecordFormAndSkipsTheRest)
{
    const std::string log =
        "03-14-2025 10:21:07: SN=WGD23110042, HWVER=C3, SWVER=WGD firmware V2.14.3 (Nov  8 2023), "
        "MAC=0013A20041B7C9E5, NetworkID=037a, DeviceTag=VT-01, JoinKey=ad73aadeb76aec6c1500c2ea606ebfc1\r\n"
        "03-14-2025 10:22:15: SN=WGD23110043, HWVER=C3, SWVER=fw, with a comma, DeviceTag=VT-02, "
        "MAC,JoinKey,NetworkID=0013:A200:41B7:C9E6,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,890\r\n"
        "03-14-2025 10:23:02: SN=WGD23110044, HWVER=C4, SWVER=WGD firmware V2.14.3 (Nov  8 2023), "
        "MAC,JoinKey,NetworkID=\r\n"
        "0013:A200:41B7:C9E7,A6 DF 55 9B 1C FB A9 72 0D B4 61 89 97 09 2F E3,65535\r\n"
        "not a record\r\n"
        "03-14-2025 10:24:40: SN=WGD23110042, HWVER=C3, SWVER=WGD firmware V2.14.3 (Nov  8 2023), "
        "MAC=0013A20041B7C9E5, Reset to factory default.\r\n";
    LogImport parsed = ParseProvisioningLog(log);
    ASSERT_EQ(parsed.rows.size(), 4u);
    ASSERT_EQ(parsed.skipped.size(), 1u);
    EXPECT_EQ(parsed.skipped[0].line, 5u);
    EXPECT_EQ(parsed.skipped[0].reason, "not a record of the tool.");

    struct Expected {
        const char *scheme, *serial, *hw, *sw, *mac, *tag, *key, *state;
        int networkId;
    };
    const Expected expected[] = {
        {"ypif", "WGD23110042", "C3", "WGD firmware V2.14.3 (Nov  8 2023)", "0013A20041B7C9E5", "VT-01",
         "ad73aadeb76aec6c1500c2ea606ebfc1", "provisioned", 0x37a},
        {"tagged", "WGD23110043", "C3", "fw, with a comma", "0013A20041B7C9E6", "VT-02",
         "7C82CDD9A2948FE20E970A85F246F2CF", "provisioned", 890},
        {"key-only", "WGD23110044", "C4", "WGD firmware V2.14.3 (Nov  8 2023)", "0013A20041B7C9E7", "",
         "A6DF559B1CFBA9720DB4618997092FE3", "provisioned", 65535},
        {"", "WGD23110042", "C3", "WGD firmware V2.14.3 (Nov  8 2023)", "0013A20041B7C9E5", "", "", "reset", 0},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const EventRow &row = parsed.rows[i];
        const Expected &e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.scheme, e.scheme);
        EXPECT_EQ(row.serial, e.serial);
        EXPECT_EQ(row.hwVersion, e.hw);
        EXPECT_EQ(row.swVersion, e.sw);
        EXPECT_EQ(row.mac, e.mac);
        EXPECT_EQ(row.tag, e.tag);
        EXPECT_EQ(row.joinKey, e.key);
        EXPECT_EQ(row.state, e.state);
        EXPECT_EQ(row.networkId, e.networkId);
        EXPECT_EQ(row.time.size(), 20u) << row.time;  // UTC "YYYY-MM-DDTHH:MM:SSZ"
        EXPECT_FALSE(row.importKey.empty());
    }
    // The two lines of the key-only record are one record.
    EXPECT_NE(parsed.rows[2].importKey.find('\n'), std::string::npos);
}

const std::string GOOD_TAGGED =
    "03-14-2025 10:22:15: SN=WGD23110043, HWVER=C3, SWVER=fw, DeviceTag=VT-02, "
    "MAC,JoinKey,NetworkID=0013:A200:41B7:C9E6,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,890\r\n";

std::string Tagged(const std::string &networkId, const std::string &key = "7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF")
{
    return "03-14-2025 10:30:00: SN=WGD23110050, HWVER=C3, SWVER=fw, DeviceTag=VT-09, "
           "MAC,JoinKey,NetworkID=0013:A200:41B7:C9F0," + key + "," + networkId + "\r\n";
}

std::string Ypif(const std::string &networkId)
{
    return "03-14-2025 10:31:00: SN=WGD23110051, HWVER=C3, SWVER=fw, MAC=0013A20041B7C9F1, NetworkID=" + networkId +
           ", DeviceTag=VT-10, JoinKey=ad73aadeb76aec6c1500c2ea606ebfc1\r\n";
}

// A bad record between two good ones: it is skipped with its line number and why, both good ones are read,
// and nothing throws (a number of more digits than an int once aborted the import).
TEST(LogImport, BadRecordIsSkippedWithItsLineAndTheRestRead)
{
    std::string randomBytes;
    std::mt19937 pick(7);
    for (int i = 0; i < 200; ++i) {
        char c = static_cast<char>(pick() & 0xff);
        randomBytes += c == '\n' ? 'x' : c;
    }
    struct Case {
        const char *name;
        std::string bad;
        const char *reason;
    };
    const Case cases[] = {
        {"overlong decimal network ID", Tagged("99999999999999999999999999"), "is out of range (0 to 65535)"},
        {"network ID past 65535", Tagged("999999"), "the network ID 999999 is out of range (0 to 65535)"},
        {"negative network ID", Tagged("-1"), "the network ID \"-1\" is not a number"},
        {"network ID with text after it", Tagged("890x"), "is not a number"},
        {"YPIF network ID past ffff", Ypif("1ffff"), "the network ID 1ffff is out of range"},
        {"YPIF network ID of many digits", Ypif(std::string(40, 'f')), "is out of range"},
        {"key of 31 digits", Tagged("890", "7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 C"), "not 32 hexadecimal digits"},
        {"key with a letter that is no digit", Tagged("890", "7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CG"),
         "not 32 hexadecimal digits"},
        {"random bytes", randomBytes + "\r\n", "not a record of the tool"},
        {"MAC of 5000 characters", "03-14-2025 10:30:00: SN=1, HWVER=C3, SWVER=fw, DeviceTag=VT-09, MAC,JoinKey,NetworkID=" +
                                       std::string(5000, 'A') + ",7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,890\r\n",
         "is not 16 hexadecimal digits"},
        {"MAC with a letter that is no digit", "03-14-2025 10:30:00: SN=1, HWVER=C3, SWVER=fw, MAC=0013A20041B7C9FZ, "
                                               "NetworkID=37a, DeviceTag=VT-10, JoinKey=ad73aadeb76aec6c1500c2ea606ebfc1\r\n",
         "is not 16 hexadecimal digits"},
        {"MAC with an escape sequence", "03-14-2025 10:30:00: SN=1, HWVER=C3, SWVER=fw, MAC=00\x1b[2J13A20041B7, "
                                        "NetworkID=37a, DeviceTag=VT-10, JoinKey=ad73aadeb76aec6c1500c2ea606ebfc1\r\n",
         "the MAC \"00\\x1b[2J13A20041B7\" is not 16 hexadecimal digits"},
        {"tag of 10000 characters", "03-14-2025 10:30:00: SN=1, HWVER=C3, SWVER=fw, DeviceTag=" + std::string(10000, 'T') +
                                        ", MAC,JoinKey,NetworkID=0013:A200:41B7:C9F0,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,890\r\n",
         "the device tag \"TTTT"},
        {"escape sequence in the firmware text", "03-14-2025 10:30:00: SN=1, HWVER=C3, SWVER=\x1b[2J\x1b]0;owned\x07, DeviceTag=VT-09, "
                                                 "MAC,JoinKey,NetworkID=0013:A200:41B7:C9F0,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,890\r\n",
         "the firmware version holds a control character"},
        {"serial longer than the tool keeps", "03-14-2025 10:30:00: SN=" + std::string(40, '9') + ", HWVER=C3, SWVER=fw, MAC=0013A20041B7C9F1, "
                                              "Reset to factory default.\r\n",
         "the serial number is longer than the tool writes"},
        {"stamp of a day that is not", "02-30-2025 10:00:00: SN=1, HWVER=2, SWVER=3, MAC=00AA, Reset to factory default.\r\n",
         "not a record of the tool"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogImport parsed = ParseProvisioningLog(std::string(GOOD_TAGGED).append(c.bad).append(GOOD_TAGGED));
        ASSERT_EQ(parsed.rows.size(), 2u);
        ASSERT_EQ(parsed.skipped.size(), 1u);
        EXPECT_EQ(parsed.skipped[0].line, 2u);
        EXPECT_NE(parsed.skipped[0].reason.find(c.reason), std::string::npos) << parsed.skipped[0].reason;
        EXPECT_EQ(parsed.skipped[0].reason.back(), '.');
    }
    // The largest network IDs are still good ones.
    LogImport edge = ParseProvisioningLog(Tagged("65535") + Ypif("ffff") + Tagged("0"));
    ASSERT_EQ(edge.rows.size(), 3u);
    EXPECT_EQ(edge.rows[0].networkId, 65535);
    EXPECT_EQ(edge.rows[1].networkId, 65535);
    EXPECT_EQ(edge.rows[2].networkId, 0);
}

// A key-only record cut off: its first line is reported, and a record that follows it is not swallowed as
// its second line.
TEST(LogImport, TruncatedKeyOnlyRecordIsReportedAndTheNextRecordKept)
{
    const std::string header = "03-14-2025 10:23:02: SN=WGD23110044, HWVER=C4, SWVER=fw, MAC,JoinKey,NetworkID=\r\n";
    LogImport atEnd = ParseProvisioningLog(GOOD_TAGGED + header);
    ASSERT_EQ(atEnd.rows.size(), 1u);
    ASSERT_EQ(atEnd.skipped.size(), 1u);
    EXPECT_EQ(atEnd.skipped[0].line, 2u);
    EXPECT_NE(atEnd.skipped[0].reason.find("without its second line"), std::string::npos) << atEnd.skipped[0].reason;

    LogImport followed = ParseProvisioningLog(header + GOOD_TAGGED);
    ASSERT_EQ(followed.rows.size(), 1u);
    EXPECT_EQ(followed.rows[0].tag, "VT-02");
    ASSERT_EQ(followed.skipped.size(), 1u);
    EXPECT_EQ(followed.skipped[0].line, 1u);
}

}  // namespace
