/*
 * Reads list rows straight from the sqlite3 connection inside Qt's SQLite driver, when the
 * driver's handle is of that type. ReadSqliteRows prepares the statement's SQL, binds its values
 * through bind, then steps through the result and fills one reused EventRow per row by column
 * position through text, handing each row to the caller's callback. A failed prepare, bind or step
 * returns Failed with SQLite's message, and a driver without such a handle returns Unavailable.
 */
#include "records/sqlite_rows.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {

// The byte count is read after the text call, so it measures the UTF-8 form just produced; a NULL
// column gives an empty string.
std::string text(sqlite3_stmt *statement, int column)
{
    const unsigned char *value = sqlite3_column_text(statement, column);
    return value ? std::string(reinterpret_cast<const char *>(value),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                 : std::string();
}

bool bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
    // Only Int and LongLong bind as integers; every other value binds as its string form, so a
    // null QVariant becomes empty text. SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8
    // is gone when this returns.
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
    QByteArray utf8 = value.toString().toUtf8();
    return sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

}  // namespace

SqliteRows ReadSqliteRows(const QSqlDatabase &db, const ListStatement &statement,
                          const std::function<bool(const EventRow &)> &take, std::string &error)
{
    // The handle Qt hands out for exactly this: the driver's own sqlite3 connection, of the same library.
    QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Any other driver, or one with no handle, gives Unavailable rather than Failed.
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return SqliteRows::Unavailable;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection)
        return SqliteRows::Unavailable;

    sqlite3_stmt *raw = nullptr;
    QByteArray sql = statement.sql.toUtf8();
    if (sqlite3_prepare_v2(connection, sql.constData(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(connection);
        return SqliteRows::Failed;
    }
    // Finalizes the statement on every return below, including an early stop from take and a bind
    // failure.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> query(raw, sqlite3_finalize);
    // SQLite parameters count from 1.
    for (int i = 0; i < statement.values.size(); ++i)
        if (!bind(raw, i + 1, statement.values[i])) {
            error = sqlite3_errmsg(connection);
            return SqliteRows::Failed;
        }
    // One row object is reused for every row, so take must copy whatever it keeps past its call.
    EventRow row;
    int step;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        // Columns are read by position: id, ten text fields, networkId, five text fields,
        // tagReused, importKey, ypifTime, reason; the SELECT must list them in this order.
        int c = 0;
        row.id = sqlite3_column_int64(raw, c++);
        for (std::string *field : {&row.time, &row.station, &row.port, &row.operatorName, &row.toolVersion,
                                   &row.serial, &row.hwVersion, &row.swVersion, &row.mac, &row.scheme})
            *field = text(raw, c++);
        row.networkId = sqlite3_column_int(raw, c++);
        for (std::string *field : {&row.tag, &row.joinKey, &row.ypifFile, &row.state, &row.stateTime})
            *field = text(raw, c++);
        row.tagReused = sqlite3_column_int(raw, c++) != 0;
        row.importKey = text(raw, c++);
        row.ypifTime = sqlite3_column_int64(raw, c++);
        row.reason = text(raw, c++);
        // Stopping from take counts as Done, not Failed.
        if (!take(row))
            return SqliteRows::Done;
    }
    // Any step result other than SQLITE_DONE ends the loop and is reported with SQLite's message.
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(connection);
        return SqliteRows::Failed;
    }
    return SqliteRows::Done;
}

std::string MissingSqliteDriverText()
{
    return "the SQLite driver of Qt (libqt6sql6-sqlite) is not installed";
}
