#include "station/window/session_records.h"

#include "records/records_store.h"

#include <QDateTime>
#include <QHeaderView>
#include <QSysInfo>
#include <algorithm>

namespace {
const QStringList HEADERS = {"Time", "Port", "Tag", "MAC", "State"};
}

SessionRecordsTable::SessionRecordsTable(QWidget *parent) : QTableWidget(0, HEADERS.size(), parent)
{
    setObjectName("records");
    setHorizontalHeaderLabels(HEADERS);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setStretchLastSection(true);
}

void SessionRecordsTable::addRecord(const SessionRecord &record)
{
    insertRow(0);
    const QString cells[] = {record.time, record.port, record.tag, record.mac, record.state};
    for (int column = 0; column < HEADERS.size(); ++column)
        setItem(0, column, new QTableWidgetItem(cells[column]));
    resizeColumnsToContents();
}

void SessionRecordsTable::showRecords(const std::vector<SessionRecord> &records)
{
    setRowCount(0);
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        addRecord(*record);
}

SessionRecord SessionRecordsTable::recordAt(int row) const
{
    auto cell = [&](int column) { return item(row, column) ? item(row, column)->text() : QString(); };
    return {cell(0), cell(1), cell(2), cell(3), cell(4)};
}

QString SessionRecordsTable::toCsv() const
{
    QString csv = "time,port,tag,mac,state\r\n";
    for (int row = 0; row < rowCount(); ++row) {
        SessionRecord record = recordAt(row);
        csv += QStringList{CsvField(record.time), CsvField(record.port), CsvField(record.tag), CsvField(record.mac),
                           CsvField(record.state)}
                   .join(',') +
               "\r\n";
    }
    return csv;
}

QString CsvField(const QString &text)
{
    QString field = text;
    if (!field.isEmpty() && QString("=+-@\t\r").contains(field.front()))
        field.prepend('\'');
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r'))
        field = '"' + field.replace("\"", "\"\"") + '"';
    return field;
}

bool ReadSessionRecords(RecordsStore &store, const std::string &sinceUtc, const QStringList &ports,
                        std::vector<SessionRecord> &records, std::string &error)
{
    if (!store.isOpen() && !store.open()) {
        error = store.error();
        return false;
    }
    RecordFilter filter;
    filter.since = sinceUtc;
    std::vector<EventRow> rows;
    if (!store.list(filter, rows)) {
        error = store.error();
        return false;
    }
    // A plant's server holds every station's rows: this session's are this host's, on its ports.
    const std::string host = QSysInfo::machineHostName().toStdString();
    records.clear();
    for (const EventRow &row : rows) {
        QString port = QString::fromStdString(row.port).section(' ', 0, 0);
        if (row.station != host || !ports.contains(port) || row.time < sinceUtc)
            continue;
        QDateTime time = QDateTime::fromString(QString::fromStdString(row.time), Qt::ISODateWithMs);
        records.push_back({time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss"), port, QString::fromStdString(row.tag),
                           QString::fromStdString(row.mac), QString::fromStdString(row.state)});
    }
    std::reverse(records.begin(), records.end());  // the store lists them in the order written
    return true;
}
