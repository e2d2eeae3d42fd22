// The socket under a Qt SQL connection, as each system can hold and cut it.
#pragma once

#include <QVariant>

#include <cstdint>
#include <cstring>

class QSqlDatabase;

// The driver's handle is libpq's connection; Qt names its type by the struct's tag.
inline bool IsPostgresHandle(const QVariant &handle)
{
    return handle.isValid() &&
           (std::strcmp(handle.typeName(), "pg_conn*") == 0 || std::strcmp(handle.typeName(), "PGconn*") == 0);
}

// A hold on the socket of `db`'s PostgreSQL connection, -1 when it has none (SQLite, not connected). The hold
// stays on the same socket even when the driver closes its own descriptor meanwhile.
std::intptr_t HoldConnectionSocket(const QSqlDatabase &db);
// Ends both directions of the held socket: a call blocked on it returns at once with an error.
void ShutDownHeldSocket(std::intptr_t socket);
void ReleaseHeldSocket(std::intptr_t socket);
