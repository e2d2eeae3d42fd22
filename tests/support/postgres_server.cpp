/*
 * Creates a private PostgreSQL cluster in a fresh temporary folder and keeps it running until the
 * object goes. The constructor finds the installed server binaries and prepares the folder and a
 * password file. It then runs initdb and pg_ctl start through runAsOwner, which switches to the
 * postgres user with runuser when the tests run as root. Any failed step returns early, leaving
 * ready_ false and the reason in error_. running_ and paused_ track the server for stop, pause and
 * resume, and the destructor stops the server before deleting the folder.
 */
#include "tests/support/postgres_server.h"

#include <QProcess>
#include <QUrl>

#include <QDir>
#include <QFile>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string findBinDir()
{
    // Keeps the version folder holding bin/initdb whose path sorts last as a string. A missing
    // /usr/lib/postgresql yields no entries, since the error_code overload does not throw, and the
    // result is then empty.
    std::error_code ignored;
    std::string best;
    for (const auto &entry : fs::directory_iterator("/usr/lib/postgresql", ignored))
        if (fs::exists(entry.path() / "bin" / "initdb") && entry.path().string() > best)
            best = entry.path().string();
    return best.empty() ? best : best + "/bin";
}

// A port no one listens on now, from the kernel; the server takes it a moment later.
int freeLoopbackPort()
{
    // Binding to port 0 makes the kernel choose a port, and getsockname reads it back. The socket
    // is then closed so the server can bind the port itself. Any failure gives 0.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

}  // namespace

bool PostgresServer::runAsOwner(const std::string &program, const std::vector<std::string> &arguments,
                                std::string &output)
{
    QStringList list;
    QString command = QString::fromStdString(binDir_ + "/" + program);
    // PostgreSQL refuses to run as root.
    if (geteuid() == 0) {
        // As root the command becomes runuser -u postgres -- <binDir>/<program>, followed by the
        // arguments.
        list << QStringLiteral("-u") << QString::fromLatin1(USER) << QStringLiteral("--") << command;
        command = QStringLiteral("runuser");
    }
    for (const std::string &argument : arguments)
        list << QString::fromStdString(argument);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QString::fromStdString(dir_));
    process.start(command, list);
    // Waits at most 60 s. A timeout, a crash and a non-zero exit code all count as failure, and
    // output holds the merged text of both streams in every case.
    bool finished = process.waitForFinished(60000);
    output = process.readAll().toStdString();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

