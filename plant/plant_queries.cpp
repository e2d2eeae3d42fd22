/*
 * Checks an API request's parameters into a query, turns the query into one SQL statement, and
 * writes the matching rows as JSON or CSV while the database yields them. Times are normalized by
 * StoreTime to UTC with milliseconds and Z, so plain string comparison in SQL and in C++ orders
 * them by time. The records listing pages either by limit and offset or by a cursor that carries
 * the last row's time and id. The summary and stations answers are built whole in a string, from
 * grouped counts and from the live port table.
 */
#include "plant/plant_queries.h"

#include "line/csv.h"
#include "line/json_text.h"
#include "line/shown_text.h"
#include "records/record_states.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include <charconv>
#include <set>

namespace {

// Longest value any parameter may take; checkNames's message states the same 128.
constexpr std::size_t VALUE_LIMIT = 128;
constexpr long long LIMIT_MAX = 100000;
constexpr long long OFFSET_MAX = 1000000000;
constexpr std::size_t CHUNK = std::size_t{64} * 1024;

// A row in the list's order of columns, with blanks selected in place of the join key, the YPIF file, the
// imported log text and the export's time: those are never read, let alone answered.
constexpr const char *RECORD_COLUMNS = "id, time, station, port, operator, tool_version, serial, hw_version, "
                                       "sw_version, mac, scheme, network_id, tag, '' AS join_key, '' AS ypif_file, "
                                       "state, state_time, tag_reused, '' AS import_key, 0 AS ypif_time";
// Every field a reader may see, in this order.
constexpr const char *RECORD_NAMES[] = {"id",  "time",   "station",    "port",       "operator", "tool_version",
                                        "serial", "hw_version", "sw_version", "mac", "scheme",   "network_id",
                                        "tag", "state",  "state_time", "tag_reused"};
// Must equal the number of entries in RECORD_NAMES, since the CSV header loop counts up to it.
constexpr int RECORD_COLUMN_COUNT = 16;

// The whole text must be a decimal number within [low, high]; from_chars takes no leading '+' or
// space, so "+5" and " 5" fail, as does "5x", because end must reach the text's end.
bool number(const std::string &text, long long low, long long high, long long &value)
{
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return problem == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Bytes 0x80 and above pass, so UTF-8 text is accepted; only control characters and DEL are
// refused.
bool printable(const std::string &text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

// One rule for every parameter: a known name, a short printable value, given once.
bool checkNames(const Parameters &parameters, const std::set<std::string> &known, std::string &reason)
{
    for (const auto &[name, value] : parameters) {
        if (!known.count(name))
            return reason = "unknown parameter \"" + name.substr(0, 32) + "\"", false;
        // A multimap keeps every repeat, so a count above one finds a name given twice; the first
        // unknown or repeated name met in sorted order gives the reason.
        if (parameters.count(name) > 1)
            return reason = "parameter " + name + " is given more than once", false;
        if (value.size() > VALUE_LIMIT || !printable(value))
            return reason = "parameter " + name + " takes at most 128 printable characters", false;
    }
    return true;
}

// An absent parameter and an empty one both read as empty, and the callers treat either as not
// given.
std::string value(const Parameters &parameters, const char *name)
{
    auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// An absent or empty parameter leaves `out` untouched and succeeds; a present one must convert
// through StoreTime, else the reason names the parameter.
bool timeParameter(const Parameters &parameters, const char *name, std::string &out, std::string &reason)
{
    std::string text = value(parameters, name);
    if (text.empty())
        return true;
    out = StoreTime(text);
    return !out.empty() || (reason = std::string(name) + " takes a time YYYY-MM-DD[THH:MM[:SS]][Z]", false);
}

// The cursor is base64url of "time|id", without padding; for a last row with id 42 it encodes the
// row's time, a bar, then "42".
std::string cursorFor(const std::string &time, long long id)
{
    QByteArray text = QByteArray::fromStdString(time + "|" + std::to_string(id));
    return text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// A cursor is accepted only if it decodes strictly, its part before the first bar is a valid time
// and the rest is a number from 1 to 2^62; afterTime and afterId then make the query start after
// that row.
bool readCursor(const std::string &cursor, RecordsQuery &query)
{
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(cursor),
                                                  QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    std::string text = decoded.decoded.toStdString();
    std::size_t bar = text.find('|');
    if (bar == std::string::npos || StoreTime(text.substr(0, bar)).empty())
        return false;
    query.afterTime = text.substr(0, bar);
    return number(text.substr(bar + 1), 1, (1LL << 62), query.afterId);
}

// Every value goes in as a bound parameter, never into the SQL text; `where` appends the condition
// and its value together, so placeholders and values stay in the same order.
ListStatement recordsStatement(const RecordsQuery &query)
{
    ListStatement statement;
    statement.sql = QStringLiteral("SELECT %1 FROM events WHERE 1 = 1").arg(QLatin1String(RECORD_COLUMNS));
    auto where = [&](const char *condition, const std::string &text) {
        statement.sql += QLatin1String(" AND ") + QLatin1String(condition);
        statement.values << QString::fromStdString(text);
    };
    if (!query.since.empty())
        where("time >= ?", query.since);
    if (!query.until.empty())
        where("time < ?", query.until);
    // Each pair holds a pointer to the query's field, so an empty field adds no condition.
    for (auto [column, text] : {std::pair{"state = ?", &query.state}, {"station = ?", &query.station},
                                {"port = ?", &query.port}, {"tag = ?", &query.tag}, {"serial = ?", &query.serial},
                                {"mac = ?", &query.mac}})
        if (!text->empty())
            where(column, *text);
    if (!query.afterTime.empty()) {
        // Keyset paging that matches ORDER BY time, id: rows at a later time, or at the same time
        // with a larger id, come after the cursor's row, so rows sharing a time are neither
        // skipped nor repeated.
        statement.sql += QStringLiteral(" AND (time > ? OR (time = ? AND id > ?))");
        statement.values << QString::fromStdString(query.afterTime) << QString::fromStdString(query.afterTime)
                         << query.afterId;
    }
    statement.sql += QStringLiteral(" ORDER BY time, id");
    if (query.limit >= 0 || query.offset > 0) {
        // One more than asked tells whether a next page exists.
        statement.sql += QStringLiteral(" LIMIT ? OFFSET ?");
        // With limit 50 this asks for 51 rows; the 51st only sets `more` in streamRecords. When
        // only offset is given, 2^62 is the limit, so the offset applies without bounding the
        // rows.
        statement.values << (query.limit >= 0 ? query.limit + 1 : (1LL << 62)) << query.offset;
    }
    return statement;
}

// Every field a reader sees but the last (tag_reused), by name and in RECORD_NAMES' order, to `text` or `number`.
template <typename Text, typename Number>
void eachField(const EventRow &row, Text text, Number number)
{
    // The order of calls here sets the order of JSON keys and CSV columns, and must follow
    // RECORD_NAMES so the CSV header lines up.
    number("id", row.id);
    for (auto [name, field] : {std::pair{"time", &row.time}, {"station", &row.station}, {"port", &row.port},
                               {"operator", &row.operatorName}, {"tool_version", &row.toolVersion},
                               {"serial", &row.serial}, {"hw_version", &row.hwVersion}, {"sw_version", &row.swVersion},
                               {"mac", &row.mac}, {"scheme", &row.scheme}})
        text(name, *field);
    number("network_id", row.networkId);
    for (auto [name, field] : {std::pair{"tag", &row.tag}, {"state", &row.state}, {"state_time", &row.stateTime}})
        text(name, *field);
}

void jsonRecord(const EventRow &row, std::string &out)
{
    // Starting with '{' lets the first field open the object; every later field is preceded by a
    // comma.
    char comma = '{';
    auto name = [&](const char *field) {
        out += comma;
        comma = ',';
        out += '"';
        out += field;
        out += "\":";
    };
    eachField(
        row, [&](const char *field, const std::string &text) { name(field), AppendJsonString(out, text); },
        [&](const char *field, long long number) { name(field), out += std::to_string(number); });
    // tag_reused is written last, outside eachField, as a JSON boolean.
    out += row.tagReused ? ",\"tag_reused\":true}" : ",\"tag_reused\":false}";
}

// Runs the records query, handing each row to `row` and text to the sink in pieces of about 64 KB.
bool streamRecords(RecordsStore &store, const RecordsQuery &query, const Sink &sink, std::string &buffer,
                   const std::function<void(const EventRow &, std::string &)> &row, std::string *lastTime,
                   long long *lastId, bool *more)
{
    long long count = 0;
    bool clientGone = false;
    // The callback's false return ends the store's iteration early, either at the extra row past
    // the limit or once the sink reports the client gone.
    bool read = store.forEachRow(recordsStatement(query), [&](const EventRow &record) {
        // Reaching this with count at the limit means the database gave the extra row, so another
        // page exists; that row is neither written nor counted, and lastTime and lastId stay on
        // the last row written.
        if (query.limit >= 0 && count == query.limit) {
            *more = true;
            return false;
        }
        ++count;
        row(record, buffer);
        *lastTime = record.time;
        *lastId = record.id;
        // Text is handed on in pieces of at least 64 KB; whatever is left stays in `buffer` for
        // the caller to finish and send.
        if (buffer.size() >= CHUNK) {
            clientGone = !sink(buffer);
            buffer.clear();
        }
        return !clientGone;
    });
    // False either when reading failed or when the client went away part way.
    return read && !clientGone;
}

}  // namespace

// A 10-character text is a date taken at midnight UTC; a text of 16 or more with 'T' at index 10
// is read as an ISO time with optional milliseconds and zone. Anything else, or an invalid date,
// gives the empty string.
std::string StoreTime(const std::string &text)
{
    QString given = QString::fromStdString(text);
    QDateTime time;
    if (text.size() == 10)
        time = QDateTime(QDate::fromString(given, Qt::ISODate), QTime(0, 0), Qt::UTC);
    else if (text.size() >= 16 && text[10] == 'T')
        time = QDateTime::fromString(given, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // A time without a zone is UTC, as every time of the records is.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    // A time with an offset is converted, so 10:00 at +02:00 comes out as 08:00 with Z; every
    // output has the same fixed form, which is what makes string order equal time order.
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

bool ParseRecordsQuery(const Parameters &parameters, RecordsQuery &query, std::string &reason)
{
    if (!checkNames(parameters, {"since", "until", "state", "station", "port", "tag", "serial", "mac", "limit",
                                 "offset", "cursor"},
                    reason) ||
        !timeParameter(parameters, "since", query.since, reason) ||
        !timeParameter(parameters, "until", query.until, reason))
        return false;
    std::string state = value(parameters, "state");
    if (!state.empty()) {
        // FromWord maps the word given to the stored state, empty when the word is not one it
        // knows.
        query.state = std::string(RecordState::FromWord(state));
        if (query.state.empty())
            return reason = "state takes approved, sending, provisioned (or done), unconfirmed, failed or reset", false;
    }
    query.station = value(parameters, "station");
    query.port = value(parameters, "port");
    query.tag = value(parameters, "tag");
    query.serial = value(parameters, "serial");
    std::string mac = value(parameters, "mac");
    if (!mac.empty()) {
        // Whatever NormalizedMac makes of the text must be exactly 12 characters from 0-9 and A-F,
        // so lowercase output or a wrong length is refused.
        query.mac = RecordsStore::NormalizedMac(mac);
        if (query.mac.size() != 12 || query.mac.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            return reason = "mac takes 12 hexadecimal digits, separators allowed", false;
    }
    std::string limit = value(parameters, "limit");
    if (!limit.empty() && !number(limit, 1, LIMIT_MAX, query.limit))
        return reason = "limit takes a number from 1 to 100000", false;
    std::string offset = value(parameters, "offset");
    if (!offset.empty() && !number(offset, 0, OFFSET_MAX, query.offset))
        return reason = "offset takes a number from 0 to 1000000000", false;
    std::string cursor = value(parameters, "cursor");
    // Both are ways of choosing the start of a page, so only one may be given; a cursor may still
    // come with a limit.
    if (!cursor.empty() && !offset.empty())
        return reason = "cursor and offset exclude each other", false;
    if (!cursor.empty() && !readCursor(cursor, query))
        return reason = "cursor is not one this server gave", false;
    return true;
}

bool ParseSummaryQuery(const Parameters &parameters, SummaryQuery &query, std::string &reason)
{
    if (!checkNames(parameters, {"since", "until", "bucket"}, reason) ||
        !timeParameter(parameters, "since", query.since, reason) ||
        !timeParameter(parameters, "until", query.until, reason))
        return false;
    std::string bucket = value(parameters, "bucket");
    if (!bucket.empty() && bucket != "hour")
        return reason = "bucket takes hour", false;
    // A missing until becomes an hour from now and a missing since twelve hours ago, so the
    // default window covers the last twelve hours and the hour in progress.
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (query.until.empty())
        query.until = now.addSecs(3600).toString(Qt::ISODateWithMs).toStdString();
    if (query.since.empty())
        query.since = now.addSecs(-12LL * 3600).toString(Qt::ISODateWithMs).toStdString();
    // Both sides are in StoreTime's fixed form or the same UTC form, so string order is time order
    // here.
    if (query.since >= query.until)
        return reason = "since must come before until", false;
    // daysTo counts whole days between the two times, so a window slightly over 62 days is still
    // allowed.
    if (QDateTime::fromString(QString::fromStdString(query.since), Qt::ISODateWithMs)
            .daysTo(QDateTime::fromString(QString::fromStdString(query.until), Qt::ISODateWithMs)) > 62)
        return reason = "a summary covers at most 62 days", false;
    return true;
}

bool WriteRecordsJson(RecordsStore &store, const RecordsQuery &query, const Sink &sink)
{
    // The opening of the object goes into the first piece, so it goes out with the first rows or,
    // with no rows, with the end.
    std::string buffer = "{\"records\":[";
    bool first = true;
    std::string lastTime;
    long long lastId = 0;
    bool more = false;
    auto row = [&](const EventRow &record, std::string &out) {
        // Each record starts on its own line, preceded by a comma after the first.
        out += first ? "\n" : ",\n";
        first = false;
        jsonRecord(record, out);
    };
    if (!streamRecords(store, query, sink, buffer, row, &lastTime, &lastId, &more))
        return false;
    buffer += "\n],\"next_cursor\":";
    // The cursor comes from the last row written, so the next request starts right after it; with
    // no further page it is null.
    if (more)
        AppendJsonString(buffer, cursorFor(lastTime, lastId));
    else
        buffer += "null";
    buffer += "}\n";
    return sink(buffer);
}

bool WriteRecordsCsv(RecordsStore &store, const RecordsQuery &query, const Sink &sink)
{
    std::string buffer;
    // The header row comes from RECORD_NAMES, the same names and order that eachField writes.
    for (int c = 0; c < RECORD_COLUMN_COUNT; ++c)
        buffer += (c > 0 ? "," : "") + std::string(RECORD_NAMES[c]);
    buffer += '\n';
    std::string lastTime;
    long long lastId = 0;
    bool more = false;
    auto row = [](const EventRow &record, std::string &out) {
        bool first = true;
        auto comma = [&] { out += first ? "" : ","; first = false; };
        eachField(
            record, [&](const char *, const std::string &text) { comma(), AppendCsvField(out, ShownText(text)); },
            [&](const char *, long long number) { comma(), out += std::to_string(number); });
        // tag_reused closes the row as 1 or 0, after the fields eachField writes.
        out += record.tagReused ? ",1\n" : ",0\n";
    };
    // The final sink call sends whatever remains after the last 64 KB piece, including the header
    // alone when no row matches.
    return streamRecords(store, query, sink, buffer, row, &lastTime, &lastId, &more) && sink(buffer);
}

namespace {

// Per-group tallies of the three finished states, shared by the totals, each hour and each station
// and port.
struct Counts {
    long long provisioned = 0, unconfirmed = 0, failed = 0;

    void add(const std::string &state, long long n)
    {
        // Any state other than provisioned or unconfirmed counts as failed; the summary query
        // yields only the three.
        if (state == RecordState::PROVISIONED)
            provisioned += n;
        else if (state == RecordState::UNCONFIRMED)
            unconfirmed += n;
        else
            failed += n;
    }
    void json(std::string &out) const
    {
        out += "\"provisioned\":" + std::to_string(provisioned) + ",\"unconfirmed\":" + std::to_string(unconfirmed) +
               ",\"failed\":" + std::to_string(failed);
        // Yield is provisioned over all finished: 3 provisioned and 1 failed give 0.750000,
        // std::to_string's six decimals; with nothing finished it is null rather than a division
        // by zero.
        long long finished = provisioned + unconfirmed + failed;
        out += ",\"yield\":" + (finished > 0 ? std::to_string(static_cast<double>(provisioned) / static_cast<double>(finished)) : "null");
    }
};

}  // namespace

bool WriteSummaryJson(RecordsStore &store, const SummaryQuery &query, std::string &out)
{
    ListStatement statement;
    // The first 13 characters of a stored time are its date and hour, so grouping on them buckets
    // rows by UTC hour per station, port and state.
    statement.sql = QStringLiteral(
        "SELECT substr(time, 1, 13), station, port, state, COUNT(*) FROM events WHERE time >= ? AND time < ? "
        "AND state IN ('provisioned', 'unconfirmed', 'failed') GROUP BY substr(time, 1, 13), station, port, state");
    statement.values << QString::fromStdString(query.since) << QString::fromStdString(query.until);
    // std::map keeps keys sorted, so hours come out in time order and ports by station then port.
    std::map<std::string, Counts> hours;
    std::map<std::pair<std::string, std::string>, Counts> ports;
    Counts total;
    bool read = store.select(statement, [&](const QSqlQuery &row) {
        std::string state = row.value(3).toString().toStdString();
        long long n = row.value(4).toLongLong();
        hours[row.value(0).toString().toStdString()].add(state, n);
        ports[{row.value(1).toString().toStdString(), row.value(2).toString().toStdString()}].add(state, n);
        total.add(state, n);
        return true;
    });
    if (!read)
        return false;
    QDateTime since = QDateTime::fromString(QString::fromStdString(query.since), Qt::ISODateWithMs);
    // The window is cut at now so the rate counts only time that has passed: the default window of
    // twelve hours back to an hour ahead spans 12 hours, and 24 provisioned give 2.000000 per
    // hour.
    QDateTime until = std::min(QDateTime::fromString(QString::fromStdString(query.until), Qt::ISODateWithMs),
                               QDateTime::currentDateTimeUtc());
    // The span is at least one minute, so a window that starts at or after now does not divide by
    // zero or a negative span.
    double hoursSpan = std::max(1.0 / 60, static_cast<double>(since.secsTo(until)) / 3600.0);
    out = "{\"since\":";
    AppendJsonString(out, query.since);
    out += ",\"until\":";
    AppendJsonString(out, query.until);
    out += ",\"bucket\":\"hour\",\"totals\":{";
    total.json(out);
    out += ",\"rate_per_hour\":" + std::to_string(static_cast<double>(total.provisioned) / hoursSpan) + "},\"hours\":[";
    bool first = true;
    for (const auto &[hour, counts] : hours) {
        out += first ? "{\"hour\":" : ",{\"hour\":";
        first = false;
        // The hour key lacks minutes, seconds and zone, so they are appended to make it a full UTC
        // time.
        AppendJsonString(out, hour + ":00:00Z");
        out += ',';
        counts.json(out);
        out += '}';
    }
    out += "],\"ports\":[";
    first = true;
    for (const auto &[key, counts] : ports) {
        out += first ? "{\"station\":" : ",{\"station\":";
        first = false;
        AppendJsonString(out, key.first);
        out += ",\"port\":";
        AppendJsonString(out, key.second);
        out += ',';
        counts.json(out);
        // A port's rate uses the same span as the totals, so port rates add up to the total rate.
        out += ",\"rate_per_hour\":" + std::to_string(static_cast<double>(counts.provisioned) / hoursSpan) + '}';
    }
    out += "]}\n";
    return true;
}

bool WriteStationsJson(RecordsStore &store, int silentAfterS, std::string &out)
{
    ListStatement statement;
    statement.sql = QStringLiteral("SELECT station, port, state, tag, serial, mac, reason, since, heartbeat, stopped "
                                   "FROM live_ports ORDER BY station, port");
    QDateTime now = QDateTime::currentDateTimeUtc();
    out = "{\"now\":";
    AppendJsonString(out, now.toString(Qt::ISODateWithMs).toStdString());
    out += ",\"ports\":[";
    bool first = true;
    // Output keys for the first nine selected columns, in the SELECT's order; `stopped` is read
    // separately as a flag.
    static const char *NAMES[] = {"station", "port", "state", "tag", "serial", "mac", "reason", "since", "heartbeat"};
    bool read = store.select(statement, [&](const QSqlQuery &row) {
        out += first ? "\n{" : ",\n{";
        first = false;
        for (int c = 0; c < 9; ++c) {
            if (c > 0)
                out += ',';
            out += '"' + std::string(NAMES[c]) + "\":";
            AppendJsonString(out, row.value(c).toString().toStdString());
        }
        bool stopped = row.value(9).toInt() != 0;
        QDateTime beat = QDateTime::fromString(row.value(8).toString(), Qt::ISODateWithMs);
        // A port that stopped cleanly is never silent; otherwise a missing or unreadable
        // heartbeat, or one more than silentAfterS seconds before now, makes it silent.
        bool silent = !stopped && (!beat.isValid() || beat.secsTo(now) > silentAfterS);
        out += stopped ? ",\"stopped\":true" : ",\"stopped\":false";
        out += silent ? ",\"silent\":true}" : ",\"silent\":false}";
        return true;
    });
    out += "\n]}\n";
    // On a read failure the partly built `out` is still returned, with false telling the caller to
    // send an error instead.
    return read;
}

// The reason is escaped as a JSON string, so quotes or control characters in it cannot break the
// object.
std::string ErrorJson(const std::string &reason)
{
    std::string out = "{\"error\":";
    AppendJsonString(out, reason);
    return out + "}\n";
}
