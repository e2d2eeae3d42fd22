#include "cli/cli_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

constexpr std::size_t TAG_FIELD_LIMIT = 14;
constexpr std::size_t KEY_FIELD_LIMIT = 32;

std::optional<int> parsePort(std::string text)
{
    if (text.size() > 3 && (text.compare(0, 3, "COM") == 0 || text.compare(0, 3, "com") == 0))
        text = text.substr(3);
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::atoi(text.c_str());
}

}  // namespace

std::optional<int> ParseNetworkId(const std::string &text)
{
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return std::nullopt;
    long value = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
    if (value < 0 || value > 65535)
        return std::nullopt;
    return static_cast<int>(value);
}

void MakePathsAbsolute(CliOptions &options)
{
    auto absolute = [](std::string &path) {
        std::error_code ignored;
        if (!path.empty())
            path = std::filesystem::absolute(path, ignored).string();
    };
    if (options.logFile)
        absolute(*options.logFile);
    if (options.ypifDir)
        absolute(*options.ypifDir);
    absolute(options.batchFile);
}

const char *CliUsage()
{
    return "Usage: vt_zezezo-cli COMMAND [OPTIONS]\n"
           "Prepares a wireless gas detector over its serial console, as the vt_zezezo window does.\n"
           "\n"
           "Commands:\n"
           "  ports                         list the serial ports (the window's port list)\n"
           "  identify                      connect and identify the detector\n"
           "  provision                     connect, identify and provision the detector\n"
           "  reset                         connect and reset the detector to factory defaults\n"
           "  send TEXT                     connect and send one console command, print the answer\n"
           "\n"
           "Options:\n"
           "  --port N | COMn               the port (default: the saved port); with --batch several\n"
           "                                ports, repeated or as COM11,COM12, work at once\n"
           "  --network-id ID               provision: network ID, decimal or 0x hex (0 to 65535)\n"
           "  --tag TAG                     provision: device tag (at most 14 characters)\n"
           "  --key KEY                     provision: join key of 32 hex digits (default: a fresh key;\n"
           "                                YPIF detectors always get a fresh key)\n"
           "  --log FILE | --no-log         provision, reset: the log file, or no record\n"
           "  --ypif-dir DIR                provision: folder for YPIF files\n"
           "  --replace                     provision: replace an existing YPIF file of the same name\n"
           "  --batch FILE.csv              provision one detector per row: TAG[,NETWORK_ID]\n"
           "  --echo                        copy the detector's console lines to standard error\n"
           "\n"
           "Exit status: 0 on success, 1 when the detector or a file failed, 2 on bad arguments.\n";
}

bool ParseCliOptions(const std::vector<std::string> &arguments, CliOptions &options, std::string &error)
{
    static const std::map<std::string, CliCommand> commands = {
        {"ports", CliCommand::Ports},         {"identify", CliCommand::Identify}, {"provision", CliCommand::Provision},
        {"reset", CliCommand::Reset},         {"send", CliCommand::Send},
    };
    if (arguments.empty()) {
        error = "no command given";
        return false;
    }
    auto command = commands.find(arguments[0]);
    if (command == commands.end()) {
        error = "unknown command \"" + arguments[0] + "\"";
        return false;
    }
    options.command = command->second;
    bool sendTextGiven = false;

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--port") {
            if (!value(text))
                return false;
            // Several ports: "--port COM11 --port COM12" or "--port COM11,COM12".
            for (std::size_t start = 0; start <= text.size();) {
                std::size_t comma = std::min(text.find(',', start), text.size());
                std::optional<int> port = parsePort(text.substr(start, comma - start));
                if (!port) {
                    error = "--port takes a port number or COMn, not \"" + text + "\"";
                    return false;
                }
                if (std::find(options.ports.begin(), options.ports.end(), *port) != options.ports.end()) {
                    error = "COM" + std::to_string(*port) + " is given twice";
                    return false;
                }
                options.ports.push_back(*port);
                start = comma + 1;
            }
            options.port = options.ports.front();
        } else if (argument == "--network-id") {
            if (!value(text))
                return false;
            options.networkId = ParseNetworkId(text);
            if (!options.networkId) {
                error = "--network-id takes a number from 0 to 65535, not \"" + text + "\"";
                return false;
            }
        } else if (argument == "--tag") {
            if (!value(options.tag))
                return false;
            if (options.tag.size() > TAG_FIELD_LIMIT) {
                error = "--tag takes at most 14 characters";
                return false;
            }
        } else if (argument == "--key") {
            if (!value(text))
                return false;
            if (text.size() > KEY_FIELD_LIMIT) {
                error = "--key takes at most 32 characters";
                return false;
            }
            options.key = text;
        } else if (argument == "--log") {
            if (!value(text))
                return false;
            options.logFile = text;
        } else if (argument == "--no-log") {
            options.noLog = true;
        } else if (argument == "--ypif-dir") {
            if (!value(text))
                return false;
            options.ypifDir = text;
        } else if (argument == "--replace") {
            options.replace = true;
        } else if (argument == "--batch") {
            if (!value(options.batchFile))
                return false;
        } else if (argument == "--echo") {
            options.echo = true;
        } else if (options.command == CliCommand::Send && !sendTextGiven && argument.rfind("--", 0) != 0) {
            options.sendText = argument;
            sendTextGiven = true;
        } else {
            error = "unknown argument \"" + argument + "\"";
            return false;
        }
    }

    if (options.command == CliCommand::Send && !sendTextGiven) {
        error = "send needs the command text (\"\" sends a lone CR)";
        return false;
    }
    if (options.command == CliCommand::Provision && options.batchFile.empty() && !options.networkId) {
        error = "provision needs --network-id (or --batch)";
        return false;
    }
    if (options.ports.size() > 1 && (options.command != CliCommand::Provision || options.batchFile.empty())) {
        error = "several ports take a batch: provision --batch FILE";
        return false;
    }
    if (options.key && !options.batchFile.empty()) {
        error = "--key gives one key to one detector: a batch makes a fresh key for each";
        return false;
    }
    if (options.noLog && options.logFile) {
        error = "--log and --no-log exclude each other";
        return false;
    }
    // The log file chosen here is saved at exit: a command that writes no record must not change it.
    if ((options.noLog || options.logFile) && options.command != CliCommand::Provision &&
        options.command != CliCommand::Reset) {
        error = "--log and --no-log belong to provision and reset";
        return false;
    }
    bool provisionOnly = options.networkId || !options.tag.empty() || options.key || options.ypifDir ||
                         options.replace || !options.batchFile.empty();
    if (provisionOnly && options.command != CliCommand::Provision) {
        error = "--network-id, --tag, --key, --ypif-dir, --replace and --batch belong to provision";
        return false;
    }
    return true;
}