PostgresServer::PostgresServer(bool tcp) : tcp_(tcp)
{
    binDir_ = findBinDir();
    if (binDir_.empty()) {
        error_ = "no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb; apt-get install postgresql)";
        return;
    }
    // mkdtemp replaces the X's in this buffer in place, so pattern then holds the created path.
    char pattern[] = "/tmp/vt_pg_XXXXXX";
    if (!mkdtemp(pattern)) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = pattern;
    // As root the folder is handed to the postgres user, so that initdb, running as that user, can
    // create the data folder inside it.
    if (geteuid() == 0) {
        const passwd *owner = getpwnam(USER);
        if (!owner || chown(dir_.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            error_ = "no postgres user to run the server as";
            return;
        }
    }
    // Mode 0711: only the owner can list or write the folder, while others can still pass through
    // it to reach the socket file inside.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    std::string passwordFile = dir_ + "/password";
    std::string output;
    // The password file must be readable by the server's user: written into its own folder.
    {
        // The block closes the stream, so the password is flushed to disk before initdb reads the
        // file.
        std::ofstream file(passwordFile);
        file << PASSWORD << "\n";
    }
    if (geteuid() == 0) {
        const passwd *owner = getpwnam(USER);
        if (owner && chown(passwordFile.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            error_ = "can not hand the password file to postgres";
            return;
        }
    }
    // Creates the cluster in dir_/data with superuser postgres, SCRAM password authentication and
    // the password from the file. --no-sync skips flushing the new files to disk.
    if (!runAsOwner("initdb", {"-D", dir_ + "/data", "-U", USER, "-A", "scram-sha-256", "--pwfile", passwordFile,
                               "--no-sync"},
                    output)) {
        error_ = "initdb failed: " + output;
        return;
    }
    std::string listen = " -c listen_addresses='' -F";
    if (tcp_) {
        tcpPort_ = freeLoopbackPort();
        listen = " -c listen_addresses='127.0.0.1' -p " + std::to_string(tcpPort_) + " -F";
    }
    // -w makes pg_ctl wait until the server accepts connections, so once ready_ is true the server
    // can be used at once. The server's log goes to dir_/log.
    if (!runAsOwner("pg_ctl", {"-D", dir_ + "/data", "-o", "-k " + dir_ + listen, "-l",
                               dir_ + "/log", "-w", "start"},
                    output)) {
        error_ = "pg_ctl start failed: " + output;
        return;
    }
    running_ = true;
    ready_ = true;
}

PostgresServer::~PostgresServer()
{
    stop();
    // Also runs after a constructor that failed partway, removing whatever it created. dir_ stays
    // empty if mkdtemp never succeeded.
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

bool PostgresServer::stop()
{
    if (!running_)
        return true;
    // A server stopped with SIGSTOP cannot shut down, so it is continued first.
    if (paused_)
        resume();
    std::string output;
    // If pg_ctl fails, running_ stays true, so a later stop(), including the destructor's, tries
    // again.
    running_ = !runAsOwner("pg_ctl", {"-D", dir_ + "/data", "-m", "fast", "-w", "stop"}, output);
    return !running_;
}

bool PostgresServer::signalAll(int signal)
{
    // The postmaster's pid is the first field of postmaster.pid in the data folder. Nothing is
    // signalled when the server is not running or the file cannot be read.
    std::ifstream pidFile(dir_ + "/data/postmaster.pid");
    long long postmaster = 0;
    if (!running_ || !(pidFile >> postmaster) || postmaster <= 0)
        return false;
    // The postmaster first: stopped, it starts no backend that the walk below would miss.
    if (::kill(static_cast<pid_t>(postmaster), signal) != 0)
        return false;
    // Child processes are found by scanning /proc/<pid>/status for a PPid line equal to the
    // postmaster's pid. Entries that are not numbers and processes that have already gone are
    // skipped, and failed kills of children do not change the result.
    const QByteArray parent = "PPid:\t" + QByteArray::number(postmaster) + "\n";
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        long long pid = entry.toLongLong(&number);
        QFile status("/proc/" + entry + "/status");
        if (number && status.open(QIODevice::ReadOnly) && status.readAll().contains(parent))
            ::kill(static_cast<pid_t>(pid), signal);
    }
    return true;
}

bool PostgresServer::pause()
{
    // A failed signal keeps an earlier paused state rather than clearing it.
    paused_ = signalAll(SIGSTOP) || paused_;
    return paused_;
}

bool PostgresServer::resume()
{
    // paused_ clears only when SIGCONT actually reached the server.
    bool resumed = signalAll(SIGCONT);
    paused_ = paused_ && !resumed;
    return resumed;
}

std::string PostgresServer::url(bool withPassword) const
{
    std::string credentials = std::string(USER) + (withPassword ? std::string(":") + PASSWORD : std::string());
    // The host parameter carries the percent-encoded socket folder, e.g.
    // host=%2Ftmp%2Fvt_pg_abc123. A TCP server adds &port= because libpq also uses the port to
    // name the socket file.
    return "postgresql://" + credentials + "@/postgres?host=" +
           QUrl::toPercentEncoding(QString::fromStdString(dir_)).toStdString() +
           (tcp_ ? "&port=" + std::to_string(tcpPort_) : std::string());
}

std::string PostgresServer::tcpUrl() const
{
    // Reaches the TCP listener and carries no password.
    return "postgresql://" + std::string(USER) + "@127.0.0.1:" + std::to_string(tcpPort_) + "/postgres";
}
