/*
 * Turns the words of the command line into CliOptions in two passes. ParseCliOptions looks up the
 * command, lets takeRecordsAction consume a records action and its file, then walks the remaining
 * words against the OPTIONS table, whose setters check and store each value. A second pass of
 * cross-checks rejects options given to a command they do not belong to. AsksForHelp looks only at
 * the raw words, and MakePathsAbsolute rewrites the paths of a filled CliOptions. Each failure
 * leaves one sentence in `error`, and options may be partly filled by then.
 */
#include "cli/cli_options.h"

#include "line/batch_list.h"
#include "line/device_tag.h"
#include "line/port_name.h"
#include "line/utf8_path.h"
#include "records/record_states.h"
#include "records/records_store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

// Limits the length of --key only. The characters themselves are not checked here, and the error
// text repeats the same 32.
constexpr std::size_t KEY_FIELD_LIMIT = 32;

// One option of the command line: its name, whether a value follows, and what it sets.
struct OptionRule {
    // Matched exactly, case and all, against a whole argument, so "--port=COM3" matches no rule.
    const char *name;
    // When true, the next argument is taken as the value whatever it looks like, so "--tag
    // --replace" gives the tag "--replace".
    bool takesValue;
    // Returning false stops the whole parse with `error` set. setTag, setNetworkId and setPort may
    // already have stored something by then.
    bool (*apply)(CliOptions &options, const std::string &value, std::string &error);
};

// Declared ahead because OPTIONS names them before their definitions.
bool setPort(CliOptions &o, const std::string &v, std::string &error);
bool setNetworkId(CliOptions &o, const std::string &v, std::string &error);
bool setTag(CliOptions &o, const std::string &v, std::string &error);
bool setKey(CliOptions &o, const std::string &v, std::string &error);
bool setFormat(CliOptions &o, const std::string &v, std::string &error);
bool setSince(CliOptions &o, const std::string &v, std::string &error);
bool setState(CliOptions &o, const std::string &v, std::string &error);
bool setLiveHeartbeat(CliOptions &o, const std::string &v, std::string &error);

// Searched linearly for every argument. An option given twice is applied twice: the later value
// wins, except with --port, whose ports accumulate.
const OptionRule OPTIONS[] = {
    {"--port", true, setPort},
    {"--network-id", true, setNetworkId},
    {"--tag", true, setTag},
    {"--key", true, setKey},
    {"--log", true, [](CliOptions &o, const std::string &v, std::string &) { return o.logFile = v, true; }},
    {"--no-log", false, [](CliOptions &o, const std::string &, std::string &) { return o.noLog = true; }},
    {"--ypif-dir", true, [](CliOptions &o, const std::string &v, std::string &) { return o.ypifDir = v, true; }},
    {"--replace", false, [](CliOptions &o, const std::string &, std::string &) { return o.replace = true; }},
    {"--batch", true, [](CliOptions &o, const std::string &v, std::string &) { return o.batchFile = v, true; }},
    {"--echo", false, [](CliOptions &o, const std::string &, std::string &) { return o.echo = true; }},
    {"--records", true, [](CliOptions &o, const std::string &v, std::string &) { return o.records = v, true; }},
    {"--reuse-tag", false, [](CliOptions &o, const std::string &, std::string &) { return o.reuseTag = true; }},
    {"--mac", true, [](CliOptions &o, const std::string &v, std::string &) { return o.mac = v, true; }},
    {"--since", true, setSince},
    {"--state", true, setState},
    {"--format", true, setFormat},
    {"--live-heartbeat", true, setLiveHeartbeat},
    {"--dir", true, [](CliOptions &o, const std::string &v, std::string &) { return o.dir = v, true; }},
};

// Milliseconds from 100 to the usual 10 s.
bool setLiveHeartbeat(CliOptions &o, const std::string &v, std::string &error)
{
    int ms = 0;
    // from_chars skips no blanks and takes no '+', and the end check rejects trailing text:
    // "500ms" fails, while "500" gives 500.
    auto [end, problem] = std::from_chars(v.data(), v.data() + v.size(), ms);
    if (problem != std::errc() || end != v.data() + v.size() || ms < 100 || ms > 10000) {
        error = "--live-heartbeat takes milliseconds from 100 to 10000";
        return false;
    }
    // No cross-check in ParseCliOptions ties this option to a command, so every command accepts
    // it.
    o.liveHeartbeatMs = ms;
    return true;
}

