/*
 * Turns the station's command-line words into StationOptions and gives the usage text shown for
 * --help. Each recognised option takes the next word as its value, while --help only sets a flag.
 * Parsing stops at the first bad word with a one-line reason, so options stay filled only up to
 * that word.
 */
#include "station/window/station_options.h"

#include "line/network_id.h"
#include "line/port_name.h"

#include <algorithm>

bool ParseStationOptions(const std::vector<std::string> &arguments, StationOptions &options, std::string &error)
{
    // The index moves two steps for an option with a value: once here and once at ++i below.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name != "--port" && name != "--network-id" && name != "--batch") {
            error = "unknown argument " + name;
            return false;
        }
        // An option as the last word has no value: a lone "--port" gives "--port needs a value".
        if (i + 1 >= arguments.size()) {
            error = name + " needs a value";
            return false;
        }
        const std::string &value = arguments[++i];
        if (name == "--port") {
            // A port given twice is ticked once: the window shows one tile per port.
            std::vector<int> given;
            if (!ParsePortList(value, given, error))
                return false;
            // Duplicates are dropped both within one value and across repeated --port options,
            // keeping the order in which each port first appeared.
            for (int number : given)
                if (std::string port = PortListName(number);
                    std::find(options.ports.begin(), options.ports.end(), port) == options.ports.end())
                    options.ports.push_back(port);
        } else if (name == "--network-id") {
            // A later --network-id replaces an earlier one; an empty result from ParseNetworkId
            // means the value could not be read.
            options.networkId = ParseNetworkId(value);
            if (!options.networkId) {
                error = "--network-id takes 0 to 65535, decimal or 0x hex: " + value;
                return false;
            }
        } else {
            // A later --batch also replaces an earlier one; the file is only named here and is
            // opened later by the window.
            options.batchFile = value;
        }
    }
    return true;
}

const char *StationUsage()
{
    return "usage: vt_zezezo-station [--port COMn[,COMn...]]... [--network-id ID] [--batch FILE.csv]\n"
           "       vt_zezezo-station --help\n"
           "\n"
           "  --port N | COMn       tick this port; repeated, or as COM31,COM32, for more ports\n"
           "  --network-id ID       network ID for rows without their own, decimal or 0x hex\n"
           "  --batch FILE.csv      the batch list: one detector per row, TAG[,NETWORK_ID]\n"
           "  --help                print this text and open no window\n"
           "\n"
           "The window opens with these filled in; the batch starts when Start (F5) is pressed.\n";
}
