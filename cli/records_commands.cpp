/*
 * Carries out the three actions of the records command on one records store. Listing streams the
 * stored events that match the MAC, tag, network, time and state options, in CSV, JSON, JSON Lines
 * or a table. Importing reads a provisioning log and adds the events the store does not yet hold.
 * Export writes a YPIF file again from the latest record whose key a detector may hold. RunRecords
 * opens the store once and passes it to one action, and every action returns 0 or 1 as the exit
 * status.
 */
#include "cli/records_commands.h"

#include "app/utility.h"
#include "line/csv.h"
#include "line/json_text.h"
#include "line/shown_text.h"
#include "line/whole_file.h"
#include "provisioning/ypif_export.h"
#include "provisioning/ypif_library.h"
#include "records/log_import.h"
#include "records/record_states.h"
#include "records/records_store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// The fifteen columns, in the same order as the field list in csvLine. JSON output also has id,
// tool_version, state_time and tag_reused, which the CSV does not.
const char CSV_HEADER[] =
    "time,station,port,operator,serial,hw_version,sw_version,mac,scheme,network_id,tag,join_key,state,ypif_file,"
    "reason";

// The row's CSV line with its line break, into `line` (kept from row to row: no allocation per row, `cell`
// likewise). Returns how many of its values were shown escaped.
int csvLine(const EventRow &row, std::string &line, std::string &cell)
{
    line.clear();
    int escaped = 0;
    // The network id is an integer, so it is made text here and goes through the same escaping and
    // CSV steps as the other fields.
    const std::string network = std::to_string(row.networkId);
    for (const std::string *field : {&row.time, &row.station, &row.port, &row.operatorName, &row.serial,
                                     &row.hwVersion, &row.swVersion, &row.mac, &row.scheme, &network, &row.tag,
                                     &row.joinKey, &row.state, &row.ypifFile, &row.reason}) {
        // Every field but the first gets a comma before it, which gives fifteen fields and no
        // trailing comma.
        if (field != &row.time)
            line += ',';
        // AppendShownText appends, so `cell` is cleared first. The escaped text is then added to
        // the line as one CSV field.
        cell.clear();
        escaped += AppendShownText(cell, *field, TextForm::Escaped) ? 1 : 0;
        AppendCsvField(line, cell);
    }
    line += '\n';
    return escaped;
}

// The row as one JSON object, into `out` (kept from row to row). Returns how many of its values were
// escaped or replaced.
int jsonObject(const EventRow &row, std::string &out)
{
    out.clear();
    int escaped = 0;
    // The id opens the object as a bare number; it is not quoted and not counted as escaped.
    out += "{\"id\":" + std::to_string(row.id);
    auto put = [&](const char *name, const std::string &value) {
        out += ",\"";
        out += name;
        out += "\":";
        escaped += AppendJsonString(out, value) ? 1 : 0;
    };
    put("time", row.time);
    put("station", row.station);
    put("port", row.port);
    put("operator", row.operatorName);
    put("tool_version", row.toolVersion);
    put("serial", row.serial);
    put("hw_version", row.hwVersion);
    put("sw_version", row.swVersion);
    put("mac", row.mac);
    put("scheme", row.scheme);
    // Written as a bare JSON number rather than through `put`, so it never adds to the escaped
    // count.
    out += ",\"network_id\":" + std::to_string(row.networkId);
    put("tag", row.tag);
    put("join_key", row.joinKey);
    put("state", row.state);
    put("state_time", row.stateTime);
    put("ypif_file", row.ypifFile);
    put("reason", row.reason);
    // tag_reused is written as a JSON boolean, and it closes the object.
    out += row.tagReused ? ",\"tag_reused\":true}" : ",\"tag_reused\":false}";
    return escaped;
}

// The table's line of a row, every value shown escaped. Returns how many were.
int tableLine(const EventRow &row)
{
    int escaped = 0;
    auto shown = [&](const std::string &value) {
        bool changed = false;
        // ShownText sets `changed` when the shown text differs from the stored value.
        std::string text = ShownText(value, &changed);
        escaped += changed ? 1 : 0;
        return text;
    };
    // The widths are minimums: a longer value pushes the later columns to the right rather than
    // being cut.
    std::printf("%-24s %-16s %-8d %-14s %-11s %-32s %-12s %s\n", shown(row.time).c_str(), shown(row.mac).c_str(),
                row.networkId, shown(row.tag).c_str(), shown(row.state).c_str(), shown(row.joinKey).c_str(),
                shown(row.serial).c_str(), shown(row.station).c_str());
    return escaped;
}

void writeOut(const char *text, std::size_t size)
{
    std::fwrite(text, 1, size, stdout);
}

void writeOut(const std::string &text)
{
    writeOut(text.data(), text.size());
}

