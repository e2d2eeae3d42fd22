/*
 * Parses the detector's identification answers. ScanText is a small scanf-like matcher that fills
 * caller-owned buffers. FindScheme maps a scheme line to one of the SCHEME_ constants by substring
 * search. MissingIdentity checks the serial number and MAC that were read and builds the message
 * the user sees when either is unusable.
 */
#include "link/identity_parse.h"

#include "app/app_state.h"
#include "app/defaults.h"
#include "app/fixed_text.h"
#include "link/retry_advice.h"

#include <cctype>
#include <cstring>

namespace {

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// For example, pattern "%s %s" against "AB   CD" takes "AB", skips the three blanks and takes
// "CD", so it returns 2. Against "AB" alone, the second %s finds an empty run and the result is 1.
int ScanText(const char *text, const char *pattern, ScanField *fields, int fieldCount)
{
    int stored = 0;
    const char *in = text;
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (IsBlank(*p)) {
            while (IsBlank(*in))
                ++in;
        } else if (p[0] == '%' && p[1] == 's') {
            // Steps past the 's', so the loop's own increment moves beyond the whole conversion.
            ++p;
            while (IsBlank(*in))
                ++in;
            const char *start = in;
            while (*in != '\0' && !IsBlank(*in))
                ++in;
            // An empty run at the end of the text, or having no field left, stops the scan with
            // the count stored so far.
            if (in == start || stored >= fieldCount)
                return stored;
            std::size_t length = static_cast<std::size_t>(in - start);
            CopyTextN(fields[stored].text, fields[stored].size, start, length);
            ++stored;
        } else {
            // The pattern character is never NUL here, so a text that ends early always mismatches
            // at this point.
            if (*in != *p)
                return stored;
            ++in;
        }
    }
    return stored;
}

int FindScheme(const char *schemeLine)
{
    // Key-only firmware echoes the first eight digits of the delivered join key.
    char keyOnlyPattern[32];
    // "%.8s" takes at most eight characters of the key. That makes at most 9 + 8 + 1 = 18 bytes,
    // which fits the 32-byte buffer.
    FormatText(keyOnlyPattern, "rpr 037a %.8s", DEFAULT_JOIN_KEY);

    // The first pattern found in this order wins.
    if (std::strstr(schemeLine, "rpr 037a VT-01"))
        return SCHEME_YPIF;
    if (std::strstr(schemeLine, "rpr 037a VT01-SN"))
        return SCHEME_TAGGED;
    if (std::strstr(schemeLine, keyOnlyPattern))
        return SCHEME_KEY_ONLY;
    return -1;
}

std::string MissingIdentity(const char *serialNumber, const char *macAddress)
{
    // The MAC must be exactly 16 characters, all hex digits. A 12-character MAC fails the length
    // test, and the loop stops at the first character that is not a hex digit.
    bool mac = std::strlen(macAddress) == 16;
    for (const char *c = macAddress; mac && *c != '\0'; ++c)
        mac = std::isxdigit(static_cast<unsigned char>(*c)) != 0;
    const bool serial = serialNumber[0] != '\0';
    if (serial && mac)
        return "";
    // With an empty serial and a valid MAC, this picks "no serial number".
    const char *lacking = !serial && !mac ? "no serial number and no MAC of 16 hex digits"
                          : !serial       ? "no serial number"
                                          : "no MAC of 16 hex digits";
    return std::string("Identification incomplete: the detector gave ") + lacking +
           ". Nothing was sent: reconnect the device, wait for 15 seconds and " + RetryAdvice::Again() + ".";
}
