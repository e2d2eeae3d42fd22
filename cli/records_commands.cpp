#include "cli/records_commands.h"

#include "line/csv.h"
#include "provisioning/ypif_export.h"
#include "provisioning/ypif_library.h"
#include "records/log_import.h"
#include "records/records_store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

const char CSV_HEADER[] =
    "time,station,port,operator,serial,hw_version,sw_version,mac,scheme,network_id,tag,join_key,state,ypif_file";

std::vector<std::string> csvFields(const EventRow &row)
{
    return {row.time, row.station,  row.port, row.operatorName, row.serial,  row.hwVersion,
            row.swVersion, row.mac, row.scheme, std::to_string(row.networkId), row.tag, row.joinKey,
            row.state, row.ypifFile};
}

void printCsv(const std::vector<EventRow> &rows)
{
    std::printf("%s\n", CSV_HEADER);
    for (const EventRow &row : rows)
        std::printf("%s\n", CsvLine(csvFields(row)).c_str());
}

void printJson(const std::vector<EventRow> &rows)
{
    QJsonArray list;
    for (const EventRow &row : rows) {
        QJsonObject object;
        auto put = [&](const char *name, const std::string &value) {
            object.insert(QLatin1String(name), QString::fromStdString(value));
        };
        object.insert(QStringLiteral("id"), static_cast<qint64>(row.id));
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
        object.insert(QStringLiteral("network_id"), row.networkId);
        put("tag", row.tag);
        put("join_key", row.joinKey);
        put("state", row.state);
        put("state_time", row.stateTime);
        put("ypif_file", row.ypifFile);
        object.insert(QStringLiteral("tag_reused"), row.tagReused);
        list.append(object);
    }
    std::printf("%s", QJsonDocument(list).toJson(QJsonDocument::Indented).constData());
}

void printTable(const std::vector<EventRow> &rows)
{
    std::printf("%-24s %-16s %-8s %-14s %-11s %-32s %-12s %s\n", "TIME", "MAC", "NETWORK", "TAG", "STATE", "JOIN KEY",
                "SERIAL", "STATION");
    for (const EventRow &row : rows)
        std::printf("%-24s %-16s %-8d %-14s %-11s %-32s %-12s %s\n", row.time.c_str(), row.mac.c_str(), row.networkId,
                    row.tag.c_str(), row.state.c_str(), row.joinKey.c_str(), row.serial.c_str(), row.station.c_str());
    std::printf("%zu record%s.\n", rows.size(), rows.size() == 1 ? "" : "s");
}

int listRecords(RecordsStore &store, const CliOptions &options)
{
    RecordFilter filter{options.mac, options.tag, options.networkId, options.since, options.state};
    std::vector<EventRow> rows;
    if (!store.list(filter, rows)) {
        std::fprintf(stderr, "Records database error (%s): %s\n", store.displayLocation().c_str(), store.error().c_str());
        return 1;
    }
    if (options.format == RecordsFormat::Csv)
        printCsv(rows);
    else if (options.format == RecordsFormat::Json)
        printJson(rows);
    else
        printTable(rows);
    return 0;
}

int importLog(RecordsStore &store, const CliOptions &options)
{
    std::ifstream file(options.importFile, std::ios::binary);
    if (!file.is_open()) {
        std::printf("The log file %s can not be read.\n", options.importFile.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LogImport parsed = ParseProvisioningLog(text);
    int added = 0;
    for (const EventRow &row : parsed.rows) {
        bool isNew = false;
        if (!store.importEvent(row, &isNew)) {
            std::printf("Records database error (%s): %s\n", store.displayLocation().c_str(), store.error().c_str());
            return 1;
        }
        added += isNew ? 1 : 0;
    }
    for (const std::string &line : parsed.skipped)
        std::printf("Not a record: %s\n", line.c_str());
    std::printf("Imported %d of %zu records (%zu known already).\n", added, parsed.rows.size(),
                parsed.rows.size() - static_cast<std::size_t>(added));
    return 0;
}

// The detector's last YPIF provisioning whose key it may hold.
const EventRow *lastYpifRow(const std::vector<EventRow> &rows)
{
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->scheme == "ypif" && !row->joinKey.empty() && row->state != "reset")
            return &*row;
    return nullptr;
}

int exportYpif(RecordsStore &store, const CliOptions &options)
{
    std::vector<EventRow> rows;
    if (!store.list(RecordFilter{options.mac, "", std::nullopt, "", ""}, rows)) {
        std::printf("Records database error (%s): %s\n", store.displayLocation().c_str(), store.error().c_str());
        return 1;
    }
    const EventRow *row = lastYpifRow(rows);
    if (!row) {
        std::printf("No YPIF provisioning of %s in the records.\n", options.mac.c_str());
        return 1;
    }
    std::string name = row->mac + "-" + row->tag + ".ypif";
    if (!IsPlainYPIFFileName(name.c_str())) {
        std::printf("%s is no plain file name.\n", name.c_str());
        return 1;
    }
    // The library writes into the current directory.
    if (options.dir && !QDir::setCurrent(QString::fromStdString(*options.dir))) {
        std::printf("Can not use the folder %s\n", options.dir->c_str());
        return 1;
    }
    if (QFileInfo::exists(QString::fromStdString(name))) {
        std::printf("%s exists already; it is left as it is.\n", name.c_str());
        return 1;
    }
    long long seconds = QDateTime::fromString(QString::fromStdString(row->time), Qt::ISODateWithMs).toSecsSinceEpoch();
    char record[256];
    int length = std::snprintf(record, sizeof record, "%04x,%s,%s,%s,%lld,DefaultUser\r\n", row->networkId,
                               row->mac.c_str(), row->tag.c_str(), row->joinKey.c_str(), seconds);
    if (length < 0 || length >= static_cast<int>(sizeof record)) {
        std::printf("The stored record of %s does not fit a YPIF record.\n", options.mac.c_str());
        return 1;
    }
    unsigned char parameterBlock[YPIF_PARAM_BLOCK_SIZE] = {0x59, 0x30, 0x59, 0x30, 0x01, 0x02,
                                                           0x04, 0x00, 0x01, 0x01, 0x00, 0x00};
    unsigned char outArea[YPIF_OUT_AREA_SIZE] = {};
    int status = 0;
    MakeYPIFFileFn makeYPIFFile = LoadYPIFLibrary(&status);
    if (makeYPIFFile) {
        std::u16string wide = QString::fromStdString(name).toStdU16String();
        status = makeYPIFFile(wide.c_str(), record, length, parameterBlock, outArea);
    }
    if (status != 0) {
        std::printf("YPIF-file creation error! error = %d\n", status);
        return 1;
    }
    std::printf("YPIF file: %s\n", QFileInfo(QString::fromStdString(name)).absoluteFilePath().toStdString().c_str());
    return 0;
}

}  // namespace

int RunRecords(const CliOptions &options, const std::string &location)
{
    RecordsStore store(location);
    if (!store.open()) {
        std::printf("Records database error (%s): %s\n", store.displayLocation().c_str(), store.error().c_str());
        return 1;
    }
    switch (options.recordsAction) {
    case RecordsAction::ImportLog:
        return importLog(store, options);
    case RecordsAction::ExportYpif:
        return exportYpif(store, options);
    case RecordsAction::List:
        break;
    }
    return listRecords(store, options);
}