// Each row is written as the database yields it: nothing of the list is held, however long it is.
int listRecords(RecordsStore &store, const CliOptions &options)
{
    RecordFilter filter{options.mac, options.tag, options.networkId, options.since, options.state};
    std::size_t count = 0;
    // Rows another program wrote may hold anything: never a raw control character, always UTF-8, and said so.
    std::size_t escaped = 0;
    // One writer is chosen per format and then called for each row. Every writer returns true.
    std::function<bool(const EventRow &)> write;
    switch (options.format) {
    case RecordsFormat::Csv:
        writeOut(std::string(CSV_HEADER) + "\n");
        // `line` and `cell` live in the mutable lambda, so their capacity is kept from row to row.
        write = [&, line = std::string(), cell = std::string()](const EventRow &row) mutable {
            escaped += csvLine(row, line, cell);
            writeOut(line);
            return true;
        };
        break;
    case RecordsFormat::Json:
        // For two rows this gives "[\n  {...},\n  {...}\n]\n"; with no rows it gives "[]\n".
        // `count` picks the separator, so only the JSON and table writers keep it.
        writeOut("[", 1);
        write = [&, object = std::string()](const EventRow &row) mutable {
            writeOut(count++ == 0 ? std::string("\n  ") : std::string(",\n  "));
            escaped += jsonObject(row, object);
            writeOut(object);
            return true;
        };
        break;
    // JSON Lines: one object per line, with no enclosing array.
    case RecordsFormat::JsonLines:
        write = [&, object = std::string()](const EventRow &row) mutable {
            escaped += jsonObject(row, object);
            object += '\n';
            writeOut(object);
            return true;
        };
        break;
    case RecordsFormat::Table:
        std::printf("%-24s %-16s %-8s %-14s %-11s %-32s %-12s %s\n", "TIME", "MAC", "NETWORK", "TAG", "STATE",
                    "JOIN KEY", "SERIAL", "STATION");
        write = [&](const EventRow &row) {
            ++count;
            escaped += tableLine(row);
            return true;
        };
        break;
    }
    // Standard output is flushed first, so the rows already written come before the error when
    // both streams go to the same place.
    if (!store.forEach(filter, write)) {
        std::fflush(stdout);
        std::fprintf(stderr, "Records database error (%s): %s\n", store.displayLocation().c_str(), store.error().c_str());
        return 1;
    }
    if (options.format == RecordsFormat::Json)
        writeOut(count == 0 ? "]\n" : "\n]\n");
    else if (options.format == RecordsFormat::Table)
        std::printf("%zu record%s.\n", count, count == 1 ? "" : "s");
    // One note for the whole list, after the rows, telling how the odd values were shown in this
    // format.
    if (escaped > 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "%zu stored value%s held control characters or bytes that are not UTF-8: shown %s.\n",
                     escaped, escaped == 1 ? "" : "s",
                     options.format == RecordsFormat::Json || options.format == RecordsFormat::JsonLines
                         ? "escaped, invalid bytes replaced by U+FFFD"
                         : "escaped as \\xHH");
    }
    return 0;
}

int importLog(RecordsStore &store, const CliOptions &options)
{
    std::string text;
    // ReadWholeFile gives an empty string on success, or else the reason, and reads at most
    // LOG_FILE_LIMIT.
    if (const std::string why = ReadWholeFile(options.importFile, LOG_FILE_LIMIT, text); !why.empty()) {
        std::printf("The log file %s %s.\n", options.importFile.c_str(), why.c_str());
        return 1;
    }
    LogImport parsed = ParseProvisioningLog(text);
    // Skipped lines are reported but do not stop the import; they only make the result 1 at the
    // end.
    for (const SkippedLine &skipped : parsed.skipped)
        std::printf("Line %zu skipped: %s\n", skipped.line, skipped.reason.c_str());
    int added = 0;
    for (const EventRow &row : parsed.rows) {
        bool isNew = false;
        // The first database error stops the import, and rows imported before it stay in the
        // store. A row already held sets isNew to false and is counted as known.
        if (!store.importEvent(row, &isNew)) {
            std::printf("Records database error (%s): %s\n", store.displayLocation().c_str(), store.error().c_str());
            return 1;
        }
        added += isNew ? 1 : 0;
    }
    // For example, 10 parsed rows with 7 new gives "Imported 7 of 10 records (3 known already)."
    std::printf("Imported %d of %zu records (%zu known already).\n", added, parsed.rows.size(),
                parsed.rows.size() - static_cast<std::size_t>(added));
    if (parsed.skipped.empty())
        return 0;
    std::printf("%zu line%s skipped.\n", parsed.skipped.size(), parsed.skipped.size() == 1 ? "" : "s");
    return 1;
}

// A YPIF provisioning whose key the detector may hold: the command went out.
bool mayHoldYpifKey(const EventRow &row)
{
    // The record must name the ypif scheme, carry a join key, and be in one of the three states in
    // which the command may have gone out.
    return row.scheme == "ypif" && !row.joinKey.empty() &&
           (row.state == RecordState::PROVISIONED || row.state == RecordState::UNCONFIRMED ||
            row.state == RecordState::SENDING);
}

