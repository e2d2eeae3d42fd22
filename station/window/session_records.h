// This session's records as the station shows them: a table model that grows by one row per finished
// detector, newest first, written out as CSV on request; and the station's reads of the records store.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

class RecordsStore;
struct EventRow;
struct RecordFilter;

// One detector's outcome. `state` is one word of the records' vocabulary: provisioned, unconfirmed, failed.
struct SessionRecord {
    QString time;  // local time, "2026-12-17 05:12:03"
    QString port;
    QString tag;
    QString serial;
    QString mac;
    QString networkId;  // decimal, as the records list it
    QString state;
    QString reason;     // why it failed or is unconfirmed; a warning about its record
};

// The session's rows, oldest kept first and shown newest first; appending costs the same at any length.
class SessionRecordsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Port, Tag, Serial, Mac, NetworkId, State, Reason, ColumnCount };

    explicit SessionRecordsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Adds the newest row on top; returns its key for update().
    int append(const SessionRecord &record);
    // Replaces every row with `records` (oldest first).
    void reset(std::vector<SessionRecord> records);
    // Changes the row appended under `key`.
    void update(int key, const SessionRecord &record);
    // The row shown at `row` (0 is the newest).
    const SessionRecord &recordAt(int row) const;

    // How many rows hold each state, kept as the rows come and go.
    int count(const QString &state) const;

    // The rows as shown, newest first, with a header line.
    QString toCsv() const;

private:
    void tally(const SessionRecord &record, int step);

    std::vector<SessionRecord> records_;  // oldest first
    int provisioned_ = 0;
    int unconfirmed_ = 0;
    int failed_ = 0;
};

// The table: columns share its width in proportion to what they hold, rows of one height, so a whole
// shift scrolls as fast as a few rows.
class SessionRecordsView : public QTableView {
    Q_OBJECT
public:
    explicit SessionRecordsView(QWidget *parent = nullptr);

    // Narrow enough for a small screen, wide enough for State whole and the start of the reason.
    QSize minimumSizeHint() const override;
    // As wide as every column whole: beside the other table, each gets its share of what both want.
    QSize sizeHint() const override;

protected:
    // Whenever the viewport's width may have changed (a resize, a scroll bar shown or hidden).
    void updateGeometries() override;

private:
    std::vector<int> wantedWidths() const;
    int reasonMinimum() const;
    int columnFloor() const;

    bool fitting_ = false;
};

// The station's reads of the records store, counted: the whole session once, then one detector at a time.
class SessionStore {
public:
    SessionStore(std::string location, std::string sinceUtc);
    ~SessionStore();

    // This host's rows since the session began on `ports`, oldest first, in local time.
    bool readSession(const QStringList &ports, std::vector<SessionRecord> &records, std::string &error);
    // The newest row the store holds for the detector `mac` in this session; false when it holds none.
    bool readDetector(const std::string &mac, EventRow &row, std::string &error);

    int sessionReads() const { return sessionReads_; }
    int detectorReads() const { return detectorReads_; }
    const std::string &since() const { return since_; }
    RecordsStore &store() { return *store_; }

private:
    // The store's rows matching `filter` since the session began.
    bool listSince(RecordFilter filter, std::vector<EventRow> &rows, std::string &error);

    std::unique_ptr<RecordsStore> store_;
    std::string since_;
    std::string host_;
    int sessionReads_ = 0;
    int detectorReads_ = 0;
};

// The local time of a record's UTC time (ISO 8601), as the table shows it.
QString LocalTimeOf(const std::string &utc);
