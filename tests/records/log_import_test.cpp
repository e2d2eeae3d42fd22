// A provisioning log read into records: each record form of the tool, and lines that are none.
#include "records/log_import.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ(parsed.skipped, std::vector<std::string>{"not a record"});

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

}  // namespace
