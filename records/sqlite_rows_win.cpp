#include "records/sqlite_rows.h"

#include <QCoreApplication>
#include <QFileInfo>

// Qt's SQLite driver for Windows carries its own copy of SQLite: its connection is not one another copy may
// use, so the rows are read through Qt SQL.
SqliteRows ReadSqliteRows(const QSqlDatabase &, const ListStatement &, const std::function<bool(const EventRow &)> &,
                          std::string &)
{
    return SqliteRows::Unavailable;
}

std::string MissingSqliteDriverText()
{
    // Qt looks for its drivers in the folder sqldrivers beside the program.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return "sqldrivers\\qsqlite.dll is missing beside " +
           (program.isEmpty() ? std::string("the program") : program.toStdString()) +
           ": unpack the whole zip or run the setup again";
}
