/*
 * Keeps this station's records of the session for a table that shows the newest first, and reads
 * them back from the records store. The model stores records oldest first and reverses every row
 * index, so an appended record lands at row 0 and the key that append returns stays valid as later
 * records arrive. Running counts of provisioned, unconfirmed and failed records follow every
 * append, reset and update. The view sizes its columns from sample text, never from the rows.
 * SessionStore limits every query to the session's start and keeps only rows of this host and the
 * given ports.
 */
#include "station/window/session_records.h"

#include "line/csv.h"
#include "records/records_store.h"
#include "station/window/column_fit.h"

#include <QDateTime>
#include <QHeaderView>
#include <QScrollBar>
#include <QSysInfo>
#include <algorithm>
#include <numeric>

namespace {

const char *const HEADERS[] = {"Time", "Port", "Tag", "Serial number", "MAC", "Network ID", "State", "Failure reason"};
const char *const CSV_HEADER = "time,port,tag,serial,mac,network_id,state,failure_reason\r\n";

// The columns follow the order of HEADERS and CSV_HEADER; a column outside the enum gives an empty
// cell.
QString Cell(const SessionRecord &record, int column)
{
    switch (column) {
    case SessionRecordsModel::Time: return record.time;
    case SessionRecordsModel::Port: return record.port;
    case SessionRecordsModel::Tag: return record.tag;
    case SessionRecordsModel::Serial: return record.serial;
    case SessionRecordsModel::Mac: return record.mac;
    case SessionRecordsModel::NetworkId: return record.networkId;
    case SessionRecordsModel::State: return record.state;
    case SessionRecordsModel::Reason: return record.reason;
    default: return QString();
    }
}

}  // namespace

SessionRecordsModel::SessionRecordsModel(QObject *parent) : QAbstractTableModel(parent) {}

int SessionRecordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int SessionRecordsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SessionRecordsModel::data(const QModelIndex &index, int role) const
{
    // A cell too narrow for its text elides it: the tooltip holds the whole.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || index.row() >= rowCount())
        return QVariant();
    return Cell(recordAt(index.row()), index.column());
}

QVariant SessionRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    return QString(HEADERS[section]);
}

// Rows are shown newest first, so the record pushed to the back appears at row 0. The returned key
// is its index in storage, which later appends do not move; update takes it back.
int SessionRecordsModel::append(const SessionRecord &record)
{
    beginInsertRows(QModelIndex(), 0, 0);
    records_.push_back(record);
    tally(record, 1);
    endInsertRows();
    return static_cast<int>(records_.size()) - 1;
}

// Counts are zeroed and rebuilt from the new records, so none from the old set remain.
void SessionRecordsModel::reset(std::vector<SessionRecord> records)
{
    beginResetModel();
    records_ = std::move(records);
    provisioned_ = unconfirmed_ = failed_ = 0;
    for (const SessionRecord &record : records_)
        tally(record, 1);
    endResetModel();
}

// The old record's count is taken back before the new one is counted, so a record that changes
// from "failed" to "provisioned" moves one from failed_ to provisioned_. The key is turned into a
// display row: with 5 records, key 4 is row 0 and key 0 is row 4.
void SessionRecordsModel::update(int key, const SessionRecord &record)
{
    if (key < 0 || key >= rowCount())
        return;
    tally(records_[key], -1);
    records_[key] = record;
    tally(record, 1);
    int row = rowCount() - 1 - key;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// Row 0 is the last record stored: with 3 records, row 0 reads records_[2].
const SessionRecord &SessionRecordsModel::recordAt(int row) const
{
    return records_[records_.size() - 1 - static_cast<std::size_t>(row)];
}

int SessionRecordsModel::count(const QString &state) const
{
    if (state == "provisioned")
        return provisioned_;
    if (state == "unconfirmed")
        return unconfirmed_;
    if (state == "failed")
        return failed_;
    return 0;
}

// Only the three states of the records' vocabulary are counted; a record with any other state
// changes no count, and count() gives 0 for any other state.
void SessionRecordsModel::tally(const SessionRecord &record, int step)
{
    if (record.state == "provisioned")
        provisioned_ += step;
    else if (record.state == "unconfirmed")
        unconfirmed_ += step;
    else if (record.state == "failed")
        failed_ += step;
}

// Rows are written newest first, the order of the table, each field passed through CsvField and
// each line ended with CRLF.
QString SessionRecordsModel::toCsv() const
{
    QString csv = CSV_HEADER;
    for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
        QStringList fields;
        for (int column = 0; column < ColumnCount; ++column)
            fields << QString::fromStdString(CsvField(Cell(*record, column).toStdString()));
        csv += fields.join(',') + "\r\n";
    }
    return csv;
}

