/*
 * Builds the provisioning and reset log records as single text lines from app state, fitting each
 * into the caller's buffer by shortening only the software version field. Each composer measures
 * the record with an empty version, asks VersionRoom how much of the version fits, formats with
 * that precision, and then EndLine keeps the line feed if the record is still cut.
 */
#include "provisioning/log_records.h"

#include "app/app_state.h"
#include "app/fixed_text.h"
#include "app/utility.h"

#include <cstdio>
#include <cstring>

namespace {

// MAC, join key and network ID as the key-only and tagged records end:
// "AAAA:BBBB:CCCC:DDDD,K1K2 ... K16,<decimal id>\n". Reads no character past a short field.
void ComposeTriple(char *out, std::size_t size)
{
    // Starts empty because every piece is appended, each within size. Example: MAC
    // 0011AABB22CC33DD becomes 0011:AABB:22CC:33DD, and the key digits go out in pairs separated
    // by spaces.
    out[0] = '\0';
    StringUpperCase(app.macAddress);
    std::size_t macLength = strnlen(app.macAddress, 16);
    for (std::size_t i = 0; i < macLength; ++i) {
        if (i > 0 && i % 4 == 0)
            AppendFormatN(out, size, ":");
        AppendFormatN(out, size, "%c", app.macAddress[i]);
    }
    AppendFormatN(out, size, ",");
    StringUpperCase(app.joinKey);
    std::size_t keyLength = strnlen(app.joinKey, 32);
    for (std::size_t i = 0; i < keyLength; ++i) {
        if (i > 0 && i % 2 == 0)
            AppendFormatN(out, size, " ");
        AppendFormatN(out, size, "%c", app.joinKey[i]);
    }
    AppendFormatN(out, size, ",%d\n", app.networkId);
}

// How many characters of the version line fit when the rest of the record needs `others`.
int VersionRoom(std::size_t size, std::size_t others)
{
    std::size_t versionLength = strnlen(app.swVersion, sizeof app.swVersion);
    // The whole version fits, counting the terminating NUL that the measured length leaves out.
    if (others + versionLength + 1 <= size)
        return static_cast<int>(versionLength);
    // Not one version character fits beside the rest, so the version field is left empty.
    if (others + 1 >= size)
        return 0;
    // Example: size 512, others 500 and a 20-character version: 521 exceeds 512 and 501 is below
    // it, so 11 characters fit, giving 500 + 11 + NUL = 512.
    return static_cast<int>(size - 1 - others);
}

// A record cut anyway (only when even an empty version line does not fit) still ends its line.
void EndLine(char *record, std::size_t size)
{
    std::size_t length = strnlen(record, size);
    // An empty record, or one that already ends in a line feed, is left as it is.
    if (length == 0 || record[length - 1] == '\n')
        return;
    if (length + 1 < size) {
        record[length] = '\n';
        record[length + 1] = '\0';
    } else {
        // The buffer is full, so the last character gives way to the line feed. Example: size 10
        // holding 9 characters keeps 8 of them plus the line feed.
        record[length - 1] = '\n';
    }
}

}  // namespace

void ComposeProvisioningRecord(char *record, std::size_t size)
{
    // A zero-size buffer gets nothing, not even a terminator.
    if (size == 0)
        return;
    ClockText date = DateStr();
    ClockText time = TimeStr();
    char triple[128] = "";
    int others = 0;
    int room = 0;
    switch (app.provScheme) {
    case SCHEME_YPIF:
        // snprintf into nullptr with size 0 only counts, and the empty version makes others
        // everything except the version.
        others = std::snprintf(nullptr, 0,
                               "%s %s: SN=%s, HWVER=%s, SWVER=%s, MAC=%s, NetworkID=%04x, DeviceTag=%s, JoinKey=%s\n",
                               date.c_str(), time.c_str(), app.serialNumber, app.hwVersion, "", app.macAddress,
                               app.networkId, app.deviceTag, app.joinKey);
        room = VersionRoom(size, static_cast<std::size_t>(others));
        FormatTextN(record, size,
                    "%s %s: SN=%s, HWVER=%s, SWVER=%.*s, MAC=%s, NetworkID=%04x, DeviceTag=%s, JoinKey=%s\n",
                    date.c_str(), time.c_str(), app.serialNumber, app.hwVersion, room, app.swVersion, app.macAddress,
                    app.networkId, app.deviceTag, app.joinKey);
        break;
    case SCHEME_TAGGED:
        ComposeTriple(triple, sizeof triple);
        others = std::snprintf(nullptr, 0, "%s %s: SN=%s, HWVER=%s, SWVER=%s, DeviceTag=%s, MAC,JoinKey,NetworkID=",
                               date.c_str(), time.c_str(), app.serialNumber, app.hwVersion, "", app.deviceTag);
        // The triple is appended after the formatted head, so its length counts toward the room
        // the version must leave.
        room = VersionRoom(size, static_cast<std::size_t>(others) + std::strlen(triple));
        FormatTextN(record, size, "%s %s: SN=%s, HWVER=%s, SWVER=%.*s, DeviceTag=%s, MAC,JoinKey,NetworkID=",
                    date.c_str(), time.c_str(), app.serialNumber, app.hwVersion, room, app.swVersion, app.deviceTag);
        AppendFormatN(record, size, "%s", triple);
        break;
    default:
        ComposeTriple(triple, sizeof triple);
        others = std::snprintf(nullptr, 0, "%s %s: SN=%s, HWVER=%s, SWVER=%s, MAC,JoinKey,NetworkID=\n",
                               date.c_str(), time.c_str(), app.serialNumber, app.hwVersion, "");
        room = VersionRoom(size, static_cast<std::size_t>(others) + std::strlen(triple));
        FormatTextN(record, size, "%s %s: SN=%s, HWVER=%s, SWVER=%.*s, MAC,JoinKey,NetworkID=\n", date.c_str(),
                    time.c_str(), app.serialNumber, app.hwVersion, room, app.swVersion);
        AppendFormatN(record, size, "%s", triple);
        break;
    }
    EndLine(record, size);
}

void ComposeResetRecord(char *record, std::size_t size)
{
    // The same guard, measure and fit as the provisioning record, in its single form.
    if (size == 0)
        return;
    ClockText date = DateStr();
    ClockText time = TimeStr();
    int others = std::snprintf(nullptr, 0, "%s %s: SN=%s, HWVER=%s, SWVER=%s, MAC=%s, Reset to factory default.\n",
                               date.c_str(), time.c_str(), app.serialNumber, app.hwVersion, "", app.macAddress);
    int room = VersionRoom(size, static_cast<std::size_t>(others));
    FormatTextN(record, size, "%s %s: SN=%s, HWVER=%s, SWVER=%.*s, MAC=%s, Reset to factory default.\n",
                date.c_str(), time.c_str(), app.serialNumber, app.hwVersion, room, app.swVersion, app.macAddress);
    EndLine(record, size);
}
