// This session's records as the station shows them: newest first, and written out as CSV on request.
#pragma once

#include <QString>
#include <QTableWidget>

struct SessionRecord {
    QString time;  // "2026-12-17 05:12:03"
    QString port;
    QString tag;
    QString mac;
    QString state;  // "provisioned", "unconfirmed", "failed"
};

class SessionRecordsTable : public QTableWidget {
    Q_OBJECT
public:
    explicit SessionRecordsTable(QWidget *parent = nullptr);

    void addRecord(const SessionRecord &record);
    SessionRecord recordAt(int row) const;
    // The rows as shown, newest first, with a header line.
    QString toCsv() const;
};

// One CSV field: quoted when it holds a comma, quote or line end; a leading =, +, -, @ or tab is
// neutralised so a spreadsheet never runs a cell as a formula.
QString CsvField(const QString &text);
