// A limit on how long a call waits for the database server's reply on a connection already open. A server
// whose processes are stopped (SIGSTOP, a hung host whose kernel still answers) keeps the socket open and
// acknowledges every packet, so neither keepalives, tcp_user_timeout nor statement_timeout end the wait: a
// call still waiting when its time is up has its socket shut down from a watch thread, and libpq fails the
// call at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class QSqlDatabase;

class ReplyDeadline {
public:
    // Starts the clock on the connection of `db`; a driver without a socket (SQLite) is not watched.
    // `onExpired` runs when the object goes, if the time ran out meanwhile.
    ReplyDeadline(const QSqlDatabase &db, std::chrono::milliseconds limit, std::function<void()> onExpired);
    ~ReplyDeadline();
    ReplyDeadline(const ReplyDeadline &) = delete;
    ReplyDeadline &operator=(const ReplyDeadline &) = delete;

    // Stops the clock while the caller, not the server, has the turn (a row handed on); resume() gives the
    // server its whole time again.
    void pause();
    void resume();
    // True once the time ran out and the connection was cut.
    bool expired() const { return expired_; }

private:
    std::intptr_t socket_ = -1;
    std::chrono::milliseconds limit_;
    std::uint64_t watch_ = 0;
    bool expired_ = false;
    std::function<void()> onExpired_;
};
