/*
 * Reads the libpq socket under a Qt PostgreSQL connection and holds a close-on-exec duplicate of
 * it. The caller can shut that duplicate down to unblock a waiting call, then close it.
 */
#include "records/connection_socket.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

std::intptr_t HoldConnectionSocket(const QSqlDatabase &db)
{
    QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!IsPostgresHandle(handle))
        return -1;
    // The variant holds a PGconn pointer, which is read out through constData.
    const PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    int fd = connection ? PQsocket(connection) : -1;
    // A duplicate: shutting it down cuts this connection's socket, never a descriptor number reused since.
    return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void ShutDownHeldSocket(std::intptr_t socket)
{
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void ReleaseHeldSocket(std::intptr_t socket)
{
    ::close(static_cast<int>(socket));
}