// Several ports: "--port COM11 --port COM12" or "--port COM11,COM12".
bool setPort(CliOptions &o, const std::string &v, std::string &error)
{
    std::vector<int> given;
    if (!ParsePortList(v, given, error))
        return false;
    // Duplicates are checked against every port given so far, across repeated options too: "--port
    // COM11 --port COM12,COM11" fails on the second COM11.
    for (int port : given) {
        if (std::find(o.ports.begin(), o.ports.end(), port) != o.ports.end()) {
            error = PortListName(port) + " is given twice";
            return false;
        }
        o.ports.push_back(port);
    }
    // Because ports only grows, o.port stays the first port ever given. Later --port options add
    // to the list without changing it.
    o.port = o.ports.front();
    return true;
}

bool setNetworkId(CliOptions &o, const std::string &v, std::string &error)
{
    // An empty optional means the text was not a valid ID. The same optional decides the result,
    // so the result and the stored value cannot disagree.
    o.networkId = ParseNetworkId(v);
    if (!o.networkId)
        error = "--network-id takes a number from 0 to 65535, not \"" + v + "\"";
    return o.networkId.has_value();
}

bool setTag(CliOptions &o, const std::string &v, std::string &error)
{
    o.tag = v;
    // DeviceTagProblem gives an empty text for an acceptable tag and the reason otherwise. The
    // reason is appended to "--tag ".
    if (const std::string why = DeviceTagProblem(v); !why.empty()) {
        error = "--tag " + why;
        return false;
    }
    return true;
}

bool setKey(CliOptions &o, const std::string &v, std::string &error)
{
    if (v.size() > KEY_FIELD_LIMIT) {
        error = "--key takes at most 32 characters";
        return false;
    }
    o.key = v;
    return true;
}

bool setFormat(CliOptions &o, const std::string &v, std::string &error)
{
    static const std::map<std::string, RecordsFormat> formats = {{"table", RecordsFormat::Table},
                                                                 {"csv", RecordsFormat::Csv},
                                                                 {"json", RecordsFormat::Json},
                                                                 {"jsonl", RecordsFormat::JsonLines}};
    // The lookup is exact and case-sensitive, so "CSV" is rejected.
    auto format = formats.find(v);
    if (format == formats.end()) {
        error = "--format takes table, csv, json or jsonl, not \"" + v + "\"";
        return false;
    }
    o.format = format->second;
    return true;
}

// Digits at `at` of exactly `count` characters, as a number no greater than `most`.
bool digitsAt(const std::string &v, std::size_t at, std::size_t count, unsigned most, unsigned &value)
{
    // The bounds check comes first so the loop never reads past the end. The digit loop is needed
    // because from_chars alone stops at the first non-digit and would accept "1x" as 1.
    if (at + count > v.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(v[i])))
            return false;
    return std::from_chars(v.data() + at, v.data() + at + count, value).ec == std::errc() && value <= most;
}

// "THH:MM", "THH:MM:SS" or "THH:MM:SS.fff" (a blank for the T, a Z at the end allowed), from `at` to the end.
bool timeOfDayFrom(const std::string &v, std::size_t at)
{
    unsigned hour = 0, minute = 0, second = 0, fraction = 0;
    // The caller guarantees that `at` lies inside the string. setSince passes 10, the place right
    // after the date.
    if (v[at] != 'T' && v[at] != ' ')
        return false;
    // A trailing Z is set aside by moving `end`. digitsAt still measures against the whole string,
    // so a Z where a digit belongs fails as a non-digit.
    std::size_t end = v.size() - (v.back() == 'Z' ? 1 : 0);
    // The check at+3 >= end rejects text that stops right after the hour, before the colon would
    // be read.
    if (!digitsAt(v, at + 1, 2, 23, hour) || at + 3 >= end || v[at + 3] != ':' || !digitsAt(v, at + 4, 2, 59, minute))
        return false;
    // Each later part is optional, but once begun it must be whole. With `at` 10, "T08:30" ends at
    // 16, so both later checks are skipped and the result is true. "T08:30:5" fails because the
    // seconds need two digits at 17 and 18.
    std::size_t next = at + 6;
    if (next < end && (v[next] != ':' || !digitsAt(v, next + 1, 2, 59, second)))
        return false;
    next += 3;
    // The fraction runs from after the dot to `end` with one to three digits: ".5" and ".500"
    // pass, while ".5000" and a lone "." fail.
    if (next < end && (v[next] != '.' || end - next - 1 < 1 || end - next - 1 > 3 ||
                       !digitsAt(v, next + 1, end - next - 1, 999, fraction)))
        return false;
    return true;
}

