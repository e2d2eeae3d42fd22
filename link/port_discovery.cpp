/*
 * Builds the COM port list from the registry's serial-port key. It counts the values, reads each
 * value's data, keeps names starting with "COM" and orders them by number. ScanSerialComm loads
 * that list into a list control with each item's value set to its port number. OnSelectPort copies
 * the chosen number into app.comPort on commit and rescans on a left click. It does neither while
 * a sequence holds the lock.
 */
#include "link/port_discovery.h"

#include "app/app_state.h"
#include "link/registry.h"
#include "link/sequence_lock.h"
#include "ui/callbacks.h"
#include "ui/uil.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned PORT_NAME_SIZE = 32;

// The number after "COM", read like atoi; a number too large for an int saturates instead of overflowing.
int PortNumber(const char *name)
{
    // Skips "COM", so "COM12" gives 12 and "COMX" gives 0.
    long value = std::strtol(name + 3, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

std::vector<std::string> ListComPorts()
{
    unsigned numValues = 0;
    // A failed query yields an empty list rather than a partial count.
    if (RegQueryInfoOnKey(REGKEY_HKLM, SERIALCOMM_KEY, nullptr, &numValues, nullptr, nullptr, nullptr) < 0)
        numValues = 0;

    std::vector<std::pair<int, std::string>> found;
    // The cap keeps the index within the int that RegEnumerateValue takes.
    for (unsigned index = 0; index < numValues && index <= static_cast<unsigned>(INT_MAX); ++index) {
        unsigned char data[PORT_NAME_SIZE] = {};
        // Reset on every pass, because each call overwrites it with the bytes stored or needed.
        unsigned size = PORT_NAME_SIZE;
        // A value whose data does not fit in 32 bytes fails and is skipped; the loop moves on to
        // the next value.
        if (RegEnumerateValue(REGKEY_HKLM, SERIALCOMM_KEY, static_cast<int>(index), nullptr, nullptr, data, &size,
                              nullptr) < 0)
            continue;
        data[PORT_NAME_SIZE - 1] = '\0';  // registry data need not end in a NUL
        const char *name = reinterpret_cast<const char *>(data);
        if (std::strncmp(name, "COM", 3) != 0)
            continue;
        found.emplace_back(PortNumber(name), name);
    }
    // Sorts by number, not by text. "COM10", "COM2", "COM2x" become COM2, COM2x, COM10, and the
    // stable sort keeps the two 2s in the order read.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto &entry : found)
        names.push_back(std::move(entry.second));
    return names;
}

int ScanSerialComm(int panel, int control, int selectedPort)
{
    ClearListCtrl(panel, control);
    std::vector<std::string> names = ListComPorts();
    // With no ports, the control is left empty and nothing is selected.
    if (names.empty())
        return 0;
    for (const std::string &name : names)
        InsertListItem(panel, control, -1, name.c_str(), PortNumber(name.c_str()));
    return SetCtrlVal(panel, control, selectedPort);
}

int OnSelectPort(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    (void)callbackData;
    (void)eventData1;
    (void)eventData2;
    if (SequenceLock::Held())
        return 0;  // the port of a running sequence stays as it is
    // A left click rescans, so ports plugged in since the last scan appear when the list opens.
    if (event == EVENT_COMMIT)
        GetCtrlVal(panel, control, &app.comPort);
    else if (event == EVENT_LEFT_CLICK)
        ScanSerialComm(panel, control, app.comPort);
    return 0;
}
