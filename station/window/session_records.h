// This session's records as the station shows them: newest first, and written out as CSV on request.
#pragma once

#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <vector>

class RecordsStore;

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
    // Replaces the rows; `records` are newest first.
    void showRecords(const std::vector<SessionRecord> &records);
    SessionRecord recordAt(int row) const;
    // The rows as shown, newest first, with a header line.
    QString toCsv() const;
};

// This station's records in the store since `sinceUtc` (ISO 8601) on `ports`, newest first, in local time.
// False with the store's error when it can not be read.
bool ReadSessionRecords(RecordsStore &store, const std::string &sinceUtc, const QStringList &ports,
                        std::vector<SessionRecord> &records, std::string &error);

// One CSV field: quoted when it holds a comma, quote or line end; a leading =, +, -, @ or tab is
// neutralised so a spreadsheet never runs a cell as a formula.
QString CsvField(const QString &text);
