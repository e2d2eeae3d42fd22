// The registry operations on the Windows registry itself. Statuses are the Win32 error codes, negated.
#include "link/registry.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Predefined roots only (HKEY_CLASSES_ROOT up to HKEY_CURRENT_CONFIG); these handles are never closed.
bool ToRootKey(int rootKey, HKEY &root)
{
    unsigned value = static_cast<unsigned>(rootKey);
    if (value < 0x80000000u || value > 0x80000005u)
        return false;
    root = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(rootKey)));
    return true;
}

int Status(LSTATUS error)
{
    return error == ERROR_SUCCESS ? 0 : -static_cast<int>(error);
}

LSTATUS OpenForQuery(int rootKey, const char *subkeyName, HKEY &key)
{
    HKEY root;
    if (!ToRootKey(rootKey, root))
        return ERROR_INVALID_HANDLE;
    return RegOpenKeyExA(root, subkeyName ? subkeyName : "", 0, KEY_QUERY_VALUE, &key);
}

bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

}  // namespace

int RegQueryInfoOnKey(int rootKey, const char *subkeyName, unsigned *numSubkeys, unsigned *numValues,
                      unsigned *maxSubkeyNameLength, unsigned *maxValueNameLength, unsigned *maxValueLength)
{
    HKEY key;
    LSTATUS error = OpenForQuery(rootKey, subkeyName, key);
    if (error != ERROR_SUCCESS)
        return Status(error);
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, longestData = 0;
    error = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values,
                             &longestName, &longestData, nullptr, nullptr);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        return Status(error);
    if (numSubkeys)
        *numSubkeys = subkeys;
    if (numValues)
        *numValues = values;
    if (maxSubkeyNameLength)
        *maxSubkeyNameLength = longestSubkey;
    if (maxValueNameLength)
        *maxValueNameLength = longestName;
    if (maxValueLength)
        *maxValueLength = longestData;
    return 0;
}

int RegEnumerateValue(int rootKey, const char *subkeyName, int index, char *valueName, unsigned *valueNameLength,
                      unsigned char *valueBuffer, unsigned *valueSize, unsigned *valueType)
{
    if (index < 0)
        return Status(ERROR_NO_MORE_ITEMS);
    if ((valueName && !valueNameLength) || (valueBuffer && !valueSize))
        return Status(ERROR_INVALID_PARAMETER);
    HKEY key;
    LSTATUS error = OpenForQuery(rootKey, subkeyName, key);
    if (error != ERROR_SUCCESS)
        return Status(error);

    // Read into buffers of our own, then hand over what fits. The name buffer holds any value name
    // (16383 characters, up to two bytes each in the ANSI code page). The ANSI read of a text may ask
    // for room for its UTF-16 form, twice what the caller needs, so the data buffer is that large.
    std::vector<char> name(32768);
    std::vector<unsigned char> data(valueBuffer ? std::min<std::size_t>(2 * std::size_t{*valueSize} + 2, MAXDWORD) : 0);
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    error = RegEnumValueA(key, static_cast<DWORD>(index), name.data(), &nameLength, nullptr, &type,
                          valueBuffer ? data.data() : nullptr, valueSize ? &size : nullptr);
    RegCloseKey(key);
    if (error == ERROR_MORE_DATA && valueBuffer) {
        *valueSize = size;
        if (valueType)
            *valueType = type;
        return REG_ERROR_MORE_DATA;
    }
    if (error != ERROR_SUCCESS)
        return Status(error);

    // Text may be stored without its terminating NUL; the caller always gets one.
    if (valueBuffer && IsText(type) && (size == 0 || data[size - 1] != '\0')) {
        if (size < data.size())
            data[size] = '\0';
        ++size;
    }
    int status = 0;
    if (valueName) {
        if (nameLength + 1 > *valueNameLength)
            status = REG_ERROR_MORE_DATA;
        else
            std::memcpy(valueName, name.data(), nameLength + 1);
        *valueNameLength = nameLength;
    }
    if (valueSize) {
        if (valueBuffer && size > *valueSize)
            status = REG_ERROR_MORE_DATA;
        else if (valueBuffer)
            std::memcpy(valueBuffer, data.data(), size);
        *valueSize = size;
    }
    if (valueType)
        *valueType = type;
    return status;
}