int exportYpif(RecordsStore &store, const CliOptions &options, const std::string &ypifFolder)
{
    std::optional<EventRow> last;
    // Only the MAC filters here. Each matching row replaces `last`, so the row kept is the last
    // one the store yields.
    bool listed = store.forEach(RecordFilter{options.mac, "", std::nullopt, "", ""}, [&](const EventRow &row) {
        if (mayHoldYpifKey(row))
            last = row;
        return true;
    });
    if (!listed) {
        std::printf("Records database error (%s): %s\n", store.displayLocation().c_str(), store.error().c_str());
        return 1;
    }
    if (!last) {
        std::printf("No YPIF provisioning of %s in the records.\n", ShownText(options.mac).c_str());
        return 1;
    }
    const EventRow &row = *last;
    // The file name is built from stored text, so it is checked before any folder or file is
    // touched.
    std::string name = row.mac + "-" + row.tag + ".ypif";
    // A stored value another program wrote could name a file no one can type or see: such a name is refused.
    bool oddText = false;
    const std::string shownName = ShownText(name, &oddText);
    // Refused when showing the name changes it, when it would not fit a path buffer, or when
    // IsPlainYPIFFileName rejects it.
    if (oddText || name.size() >= PATH_SIZE || !IsPlainYPIFFileName(name.c_str())) {
        std::printf("%s is no plain file name.\n", shownName.c_str());
        return 1;
    }
    // Where a run puts its files, unless told otherwise: the export works in the current directory.
    std::string folder = options.dir ? *options.dir : ypifFolder;
    // This changes the whole process's current directory. An empty folder leaves the current
    // directory as it is.
    if (!folder.empty() && !QDir::setCurrent(QString::fromStdString(folder))) {
        std::printf("Can not use the folder %s\n", folder.c_str());
        return 1;
    }
    // Checked before export. ExportYPIFFile also reports RENAME_TARGET_EXISTS if such a file is
    // there when its rename happens.
    if (QFileInfo::exists(QString::fromStdString(name))) {
        std::printf("%s exists already; it is left as it is.\n", shownName.c_str());
        return 1;
    }
    YPIFExportValues values;
    values.networkId = row.networkId;
    // These point into `row`, which lives in `last` until the function returns, so `values` must
    // not be kept past it.
    values.macAddress = row.mac.c_str();
    values.deviceTag = row.tag.c_str();
    values.joinKey = row.joinKey.c_str();
    // The time the run's export wrote, so the file is the run's; a record without one (an imported log)
    // takes the record's own time.
    long long time = row.ypifTime != 0
                         ? row.ypifTime
                         : QDateTime::fromString(QString::fromStdString(row.time), Qt::ISODateWithMs).toSecsSinceEpoch();
    // A negative time is written as 0.
    values.time = static_cast<unsigned long>(time < 0 ? 0 : time);
    // The three stored texts plus 64 must stay under YPIF_RECORD_SIZE; this is checked before the
    // record buffer is filled.
    if (row.mac.size() + row.tag.size() + row.joinKey.size() + 64 >= YPIF_RECORD_SIZE) {
        std::printf("The stored record of %s does not fit a YPIF record.\n", ShownText(options.mac).c_str());
        return 1;
    }
    char record[YPIF_RECORD_SIZE];
    char fileName[PATH_SIZE] = "";
    char tempName[YPIF_TEMP_NAME_SIZE] = "";
    int status = ExportYPIFFile(values, record, fileName, tempName);
    // The key is in the records: a file that did not get its name is not kept beside it.
    if (tempName[0] != '\0')
        CVI_DeleteFile(tempName);
    if (status == RENAME_TARGET_EXISTS) {
        std::printf("%s exists already; it is left as it is.\n", shownName.c_str());
        return 1;
    }
    if (status != 0) {
        // The library's status is printed, followed by its explanation where YPIFLibraryTrouble
        // has one.
        std::printf("YPIF-file creation error! error = %d\n", status);
        if (const std::string trouble = YPIFLibraryTrouble(status); !trouble.empty())
            std::printf("%s.\n", trouble.c_str());
        return 1;
    }
    // The absolute path is printed through ShownText, so odd characters are shown escaped.
    std::printf("YPIF file: %s\n",
                ShownText(QFileInfo(QString::fromStdString(fileName)).absoluteFilePath().toStdString()).c_str());
    return 0;
}

}  // namespace

int RunRecords(const CliOptions &options, const std::string &location, const std::string &ypifFolder)
{
    RecordsStore store(location);
    // A store that cannot be opened fails every action before any output is written.
    if (!store.open()) {
        std::printf("Records database error (%s): %s\n", store.displayLocation().c_str(), store.error().c_str());
        return 1;
    }
    // Listing is the case left over: it breaks out of the switch and is the action run after it.
    switch (options.recordsAction) {
    case RecordsAction::ImportLog:
        return importLog(store, options);
    case RecordsAction::ExportYpif:
        return exportYpif(store, options, ypifFolder);
    case RecordsAction::List:
        break;
    }
    return listRecords(store, options);
}
