// Reading the list's rows straight from SQLite on the connection Qt SQL opened, where this system shares one
// SQLite library with Qt's driver: the rows go from SQLite's own UTF-8 text into the row, without a QVariant
// or a UTF-16 copy for each field (which cost the list several times the query itself).
#pragma once

#include "records/records_store.h"

#include <QSqlDatabase>

#include <functional>
#include <string>

enum class SqliteRows { Done, Failed, Unavailable };

// Runs `statement` on the SQLite connection of `db` and hands each row to `take` (which returns false to
// stop). Unavailable: this system's Qt driver keeps its own SQLite, and the caller reads through Qt SQL.
SqliteRows ReadSqliteRows(const QSqlDatabase &db, const ListStatement &statement,
                          const std::function<bool(const EventRow &)> &take, std::string &error);

// Why the records store can not open its file when Qt has no SQLite driver, in the words of this system's
// installation: a Debian package here, a DLL beside the program on Windows.
std::string MissingSqliteDriverText();
