#include "station/window/session_records.h"

#include <QHeaderView>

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