// A date (YYYY-MM-DD) that exists, with an optional time of day after it, compared with the records' UTC times.
bool setSince(CliOptions &o, const std::string &v, std::string &error)
{
    unsigned year = 0, month = 0, day = 0;
    // Month and day are bounded only by 99 here, so "2025-13-01" passes the shape test and gets
    // the clearer message about a date that does not exist.
    bool shaped = v.size() >= 10 && v[4] == '-' && v[7] == '-' && digitsAt(v, 0, 4, 9999, year) &&
                  digitsAt(v, 5, 2, 99, month) && digitsAt(v, 8, 2, 99, day);
    if (!shaped) {
        error = "--since takes a date YYYY-MM-DD, not \"" + v + "\"";
        return false;
    }
    std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                     std::chrono::day(day)};
    // ok() checks the month, and the day against that month with leap years included: 2024-02-29
    // passes, 2023-02-29 fails.
    if (!date.ok()) {
        error = "--since: there is no date " + v.substr(0, 10) + " (month 01 to 12, and a day the month has)";
        return false;
    }
    if (v.size() > 10 && !timeOfDayFrom(v, 10)) {
        error = "--since takes a date YYYY-MM-DD with an optional time THH:MM[:SS], not \"" + v + "\"";
        return false;
    }
    // The stored times read "YYYY-MM-DDTHH:MM:SS.fffZ": compared as text, the bound has the same shape.
    o.since = v;
    // Example: "2025-12-01 08:30Z" becomes "2025-12-01T08:30". A bound shorter than a stored time
    // sorts before every text it is a prefix of, so a date alone sorts at or before each time of
    // that day.
    if (o.since.size() > 10)
        o.since[10] = 'T';
    if (o.since.back() == 'Z')
        o.since.pop_back();
    return true;
}

bool setState(CliOptions &o, const std::string &v, std::string &error)
{
    std::string_view state = RecordState::FromWord(v);
    // FromWord yields an empty view for a word it does not know. The error then lists
    // RecordState::ALL, followed by the alias done.
    if (state.empty()) {
        std::string words;
        for (const char *word : RecordState::ALL)
            words += std::string(word) + ", ";
        error = "--state takes " + words + "or done (the same as provisioned), not \"" + v + "\"";
        return false;
    }
    o.state = state;
    return true;
}

// The word after "records": an action and its file, or an option of the list.
std::size_t takeRecordsAction(const std::vector<std::string> &arguments, CliOptions &options, std::string &error)
{
    // Returns the index where the options start, or 0 on error. "records" alone gives 1, and
    // "records import-log a.log --format csv" gives 3. Any other second word gives 1, and the
    // option loop then rejects it unless it is an option.
    if (arguments.size() < 2)
        return 1;
    if (arguments[1] == "import-log") {
        options.recordsAction = RecordsAction::ImportLog;
        // An option standing where the file belongs is reported as a missing file.
        if (arguments.size() < 3 || arguments[2].rfind("--", 0) == 0) {
            error = "records import-log needs the log file";
            return 0;
        }
        options.importFile = arguments[2];
        return 3;
    }
    if (arguments[1] == "export-ypif") {
        options.recordsAction = RecordsAction::ExportYpif;
        // export-ypif takes no file of its own. Its --mac and --dir come as options and are
        // checked after the loop.
        return 2;
    }
    return 1;
}

}  // namespace

