#include "link/port_discovery.h"

#include "app/app_state.h"
#include "link/registry.h"
#include "link/sequence_lock.h"
#include "ui/callbacks.h"
#include "ui/uil.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned PORT_NAME_SIZE = 32;

// The number after "COM", read like atoi; a number too large for an int saturates instead of overflowing.
int PortNumber(const char *name)
{
    long value = std::strtol(name + 3, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Before the first item of a greater value, so equal values keep the order they were found in.
void InsertByNumber(int panel, int control, const char *name, int number)
{
    int count = 0;
    GetNumListItems(panel, control, &count);
    for (int index = 0; index < count; ++index) {
        int value = 0;
        GetValueFromIndex(panel, control, index, &value);
        if (value > number) {
            InsertListItem(panel, control, index, name, number);
            return;
        }
    }
    InsertListItem(panel, control, -1, name, number);
}

}  // namespace

int ScanSerialComm(int panel, int control, int selectedPort)
{
    ClearListCtrl(panel, control);

    unsigned numValues = 0;
    if (RegQueryInfoOnKey(REGKEY_HKLM, SERIALCOMM_KEY, nullptr, &numValues, nullptr, nullptr, nullptr) < 0)
        numValues = 0;
    if (numValues == 0)
        return 0;

    for (unsigned index = 0; index < numValues && index <= static_cast<unsigned>(INT_MAX); ++index) {
        unsigned char data[PORT_NAME_SIZE] = {};
        unsigned size = PORT_NAME_SIZE;
        if (RegEnumerateValue(REGKEY_HKLM, SERIALCOMM_KEY, static_cast<int>(index), nullptr, nullptr, data, &size,
                              nullptr) < 0)
            continue;
        data[PORT_NAME_SIZE - 1] = '\0';  // registry data need not end in a NUL
        const char *name = reinterpret_cast<const char *>(data);
        if (std::strncmp(name, "COM", 3) != 0)
            continue;
        InsertByNumber(panel, control, name, PortNumber(name));
    }

    return SetCtrlVal(panel, control, selectedPort);
}

int OnSelectPort(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    (void)callbackData;
    (void)eventData1;
    (void)eventData2;
    if (SequenceLock::Held())
        return 0;  // the port of a running sequence stays as it is
    if (event == EVENT_COMMIT)
        GetCtrlVal(panel, control, &app.comPort);
    else if (event == EVENT_LEFT_CLICK)
        ScanSerialComm(panel, control, app.comPort);
    return 0;
}
