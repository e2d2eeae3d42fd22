#include "station/window/station_options.h"

#include "cli/batch_list.h"
#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// "COM31", "com31" or "31": the port's list name, or nothing.
std::optional<std::string> PortName(std::string text)
{
    if (text.size() > 3 && std::equal(text.begin(), text.begin() + 3, "COM",
                                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
        text.erase(0, 3);
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    int number = std::atoi(text.c_str());
    if (number < 1)
        return std::nullopt;
    return "COM" + std::to_string(number);
}

}  // namespace

bool ParseStationOptions(const std::vector<std::string> &arguments, StationOptions &options, std::string &error)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        if (name != "--port" && name != "--network-id" && name != "--batch") {
            error = "unknown argument " + name;
            return false;
        }
        if (i + 1 >= arguments.size()) {
            error = name + " needs a value";
            return false;
        }
        const std::string &value = arguments[++i];
        if (name == "--port") {
            std::optional<std::string> port = PortName(value);
            if (!port) {
                error = "--port takes COMn or a port number: " + value;
                return false;
            }
            if (std::find(options.ports.begin(), options.ports.end(), *port) == options.ports.end())
                options.ports.push_back(*port);
        } else if (name == "--network-id") {
            options.networkId = ParseNetworkId(value);
            if (!options.networkId) {
                error = "--network-id takes 0 to 65535, decimal or 0x hex: " + value;
                return false;
            }
        } else {
            options.batchFile = value;
        }
    }
    return true;
}

const char *StationUsage()
{
    return "usage: vt_zezezo-station [--port COMn]... [--network-id ID] [--batch FILE.csv]\n"
           "\n"
           "  --port N | COMn       tick this port (repeat for more ports)\n"
           "  --network-id ID       network ID for rows without their own, decimal or 0x hex\n"
           "  --batch FILE.csv      the batch list: one detector per row, TAG[,NETWORK_ID]\n"
           "\n"
           "The window opens with these filled in; the batch starts when Start (F5) is pressed.\n";
}

bool LoadBatchFile(const std::string &path, std::vector<BatchRow> &rows, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        error = "batch list " + path + " can not be read";
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<BatchRow> parsed;
    if (!ParseBatchList(text, parsed, error)) {
        error = "batch list " + path + ": " + error;
        return false;
    }
    rows = std::move(parsed);
    return true;
}