void MakePathsAbsolute(CliOptions &options)
{
    auto absolute = [](std::string &path) {
        std::error_code ignored;
        // Empty paths stay empty, so an unset batchFile or importFile does not turn into the
        // current folder.
        if (!path.empty())
            path = Utf8String(std::filesystem::absolute(Utf8Path(path), ignored).make_preferred());
    };
    if (options.logFile)
        absolute(*options.logFile);
    if (options.ypifDir)
        absolute(*options.ypifDir);
    absolute(options.batchFile);
    absolute(options.importFile);
    if (options.dir)
        absolute(*options.dir);
    // A Postgres URL is not a path and is left as written. Only an SQLite file location is made
    // absolute.
    if (options.records && !IsPostgresLocation(*options.records))
        absolute(*options.records);
}

const char *CliUsage()
{
    // The string literal lives for the whole program, so callers may keep the pointer.
    return "Usage: vt_zezezo-cli COMMAND [OPTIONS]\n"
           "Prepares a wireless gas detector over its serial console, as the vt_zezezo window does.\n"
           "\n"
           "Commands:\n"
           "  ports                         list the serial ports (the window's port list)\n"
           "  identify                      connect and identify the detector\n"
           "  provision                     connect, identify and provision the detector\n"
           "  reset                         connect and reset the detector to factory defaults\n"
           "  send TEXT                     connect and send one console command, print the answer\n"
           "  records ...                   list, import or export the records (below)\n"
           "\n"
           "Options:\n"
           "  --port N | COMn               the port (default: the saved port); with --batch several\n"
           "                                ports, repeated or as COM11,COM12, work at once\n"
           "  --network-id ID               provision: network ID, decimal or 0x hex (0 to 65535)\n"
           "  --tag TAG                     provision: device tag: 1 to 14 letters, digits and\n"
           "                                punctuation of ASCII, none of / \\ : * ? \" < > |\n"
           "  --key KEY                     provision: join key of 32 hex digits (default: a fresh key;\n"
           "                                YPIF detectors always get a fresh key)\n"
           "  --log FILE | --no-log         provision, reset: the log file, or no record\n"
           "  --ypif-dir DIR                provision: folder for YPIF files\n"
           "  --replace                     provision: replace an existing YPIF file of the same name\n"
           "  --batch FILE.csv              provision one detector per row: TAG[,NETWORK_ID]\n"
           "  --echo                        copy the detector's console lines to standard error\n"
           "  --records URL | FILE          provision, reset, records: the records database, a\n"
           "                                postgresql://user@host:port/db URL or an SQLite file\n"
           "                                (default: RecordsDatabase of the settings, else vt_zezezo.db)\n"
           "  --reuse-tag                   provision: give a tag that another detector holds\n"
           "\n"
           "Records:\n"
           "  records [--mac MAC] [--tag TAG] [--network-id ID] [--since DATE] [--state STATE]\n"
           "          [--format table|csv|json|jsonl]   list the records, oldest first\n"
           "          STATE: approved, sending, provisioned (or done), unconfirmed, failed, reset\n"
           "          DATE: YYYY-MM-DD, optionally with a UTC time THH:MM[:SS]\n"
           "  records import-log FILE       read a provisioning log into the records (exit 1 when\n"
           "                                lines were skipped)\n"
           "  records export-ypif --mac MAC [--dir DIR]   make the detector's YPIF file again\n"
           "                                (default DIR: the YPIF folder of the settings)\n"
           "\n"
           "Exit status: 0 on success, 1 when the detector or a file failed, 2 on bad arguments.\n";
}

bool AsksForHelp(const std::vector<std::string> &arguments)
{
    // An empty list is not a help request, and ParseCliOptions then reports that no command was
    // given.
    if (arguments.empty())
        return false;
    const std::string &first = arguments[0];
    if (first == "help" || first == "--help" || first == "-h")
        return true;
    // "provision --help", "records import-log --help": no option of ours takes "--help" as its value.
    return std::find(arguments.begin(), arguments.end(), "--help") != arguments.end() ||
           (arguments.size() == 2 && arguments[1] == "-h");
}

