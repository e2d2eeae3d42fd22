// A throwaway PostgreSQL server for one test: initdb into a temporary folder, a Unix socket in that folder and
// no TCP listener, password authentication, run as the postgres user when the tests run as root, stopped and
// removed when the object goes. A test that needs it fails when it cannot start.
#pragma once

#include <string>
#include <vector>

class PostgresServer {
public:
    // `tcp`: listens on a free port of 127.0.0.1 too (no SSL), for what libpq does only over TCP.
    explicit PostgresServer(bool tcp = false);
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    bool ready() const { return ready_; }
    const std::string &error() const { return error_; }  // why it is not ready

    const std::string &socketDir() const { return dir_; }
    static constexpr const char *USER = "postgres";
    static constexpr const char *PASSWORD = "fixture-pw";
    // postgresql://postgres:PASSWORD@/postgres?host=<socket folder>; withPassword=false leaves it out.
    std::string url(bool withPassword = true) const;
    // postgresql://postgres@127.0.0.1:PORT/postgres, for a server made with `tcp`.
    std::string tcpUrl() const;

    // Stops the server (fast shutdown); true when it has stopped.
    bool stop();
    // SIGSTOP / SIGCONT of the server and every one of its processes: a server that keeps its connections open
    // and answers nothing, as a hung host does. True when the server's processes were found.
    bool pause();
    bool resume();

private:
    bool signalAll(int signal);
    bool runAsOwner(const std::string &program, const std::vector<std::string> &arguments, std::string &output);

    std::string binDir_;
    std::string dir_;
    bool tcp_ = false;
    int tcpPort_ = 0;
    bool ready_ = false;
    bool running_ = false;
    bool paused_ = false;
    std::string error_;
};
