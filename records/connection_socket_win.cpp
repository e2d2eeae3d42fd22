#include "records/connection_socket.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <winsock2.h>
#include <windows.h>

#include <cstring>

namespace {

// The Qt shipped with the tool has no PostgreSQL driver; one added beside it brings libpq.dll, whose
// PQsocket is found at run time rather than linked.
using SocketOf = int (*)(const void *connection);

SocketOf socketFunction()
{
    HMODULE libpq = GetModuleHandleW(L"libpq.dll");
    FARPROC found = libpq ? GetProcAddress(libpq, "PQsocket") : nullptr;
    return found ? reinterpret_cast<SocketOf>(reinterpret_cast<void (*)()>(found)) : nullptr;
}

}  // namespace

std::intptr_t HoldConnectionSocket(const QSqlDatabase &db)
{
    QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!IsPostgresHandle(handle))
        return -1;
    const void *connection = *static_cast<void *const *>(handle.constData());
    SocketOf socketOf = socketFunction();
    int socket = connection && socketOf ? socketOf(connection) : -1;
    // The handle itself: Windows does not hand a closed socket's handle to the next socket at once, as a
    // descriptor number is reused on other systems.
    return socket < 0 ? -1 : static_cast<std::intptr_t>(socket);
}

void ShutDownHeldSocket(std::intptr_t socket)
{
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

void ReleaseHeldSocket(std::intptr_t)
{
}