SessionRecordsView::SessionRecordsView(QWidget *parent) : QTableView(parent)
{
    setObjectName("records");
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    verticalHeader()->setVisible(false);
    // Fixed heights and stretched widths: nothing is measured row by row, so 30 000 rows cost what 30 do.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    // The columns are fitted to the viewport's width (see updateGeometries): nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Each width is the wider of the column's sample and its header, plus 12 pixels of padding. The
// reason's sample is empty, so that column starts from its header's width.
std::vector<int> SessionRecordsView::wantedWidths() const
{
    // Widths from a typical cell of each column, never measured row by row.
    static const char *const TYPICAL[] = {"2026-12-17 05:12:03", "COM31", "VT-ABCDEFGH", "WGD23110042",
                                          "0013A20041B7C9E5",    "65535", "unconfirmed", ""};
    std::vector<int> wanted;
    wanted.reserve(SessionRecordsModel::ColumnCount);
    for (int column = 0; column < SessionRecordsModel::ColumnCount; ++column)
        wanted.push_back(std::max(fontMetrics().horizontalAdvance(TYPICAL[column]),
                                  fontMetrics().horizontalAdvance(HEADERS[column])) + 12);
    return wanted;
}

int SessionRecordsView::reasonMinimum() const
{
    return fontMetrics().horizontalAdvance(QString(16, 'x'));
}

int SessionRecordsView::columnFloor() const
{
    return fontMetrics().horizontalAdvance("MMM");
}

// The reason column is raised to at least 16 'x' characters; the frame on both sides and a
// vertical scroll bar are added to the columns' sum.
QSize SessionRecordsView::sizeHint() const
{
    std::vector<int> wanted = wantedWidths();
    wanted.back() = std::max(wanted.back(), reasonMinimum());
    int columns = std::accumulate(wanted.begin(), wanted.end(), 0);
    return QSize(columns + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(), QTableView::sizeHint().height());
}

QSize SessionRecordsView::minimumSizeHint() const
{
    int columns = MinimumColumnsWidth(wantedWidths(), SessionRecordsModel::State, reasonMinimum(), columnFloor());
    return QSize(columns + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(),
                 QTableView::minimumSizeHint().height());
}

void SessionRecordsView::updateGeometries()
{
    // The base class runs first, so the viewport's width used for the fit is the one after its
    // update.
    QTableView::updateGeometries();
    if (fitting_)
        return;  // the sections' new widths bring this back
    fitting_ = true;
    // State whole and a readable start of the reason on any screen; the rest elide, whole in their tooltips.
    ApplyColumnWidths(horizontalHeader(), wantedWidths(), viewport()->width(), SessionRecordsModel::State,
                      reasonMinimum(), columnFloor());
    fitting_ = false;
}

SessionStore::SessionStore(std::string location, std::string sinceUtc)
    : store_(std::make_unique<RecordsStore>(std::move(location))), since_(std::move(sinceUtc)),
      // A plant's server holds every station's rows: this session's are this host's.
      host_(QSysInfo::machineHostName().toStdString())
{
}

SessionStore::~SessionStore() = default;

// Any filter is narrowed to this session's start; on failure the store's message becomes the
// error.
bool SessionStore::listSince(RecordFilter filter, std::vector<EventRow> &rows, std::string &error)
{
    filter.since = since_;
    if (store_->list(filter, rows))
        return true;
    error = store_->error();
    return false;
}

// Each call rereads the session from the store and replaces the records; the reason column is left
// empty for the rows read.
bool SessionStore::readSession(const QStringList &ports, std::vector<SessionRecord> &records, std::string &error)
{
    ++sessionReads_;
    std::vector<EventRow> rows;
    if (!listSince(RecordFilter{}, rows, error))
        return false;
    records.clear();
    for (const EventRow &row : rows) {
        // Only the port's first word is kept: "COM31 x" gives "COM31", which is then looked up
        // among the ports.
        QString port = QString::fromStdString(row.port).section(' ', 0, 0);
        if (row.station != host_ || !ports.contains(port) || row.state == "reset")
            continue;
        records.push_back({LocalTimeOf(row.time), port, QString::fromStdString(row.tag),
                           QString::fromStdString(row.serial), QString::fromStdString(row.mac),
                           QString::number(row.networkId), QString::fromStdString(row.state), QString()});
    }
    return true;
}

// Finds this host's latest row for one MAC in this session. Returns false with error untouched
// when the store answered but held no such row, and false with the store's message when it failed.
bool SessionStore::readDetector(const std::string &mac, EventRow &row, std::string &error)
{
    ++detectorReads_;
    RecordFilter filter;
    filter.mac = mac;
    std::vector<EventRow> rows;
    if (!listSince(filter, rows, error))
        return false;
    // Walks from the end of the list, so the row taken is the last one listed that belongs to this
    // host and is not a reset.
    for (auto candidate = rows.rbegin(); candidate != rows.rend(); ++candidate)
        if (candidate->station == host_ && candidate->state != "reset") {
            row = *candidate;
            return true;
        }
    return false;
}

// A time the ISO parser cannot read, with or without milliseconds, is shown as the store gave it
// rather than as an empty cell.
QString LocalTimeOf(const std::string &utc)
{
    QDateTime time = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") : QString::fromStdString(utc);
}

