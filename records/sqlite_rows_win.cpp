#include "records/sqlite_rows.h"

// Qt's SQLite driver for Windows carries its own copy of SQLite: its connection is not one another copy may
// use, so the rows are read through Qt SQL.
SqliteRows ReadSqliteRows(const QSqlDatabase &, const ListStatement &, const std::function<bool(const EventRow &)> &,
                          std::string &)
{
    return SqliteRows::Unavailable;
}
