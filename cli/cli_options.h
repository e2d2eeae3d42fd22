// The command line of vt_zezezo-cli: what was asked, checked before anything is sent.
#pragma once

#include "line/network_id.h"

#include <optional>
#include <string>
#include <vector>

enum class CliCommand { Ports, Identify, Provision, Reset, Send, Records };
enum class RecordsAction { List, ImportLog, ExportYpif };
enum class RecordsFormat { Table, Csv, Json, JsonLines };

struct CliOptions {
    CliCommand command = CliCommand::Ports;
    std::optional<int> port;  // COM number; the saved port when absent
    std::vector<int> ports;   // every --port given, in order (several: a station batch)
    std::optional<int> networkId;
    std::string tag;
    std::optional<std::string> key;  // a fresh key is made when absent
    std::optional<std::string> logFile;
    bool noLog = false;
    std::optional<std::string> ypifDir;
    bool replace = false;  // answer to "File exists": replace the older YPIF file
    bool echo = false;     // console lines to standard error
    std::string batchFile;
    std::string sendText;
    std::optional<std::string> records;  // the records database: a postgresql:// URL or a file
    bool reuseTag = false;  // answer to "Device Tag in use": give the tag to this detector too
    // How often a station's live state is written again while nothing changes; for tests, not shown in the usage.
    std::optional<int> liveHeartbeatMs;
    // records: what to do, the filters of the list (with networkId and tag), the file or folder.
    RecordsAction recordsAction = RecordsAction::List;
    RecordsFormat format = RecordsFormat::Table;
    std::string mac;
    std::string since;
    std::string state;
    std::string importFile;
    std::optional<std::string> dir;
};

// Fills `options`; on bad arguments returns false with a one-line reason in `error`.
// "help", "--help", "-h", or a command followed by --help: the usage is printed, status 0.
bool AsksForHelp(const std::vector<std::string> &arguments);
bool ParseCliOptions(const std::vector<std::string> &arguments, CliOptions &options, std::string &error);
const char *CliUsage();
// Makes the paths of the command line absolute from the current directory, before the tool moves into its
// YPIF folder.
void MakePathsAbsolute(CliOptions &options);

