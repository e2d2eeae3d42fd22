// Reading the answers of identification: the scan of the SN and MAC lines and the scheme patterns.
#include "app/app_state.h"
#include "link/identity_parse.h"
#include "link/retry_advice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// stored is the count ScanText returns: how many fields it wrote before the line stopped matching.
struct ScanCase {
    const char *name;
    const char *line;
    const char *serial;  // expected fields after the scan; both start as "old"
    const char *hw;
    int stored;
};

void PrintTo(const ScanCase &c, std::ostream *out)
{
    *out << c.name;
}

// The scan stops at the first mismatch. "SN: WGD1 HW C3" stores only the serial, because " HW C3"
// does not match " - HW-version:". Runs of blanks match the blanks in the format, and an overlong
// token is cut to 31 characters.
const ScanCase scanCases[] = {
    {"BothFields", "SN: WGD23110042 - HW-version: C3", "WGD23110042", "C3", 2},
    {"ExtraBlanksAndTailAreFine", "SN:   WGD1   -   HW-version:C3 rev B", "WGD1", "C3", 2},
    {"WithoutTheHwPartOnlyTheSerialIsSet", "SN: WGD1 HW C3", "WGD1", "old", 1},
    {"OtherLineSetsNothing", "MAC: 0013A20041B7C9E5", "old", "old", 0},
    {"EmptyLineSetsNothing", "", "old", "old", 0},
    {"MissingValueStopsTheScan", "SN:   ", "old", "old", 0},
    {"OverlongTokensAreCutToTheirFields",
     "SN: 0123456789abcdef0123456789ABCDEFxyz - HW-version: ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210",
     "0123456789abcdef0123456789ABCDE", "ZYXWVUTSRQPONMLKJIHGFEDCBA98765", 2},
};

class IdentityScan : public testing::TestWithParam<ScanCase> {};

TEST_P(IdentityScan, StoresTheFieldsUpToTheFirstMismatch)
{
    const ScanCase &c = GetParam();
    char serial[SHORT_TEXT_SIZE] = "old";
    char hw[SHORT_TEXT_SIZE] = "old";
    // Each field pairs a destination with its size, so ScanText can cut a token to fit and leave
    // an unmatched field as "old".
    ScanField fields[] = {{serial, sizeof serial}, {hw, sizeof hw}};
    EXPECT_EQ(ScanText(c.line, "SN: %s - HW-version: %s", fields, 2), c.stored);
    EXPECT_STREQ(serial, c.serial);
    EXPECT_STREQ(hw, c.hw);
}

INSTANTIATE_TEST_SUITE_P(Lines, IdentityScan, testing::ValuesIn(scanCases),
                         [](const testing::TestParamInfo<ScanCase> &info) { return info.param.name; });

struct SchemeCase {
    const char *name;
    const char *line;
    int scheme;
};

void PrintTo(const SchemeCase &c, std::ostream *out)
{
    *out << c.name;
}

// Matching is case-sensitive and bound to network 037a. The key-only pattern needs all eight hex
// digits. YPIF wins although the tagged text comes first in the line, so the patterns are tried in
// a fixed order, not by position; -1 means no scheme.
const SchemeCase schemeCases[] = {
    {"Ypif", "rpr 037a VT-01 <tag> <key> <key>", SCHEME_YPIF},
    {"Tagged", "usage: rpr 037a VT01-SN1234 <key> <key>", SCHEME_TAGGED},
    {"KeyOnlyByTheDefaultKeyDigits", "rpr 037a 5e8a17f3 b2d6094e...", SCHEME_KEY_ONLY},
    {"YpifWinsOverTaggedInOneLine", "rpr 037a VT01-SN | rpr 037a VT-01", SCHEME_YPIF},
    {"CapitalsMatchNothing", "RPR 037A VT-01", -1},
    {"OtherNetworkMatchesNothing", "rpr 037b VT-01", -1},
    {"KeyOnlyNeedsAllEightDigits", "rpr 037a 5e8a17f", -1},
    {"EmptyLine", "", -1},
};

class SchemePatterns : public testing::TestWithParam<SchemeCase> {};

TEST_P(SchemePatterns, FindTheFirstPatternInTheLine)
{
    EXPECT_EQ(FindScheme(GetParam().line), GetParam().scheme);
}

INSTANTIATE_TEST_SUITE_P(Lines, SchemePatterns, testing::ValuesIn(schemeCases),
                         [](const testing::TestParamInfo<SchemeCase> &info) { return info.param.name; });

struct IdentityCase {
    const char *name;
    const char *serial;
    const char *mac;
    const char *lacking;  // null: nothing is missing
};

void PrintTo(const IdentityCase &c, std::ostream *out)
{
    *out << c.name;
}

// When both are missing, the two phrases are joined with " and ". The MAC must be exactly 16 hex
// digits, upper or lower case.
const IdentityCase identityCases[] = {
    {"Complete", "1234", "0011aabbccddeeff", nullptr},
    {"NoSerial", "", "0011AABBCCDDEEFF", "no serial number"},
    {"ShortMac", "1234", "0011aabbccddeef", "no MAC of 16 hex digits"},
    {"MacWithANonHexDigit", "1234", "0011aabbccddeefg", "no MAC of 16 hex digits"},
    {"Neither", "", "", "no serial number and no MAC of 16 hex digits"},
};

class MissingIdentityWords : public testing::TestWithParam<IdentityCase> {};

// The window speaks of its button; a front end that runs the sequences without one gives its own words.
TEST_P(MissingIdentityWords, NameWhatIsMissingAndTheFrontEndsWayToTryAgain)
{
    const IdentityCase &c = GetParam();
    // head is the part shared by both front ends; only the closing words differ.
    const std::string head = std::string("Identification incomplete: the detector gave ") + (c.lacking ? c.lacking : "") +
                             ". Nothing was sent: reconnect the device, wait for 15 seconds and ";
    // A complete identity gives an empty string, not a message.
    EXPECT_EQ(MissingIdentity(c.serial, c.mac), c.lacking ? head + "click Connect again." : "");
    {
        // While this object is in scope, the message ends with its words. After the block, Again
        // returns the window's words once more.
        RetryAdvice commandLine("run the command again");
        EXPECT_EQ(MissingIdentity(c.serial, c.mac), c.lacking ? head + "run the command again." : "");
    }
    EXPECT_STREQ(RetryAdvice::Again(), "click Connect again") << "the window's words come back with its front end";
}

INSTANTIATE_TEST_SUITE_P(Fields, MissingIdentityWords, testing::ValuesIn(identityCases),
                         [](const testing::TestParamInfo<IdentityCase> &info) { return info.param.name; });

}  // namespace
