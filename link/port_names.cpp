// Port names on POSIX. Two sources, in this order:
//  (a) symbolic links in <home folder>/ports whose name starts with "com" in any letter case and that
//      lead to a character device; the name is served as it stands ("COM3", "com4", "COMX"), and the
//      number is what follows its first three characters, read like atoi (saturating);
//  (b) the serial devices the system reports, each named "COM<n>" by a rule that depends on the device
//      name alone, so a device keeps its number from run to run:
//        ttyS<k> -> 1+k, ttyUSB<k> -> 101+k, ttyACM<k> -> 201+k, ttyAMA<k> -> 301+k,
//        any other device -> 1001 + (FNV-1a hash of its name modulo 9000).
//      A number already taken (by a link, or by a device earlier in path order) moves the device to the
//      next free number above it, so the links of (a) always win.
#include "link/port_names.h"
#include "link/port_list_posix.h"

#include "app/app_state.h"
#include "app/fixed_text.h"
#include "link/rs232.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace {

// The decimal number after the first three characters, read like atoi but saturating on overflow.
int NumberAfterPrefix(const std::string &name)
{
    if (name.size() < 3)
        return 0;
    long value = std::strtol(name.c_str() + 3, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool StartsWithComAnyCase(const char *name)
{
    return std::tolower(static_cast<unsigned char>(name[0])) == 'c' &&
           std::tolower(static_cast<unsigned char>(name[1])) == 'o' &&
           std::tolower(static_cast<unsigned char>(name[2])) == 'm';
}

// With `only`, the links whose name carries another number are passed over before they are looked at: a
// bench of many ports keeps many links, and each worker looks for its own.
void AddPortsFolderLinks(std::vector<SerialPortEntry> &entries, std::optional<int> only = std::nullopt)
{
    if (app.homeDir[0] == '\0')
        return;
    std::string folder = std::string(app.homeDir) + "/ports";
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        if (std::strlen(entry->d_name) >= 3 && StartsWithComAnyCase(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        if (only && NumberAfterPrefix(name) != *only)
            continue;
        std::string link = folder;
        link += '/';
        link += name;
        struct stat info {};
        if (lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        // Only links that lead to a device count as present; dangling links and links to files do not.
        if (stat(link.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
            continue;
        entries.push_back({name, NumberAfterPrefix(name), link});
    }
}

int PreferredNumber(const std::string &device)
{
    struct Family {
        const char *prefix;
        int base;
    };
    static constexpr Family families[] = {{"ttyUSB", 101}, {"ttyACM", 201}, {"ttyAMA", 301}, {"ttyS", 1}};
    for (const Family &family : families) {
        std::size_t length = std::strlen(family.prefix);
        if (device.compare(0, length, family.prefix) != 0 || device.size() == length || device.size() > length + 4)
            continue;
        if (!std::all_of(device.begin() + static_cast<long>(length), device.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        return family.base + std::atoi(device.c_str() + length);
    }
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : device) {
        hash ^= c;
        hash *= 16777619u;
    }
    return 1001 + static_cast<int>(hash % 9000u);
}

void AddSystemDevices(std::vector<SerialPortEntry> &entries)
{
    std::set<int> taken;
    for (const SerialPortEntry &entry : entries)
        taken.insert(entry.number);

    std::vector<std::pair<std::string, std::string>> devices;  // location, name
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices.emplace_back(info.systemLocation().toStdString(), info.portName().toStdString());
    std::sort(devices.begin(), devices.end());

    for (const auto &[location, name] : devices) {
        int number = PreferredNumber(name);
        while (taken.count(number) && number < INT_MAX)
            ++number;
        taken.insert(number);
        entries.push_back({"COM" + std::to_string(number), number, location});
    }
}

// The entries among which COM<port> is found. A link wins every number it takes, so when a link has the
// number it alone is looked at; the system's devices (a walk through sysfs that costs tens of milliseconds),
// numbered around every link, are only listed for a number that no link has.
std::vector<SerialPortEntry> EntriesFor(int port)
{
    std::vector<SerialPortEntry> entries;
    AddPortsFolderLinks(entries, port);
    if (!entries.empty())
        return entries;
    AddPortsFolderLinks(entries);
    AddSystemDevices(entries);
    return entries;
}

std::optional<int> &OnlyPort()
{
    static std::optional<int> port;
    return port;
}

}  // namespace

void NarrowPortList(std::optional<int> port)
{
    OnlyPort() = port;
}

std::vector<SerialPortEntry> ListSerialPorts()
{
    std::vector<SerialPortEntry> entries;
    if (std::optional<int> only = OnlyPort()) {
        entries = EntriesFor(*only);
        std::erase_if(entries, [only](const SerialPortEntry &e) { return e.number != *only; });
        return entries;
    }
    AddPortsFolderLinks(entries);
    AddSystemDevices(entries);
    return entries;
}

int ComPortDevicePath(int port, char *path, std::size_t size)
{
    for (const SerialPortEntry &entry : EntriesFor(port)) {
        if (entry.number != port)
            continue;
        if (entry.devicePath.size() + 1 > size)
            return RS232_INVALID_PORT;
        CopyTextN(path, size, entry.devicePath.c_str());
        return 0;
    }
    return RS232_INVALID_PORT;
}