bool ParseCliOptions(const std::vector<std::string> &arguments, CliOptions &options, std::string &error)
{
    static const std::map<std::string, CliCommand> commands = {
        {"ports", CliCommand::Ports},         {"identify", CliCommand::Identify}, {"provision", CliCommand::Provision},
        {"reset", CliCommand::Reset},         {"send", CliCommand::Send},         {"records", CliCommand::Records},
    };
    if (arguments.empty()) {
        error = "no command given";
        return false;
    }
    // Command names are matched exactly, so a misspelt or capitalised command is reported as
    // unknown.
    auto command = commands.find(arguments[0]);
    if (command == commands.end()) {
        error = "unknown command \"" + arguments[0] + "\"";
        return false;
    }
    options.command = command->second;
    std::size_t first = 1;
    // takeRecordsAction returns 0 only with `error` set. Otherwise the option loop starts after
    // the action and its file.
    if (options.command == CliCommand::Records && (first = takeRecordsAction(arguments, options, error)) == 0)
        return false;
    bool sendTextGiven = false;

    for (std::size_t i = first; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        const OptionRule *rule = nullptr;
        // Linear search over the table; a word matching no name leaves rule null.
        for (const OptionRule &candidate : OPTIONS)
            if (argument == candidate.name)
                rule = &candidate;
        if (rule) {
            std::string value;
            if (rule->takesValue) {
                if (i + 1 >= arguments.size()) {
                    error = argument + " needs a value";
                    return false;
                }
                // The value is taken with ++i, so the loop does not read it again as an argument.
                value = arguments[++i];
            }
            if (!rule->apply(options, value, error))
                return false;
        } else if (options.command == CliCommand::Send && !sendTextGiven && argument.rfind("--", 0) != 0) {
            options.sendText = argument;
            sendTextGiven = true;
        } else {
            error = "unknown argument \"" + argument + "\"";
            return false;
        }
    }

    // The checks from here on run in this order, and the first failure is the one reported.
    if (options.command == CliCommand::Send && !sendTextGiven) {
        error = "send needs the command text (\"\" sends a lone CR)";
        return false;
    }
    // A batch names its network IDs per row as TAG[,NETWORK_ID], so the option is required only
    // for a provision without --batch.
    if (options.command == CliCommand::Provision && options.batchFile.empty() && !options.networkId) {
        error = "provision needs --network-id (or --batch)";
        return false;
    }
    // A port list of two or more is allowed only for provision with --batch. A single port works
    // with every command.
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
    bool records = options.command == CliCommand::Records;
    // --network-id and --tag also filter the records list.
    bool provisionOnly = ((options.networkId || !options.tag.empty()) && !records) || options.key ||
                         options.ypifDir || options.replace || !options.batchFile.empty();
    if (provisionOnly && options.command != CliCommand::Provision) {
        error = "--network-id, --tag, --key, --ypif-dir, --replace and --batch belong to provision";
        return false;
    }
    if (options.reuseTag && options.command != CliCommand::Provision) {
        error = "--reuse-tag belongs to provision";
        return false;
    }
    if (options.records && options.command != CliCommand::Provision && options.command != CliCommand::Reset &&
        !records) {
        error = "--records belongs to provision, reset and records";
        return false;
    }
    // --format table cannot be told from the default, so it passes with any command. An empty
    // --mac value also counts as not given.
    bool recordsOnly = !options.mac.empty() || !options.since.empty() || !options.state.empty() ||
                       options.format != RecordsFormat::Table || options.dir;
    if (recordsOnly && !records) {
        error = "--mac, --since, --state, --format and --dir belong to records";
        return false;
    }
    // An empty --mac counts as missing here too.
    if (records && options.recordsAction == RecordsAction::ExportYpif && options.mac.empty()) {
        error = "records export-ypif needs --mac";
        return false;
    }
    if (records && options.dir && options.recordsAction != RecordsAction::ExportYpif) {
        error = "--dir belongs to records export-ypif";
        return false;
    }
    return true;
}
