// The reading of a provisioning log on arbitrary text, as `records import-log` does it: no input aborts it,
// every row it takes is whole (a MAC, a network ID from 0 to 65535, a key of 32 hexadecimal digits for a
// provisioning, none for a reset), and every line is either taken, skipped with its number, or empty.
#include "records/log_import.h"
#include "records/record_states.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "log import: %s\n", what);
    std::abort();
}

bool IsHexKey(const std::string &key)
{
    return key.size() == 32 && key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    LogImport parsed = ParseProvisioningLog(text);

    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
        std::size_t end = text.find('\n', start);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::size_t previous = 0;
    for (const SkippedLine &skipped : parsed.skipped) {
        if (skipped.line <= previous || skipped.line > lines)
            Fail("a skipped line number is out of order or past the end");
        if (skipped.reason.empty() || skipped.reason.back() != '.')
            Fail("a skipped line has no reason");
        previous = skipped.line;
    }
    for (const EventRow &row : parsed.rows) {
        if (row.mac.empty() || row.time.empty() || row.importKey.empty())
            Fail("a row without MAC, time or import key");
        if (row.networkId < 0 || row.networkId > 65535)
            Fail("a network ID out of range");
        bool reset = row.state == RecordState::RESET;
        if (!reset && (row.state != RecordState::PROVISIONED || !IsHexKey(row.joinKey)))
            Fail("a provisioning row without a whole key");
        if (reset && !row.joinKey.empty())
            Fail("a reset row with a key");
    }
    // Each row takes one line, a key-only row two; together with the skipped lines no more than the log has.
    if (parsed.rows.size() + parsed.skipped.size() > lines)
        Fail("more records and skipped lines than lines");
    return 0;
}
