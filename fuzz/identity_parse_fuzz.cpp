// The parsing of the identification answers on arbitrary console lines, as DetectVersion does it:
// the SN line and the MAC line scanned into the identity fields, the T_HWID text composed from them,
// the version line copied into swVersion, and the scheme line searched when it is shorter than 256.
// Input: up to four lines separated by LF (a console line never holds one); a line ends at its NUL
// as the echoed line does.
//
// Every field stays NUL-terminated within its size; each scan field sits in a heap block of exactly
// its size, so a write past it is caught. The scan is checked against the C library's sscanf with
// room enough for any token: the same number of fields, each the token cut to its field, and the
// fields after a mismatch untouched. The scheme is the first pattern found in the documented order.
#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/identity_parse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t LINE_SIZE = 256;  // DetectVersion's line buffers
constexpr std::size_t ORACLE_LINE = 4095;

[[noreturn]] void Fail(const char *what, const std::string &line)
{
    std::fprintf(stderr, "identity parse: %s (line \"%s\")\n", what, line.c_str());
    std::abort();
}

void ExpectTerminated(const char *field, std::size_t size, const char *what, const std::string &line)
{
    if (std::memchr(field, '\0', size) == nullptr)
        Fail(what, line);
}

// sscanf stores whole tokens; give it room for the longest.
int OracleScan(const std::string &line, bool snPattern, std::string *first, std::string *second)
{
    std::vector<char> a(ORACLE_LINE + 1, '\0');
    std::vector<char> b(ORACLE_LINE + 1, '\0');
    int n = snPattern ? std::sscanf(line.c_str(), "SN: %4095s - HW-version: %4095s", a.data(), b.data())
                      : std::sscanf(line.c_str(), "MAC: %4095s", a.data());
    *first = a.data();
    *second = b.data();
    return n < 0 ? 0 : n;
}

// Scans the line into fields of `size` bytes, each its own heap block, and compares with sscanf.
void CheckScan(const std::string &line, bool snPattern, std::size_t size)
{
    const int count = snPattern ? 2 : 1;
    std::unique_ptr<char[]> blocks[2] = {std::make_unique<char[]>(size), std::make_unique<char[]>(size)};
    ScanField fields[2];
    for (int i = 0; i < 2; ++i) {
        CopyTextN(blocks[i].get(), size, "untouched");
        fields[i] = {blocks[i].get(), size};
    }
    int stored = ScanText(line.c_str(), snPattern ? "SN: %s - HW-version: %s" : "MAC: %s", fields, count);
    for (int i = 0; i < count; ++i)
        ExpectTerminated(blocks[i].get(), size, "scan field not terminated", line);
    if (line.size() > ORACLE_LINE)
        return;

    std::string tokens[2];
    int wanted = OracleScan(line, snPattern, &tokens[0], &tokens[1]);
    if (stored != wanted)
        Fail("number of fields differs from sscanf", line);
    for (int i = 0; i < count; ++i) {
        std::string expected = i < stored ? tokens[i].substr(0, size - 1) : std::string("untouched").substr(0, size - 1);
        if (expected != blocks[i].get())
            Fail(i < stored ? "field is not the token cut to its size" : "field after a mismatch changed", line);
    }
}

int ReferenceScheme(std::string_view line)
{
    if (line.find("rpr 037a VT-01") != std::string_view::npos)
        return SCHEME_YPIF;
    if (line.find("rpr 037a VT01-SN") != std::string_view::npos)
        return SCHEME_TAGGED;
    if (line.find("rpr 037a 5e8a17f3") != std::string_view::npos)
        return SCHEME_KEY_ONLY;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    std::string lines[4];
    for (std::string &line : lines) {
        std::size_t end = input.find('\n');
        std::string_view raw = input.substr(0, end);
        line = std::string(raw.substr(0, raw.find('\0')));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    const std::string &snLine = lines[0];
    const std::string &macLine = lines[1];
    const std::string &versionLine = lines[2];
    const std::string &schemeLine = lines[3];

    // The identity fields and the line buffers of DetectVersion, each held in a block of its own size.
    CheckScan(snLine, true, SHORT_TEXT_SIZE);
    CheckScan(macLine, false, SHORT_TEXT_SIZE);
    CheckScan(snLine, true, 1);  // the smallest field still holds its NUL

    // The fields in the application state, as DetectVersion fills them (a line read is cut to 255).
    char identityLine[LINE_SIZE];
    char secondLine[LINE_SIZE];
    CopyText(identityLine, snLine.c_str());
    CopyText(secondLine, macLine.c_str());
    ScanField identity[] = {{app.serialNumber, sizeof app.serialNumber}, {app.hwVersion, sizeof app.hwVersion}};
    ScanText(identityLine, "SN: %s - HW-version: %s", identity, 2);
    ScanField mac[] = {{app.macAddress, sizeof app.macAddress}};
    ScanText(secondLine, "MAC: %s", mac, 1);
    ExpectTerminated(app.serialNumber, sizeof app.serialNumber, "serialNumber not terminated", snLine);
    ExpectTerminated(app.hwVersion, sizeof app.hwVersion, "hwVersion not terminated", snLine);
    ExpectTerminated(app.macAddress, sizeof app.macAddress, "macAddress not terminated", macLine);

    int shown = FormatText(identityLine, "SN= %s, HW-Version= %s, MAC= %s", app.serialNumber, app.hwVersion,
                           app.macAddress);
    if (shown < 0 || static_cast<std::size_t>(shown) >= LINE_SIZE || std::strlen(identityLine) != static_cast<std::size_t>(shown))
        Fail("T_HWID text cut or not terminated", snLine);

    CopyText(app.swVersion, versionLine.c_str());
    ExpectTerminated(app.swVersion, sizeof app.swVersion, "swVersion not terminated", versionLine);
    if (versionLine.compare(0, SW_VERSION_SIZE - 1, app.swVersion) != 0)
        Fail("swVersion is not the start of the version line", versionLine);

    // The scheme line is read only when shorter than 256 characters; otherwise the buffer keeps its zeros.
    std::unique_ptr<char[]> schemeBuffer = std::make_unique<char[]>(LINE_SIZE);
    if (schemeLine.size() < LINE_SIZE)
        CopyTextN(schemeBuffer.get(), LINE_SIZE, schemeLine.c_str());
    int scheme = FindScheme(schemeBuffer.get());
    int expected = schemeLine.size() < LINE_SIZE ? ReferenceScheme(schemeLine) : -1;
    if (scheme != expected)
        Fail("scheme differs from the first pattern found", schemeLine);
    return 0;
}
