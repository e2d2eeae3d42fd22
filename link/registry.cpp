// The serial-port key of the registry, served from the port list of this system (link/port_names.h).
// Each port is one value: its name is the device file, its data the port name.
#include "link/registry.h"

#include "app/fixed_text.h"
#include "link/port_names.h"
#include "link/port_list_posix.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool IsSerialCommKey(int rootKey, const char *subkeyName)
{
    return rootKey == REGKEY_HKLM && subkeyName && std::strcmp(subkeyName, SERIALCOMM_KEY) == 0;
}

// The key's values as last read. Listing the system's devices walks sysfs (tens of milliseconds), so a
// query reads them afresh and the enumeration that follows it reads this copy: one walk per port list.
struct KeySnapshot {
    bool taken = false;
    std::vector<SerialPortEntry> ports;
};

KeySnapshot &Snapshot()
{
    static KeySnapshot snapshot;
    return snapshot;
}

const std::vector<SerialPortEntry> &ReadKey()
{
    Snapshot().ports = ListSerialPorts();
    Snapshot().taken = true;
    return Snapshot().ports;
}

}  // namespace

int RegQueryInfoOnKey(int rootKey, const char *subkeyName, unsigned *numSubkeys, unsigned *numValues,
                      unsigned *maxSubkeyNameLength, unsigned *maxValueNameLength, unsigned *maxValueLength)
{
    if (!IsSerialCommKey(rootKey, subkeyName))
        return REG_ERROR_NOT_FOUND;
    const std::vector<SerialPortEntry> &ports = ReadKey();
    unsigned longestName = 0;
    unsigned longestData = 0;
    for (const SerialPortEntry &port : ports) {
        longestName = std::max(longestName, static_cast<unsigned>(port.devicePath.size()));
        longestData = std::max(longestData, static_cast<unsigned>(port.name.size() + 1));
    }
    if (numSubkeys)
        *numSubkeys = 0;
    if (numValues)
        *numValues = static_cast<unsigned>(ports.size());
    if (maxSubkeyNameLength)
        *maxSubkeyNameLength = 0;
    if (maxValueNameLength)
        *maxValueNameLength = longestName;
    if (maxValueLength)
        *maxValueLength = longestData;
    return 0;
}

int RegEnumerateValue(int rootKey, const char *subkeyName, int index, char *valueName, unsigned *valueNameLength,
                      unsigned char *valueBuffer, unsigned *valueSize, unsigned *valueType)
{
    if (!IsSerialCommKey(rootKey, subkeyName))
        return REG_ERROR_NOT_FOUND;
    const std::vector<SerialPortEntry> &ports = Snapshot().taken ? Snapshot().ports : ReadKey();
    if (index < 0 || static_cast<std::size_t>(index) >= ports.size())
        return REG_ERROR_NO_MORE_ITEMS;
    const SerialPortEntry &port = ports[static_cast<std::size_t>(index)];

    int status = 0;
    if (valueName && valueNameLength) {
        if (port.devicePath.size() + 1 > *valueNameLength)
            status = REG_ERROR_MORE_DATA;
        else
            CopyTextN(valueName, *valueNameLength, port.devicePath.c_str());
        *valueNameLength = static_cast<unsigned>(port.devicePath.size());
    }
    if (valueSize) {
        unsigned needed = static_cast<unsigned>(port.name.size() + 1);
        if (!valueBuffer || needed > *valueSize)
            status = REG_ERROR_MORE_DATA;
        else
            std::memcpy(valueBuffer, port.name.c_str(), needed);
        *valueSize = needed;
    }
    if (valueType)
        *valueType = REG_SZ;
    return status;
}
