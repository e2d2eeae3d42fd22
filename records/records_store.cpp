#include "records/records_store.h"

#include "records/record_states.h"
#include "records/sqlite_rows.h"
#include "records/os_user.h"
#include "records/reply_deadline.h"

#include "app/utility.h"
#include "line/utf8_path.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <iterator>
#include <cctype>
#include <cstring>

namespace {

constexpr const char *EVENT_COLUMNS =
    "time, station, port, operator, tool_version, serial, hw_version, sw_version, mac, scheme, network_id, tag, "
    "join_key, ypif_file, state, state_time, tag_reused, import_key, ypif_time, reason";
constexpr int EVENT_COLUMN_COUNT = 20;

// Each step brings the schema one version further; {ID} is the dialect's self-numbering key.
const std::vector<std::vector<const char *>> MIGRATIONS = {
    {"CREATE TABLE events (id {ID}, time TEXT NOT NULL, station TEXT NOT NULL DEFAULT '', "
     "port TEXT NOT NULL DEFAULT '', operator TEXT NOT NULL DEFAULT '', tool_version TEXT NOT NULL DEFAULT '', "
     "serial TEXT NOT NULL DEFAULT '', hw_version TEXT NOT NULL DEFAULT '', sw_version TEXT NOT NULL DEFAULT '', "
     "mac TEXT NOT NULL, scheme TEXT NOT NULL DEFAULT '', network_id INTEGER NOT NULL DEFAULT 0, "
     "tag TEXT NOT NULL DEFAULT '', join_key TEXT NOT NULL DEFAULT '', ypif_file TEXT NOT NULL DEFAULT '', "
     "state TEXT NOT NULL, state_time TEXT NOT NULL, tag_reused INTEGER NOT NULL DEFAULT 0, "
     "import_key TEXT UNIQUE)",
     // One detector per tag within a network: the database itself refuses a second claim.
     "CREATE TABLE tag_claims (network_id INTEGER NOT NULL, tag TEXT NOT NULL, mac TEXT NOT NULL, "
     "time TEXT NOT NULL, event_id BIGINT NOT NULL, PRIMARY KEY (network_id, tag))"},
    {"CREATE INDEX events_mac ON events (mac)", "CREATE INDEX events_time ON events (time)"},
    // The export's own time, so a file made again from the row is the run's file; and an index for every
    // filter of the list (`state` alone uses the front of events_state_time).
    {"ALTER TABLE events ADD COLUMN ypif_time BIGINT NOT NULL DEFAULT 0", "CREATE INDEX events_tag ON events (tag)",
     "CREATE INDEX events_network ON events (network_id)",
     "CREATE INDEX events_state_time ON events (state, time)"},
    // Rows may say "reset-sent": an older tool, which would not know what that means, refuses the database.
    {},
    // What every port of every station is doing now: one row per station and port, replaced as it changes.
    {"CREATE TABLE live_ports (station TEXT NOT NULL, port TEXT NOT NULL, state TEXT NOT NULL, "
     "tag TEXT NOT NULL DEFAULT '', serial TEXT NOT NULL DEFAULT '', mac TEXT NOT NULL DEFAULT '', "
     "reason TEXT NOT NULL DEFAULT '', since TEXT NOT NULL, heartbeat TEXT NOT NULL, "
     "stopped INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (station, port))"},
    // A failed or unconfirmed row says why, so the next reader need not find the run's messages.
    {"ALTER TABLE events ADD COLUMN reason TEXT NOT NULL DEFAULT ''"},
};

QString insertStatement()
{
    QString marks = QStringLiteral("?");
    for (int i = 1; i < EVENT_COLUMN_COUNT; ++i)
        marks += QStringLiteral(", ?");
    return QStringLiteral("INSERT INTO events (%1) VALUES (%2)").arg(QLatin1String(EVENT_COLUMNS), marks);
}

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string s(const QVariant &value)
{
    return value.toString().toStdString();
}

bool startsWithNoCase(const std::string &text, const char *prefix)
{
    std::size_t length = std::strlen(prefix);
    if (text.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// "Invalid port or port number out of range; source was ..." names the whole URL, password and all: only
// the part before it, and no quoted character of the input.
std::string urlProblem(const QUrl &url)
{
    QString problem = url.errorString().section(QLatin1Char(';'), 0, 0);
    qsizetype character = problem.indexOf(QLatin1String(" (character"));
    if (character >= 0)
        problem.truncate(character);
    problem = problem.trimmed();
    if (!problem.isEmpty())
        problem[0] = problem[0].toLower();
    return problem.isEmpty() ? std::string("it can not be read") : problem.toStdString();
}

// The connection parameters of libpq a records URL may carry in its query; any other is refused by name.
const char *const CONNECTION_PARAMETERS[] = {
    "host", "hostaddr", "port", "password", "passfile", "channel_binding", "connect_timeout", "client_encoding",
    "options", "application_name", "fallback_application_name", "keepalives", "keepalives_idle",
    "keepalives_interval", "keepalives_count", "tcp_user_timeout", "sslmode", "sslcompression", "sslcert", "sslkey",
    "sslpassword", "sslrootcert", "sslcrl", "sslcrldir", "sslsni", "requirepeer", "ssl_min_protocol_version",
    "ssl_max_protocol_version", "gssencmode", "krbsrvname", "gsslib", "service", "target_session_attrs"};

// Limits on every wait of an open connection: a server that stops answering is dropped within seconds
// (keepalives and the kernel's send timeout over TCP), and no statement runs longer than the server allows.
const char *const CONNECTION_DEFAULTS[][2] = {{"connect_timeout", "5"},      {"keepalives", "1"},
                                              {"keepalives_idle", "5"},      {"keepalives_interval", "2"},
                                              {"keepalives_count", "3"},     {"tcp_user_timeout", "15000"}};
// The server's notices and warnings ("relation ... already exists, skipping", "terminating connection ...")
// are no business of the technician's, and libpq would print them on standard error: errors only.
constexpr const char *SERVER_OPTIONS = "-c statement_timeout=20000 -c client_min_messages=error";

// A name from outside, fit for a message: printable ASCII only, and not too long.
std::string PrintableName(const std::string &name)
{
    std::string shown;
    for (char c : name.substr(0, 40))
        shown += c > 0x20 && c < 0x7f ? c : '?';
    return shown;
}

// One libpq "key='value'" item; the driver turns every ";" into a separator, so a value may not hold one.
QString connectItem(const QString &key, const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
    return key + QLatin1String("='") + quoted + QLatin1Char('\'');
}

qint64 epochSeconds(const std::string &isoTime)
{
    QDateTime time = QDateTime::fromString(QString::fromStdString(isoTime), Qt::ISODateWithMs);
    return time.isValid() ? time.toSecsSinceEpoch() : -1;
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void bindRow(QSqlQuery &query, const EventRow &row)
{
    query.addBindValue(q(row.time));
    query.addBindValue(q(row.station));
    query.addBindValue(q(row.port));
    query.addBindValue(q(row.operatorName));
    query.addBindValue(q(row.toolVersion));
    query.addBindValue(q(row.serial));
    query.addBindValue(q(row.hwVersion));
    query.addBindValue(q(row.swVersion));
    query.addBindValue(q(row.mac));
    query.addBindValue(q(row.scheme));
    query.addBindValue(row.networkId);
    query.addBindValue(q(row.tag));
    query.addBindValue(q(row.joinKey));
    query.addBindValue(q(row.ypifFile));
    query.addBindValue(q(row.state));
    query.addBindValue(q(row.stateTime));
    query.addBindValue(row.tagReused ? 1 : 0);
    query.addBindValue(row.importKey.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(q(row.importKey)));
    query.addBindValue(static_cast<qlonglong>(row.ypifTime));
    query.addBindValue(q(row.reason));
}

EventRow rowFrom(const QSqlQuery &query)
{
    EventRow row;
    int c = 0;
    row.id = query.value(c++).toLongLong();
    for (std::string *field : {&row.time, &row.station, &row.port, &row.operatorName, &row.toolVersion,
                               &row.serial, &row.hwVersion, &row.swVersion, &row.mac, &row.scheme})
        *field = s(query.value(c++));
    row.networkId = query.value(c++).toInt();
    for (std::string *field : {&row.tag, &row.joinKey, &row.ypifFile, &row.state, &row.stateTime})
        *field = s(query.value(c++));
    row.tagReused = query.value(c++).toInt() != 0;
    row.importKey = s(query.value(c++));
    row.ypifTime = query.value(c++).toLongLong();
    row.reason = s(query.value(c++));
    return row;
}

}  // namespace

RecordsStore::RecordsStore(std::string location) : location_(std::move(location)), postgres_(IsPostgresLocation(location_))
{
    static std::atomic<int> counter{0};
    connection_ = QStringLiteral("vt_records_%1").arg(++counter);
}

RecordsStore::~RecordsStore()
{
    if (abandoned_)
        return;
    if (db_.isValid())
        db_.close();
    db_ = QSqlDatabase();
    if (QSqlDatabase::contains(connection_))
        QSqlDatabase::removeDatabase(connection_);
}

std::string RecordsStore::displayLocation() const
{
    return MaskedLocation(location_);
}

bool IsPostgresLocation(const std::string &location)
{
    return startsWithNoCase(location, "postgresql://") || startsWithNoCase(location, "postgres://");
}

// The query without its secret parameters (password, sslpassword), however their names are encoded.
std::string withoutSecretParameters(const std::string &location)
{
    std::size_t query = location.find('?');
    if (query == std::string::npos)
        return location;
    std::string kept;
    std::size_t start = query + 1;
    while (start <= location.size()) {
        std::size_t end = location.find('&', start);
        std::string item = location.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string key = QUrl::fromPercentEncoding(QByteArray::fromStdString(item.substr(0, item.find('='))))
                              .replace(QLatin1Char('+'), QLatin1Char(' '))
                              .trimmed()
                              .toStdString();
        if (key != "password" && key != "sslpassword")
            kept += (kept.empty() ? "" : "&") + item;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return location.substr(0, query) + (kept.empty() ? "" : "?" + kept);
}

std::string MaskedLocation(const std::string &text)
{
    std::string location = IsPostgresLocation(text) ? withoutSecretParameters(text) : text;
    std::size_t scheme = location.find("://");
    if (scheme == std::string::npos)
        return location;
    std::size_t start = scheme + 3;
    // The user part ends at the last "@" before the query; a password may hold "/" or "@" unencoded.
    std::size_t query = location.find('?', start);
    std::size_t at = location.rfind('@', query == std::string::npos ? std::string::npos : query);
    if (at == std::string::npos || at < start)
        at = location.rfind('@');
    if (at == std::string::npos || at < start)
        return location;
    std::size_t colon = location.find(':', start);
    if (colon == std::string::npos || colon > at)
        return location;
    return location.substr(0, colon) + location.substr(at);
}

std::string OneSentence(const std::string &text)
{
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.empty())
        return "no reason given.";
    if (out.back() != '.' && out.back() != '!' && out.back() != '?')
        out += '.';
    return out;
}

bool RecordsStore::isOpen() const
{
    return db_.isValid() && db_.isOpen();
}

void RecordsStore::close()
{
    if (!abandoned_ && db_.isValid())
        db_.close();
}

std::string RecordsStore::NowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

bool RecordsStore::fail(const QSqlQuery &query)
{
    error_ = OneSentence(query.lastError().text().toStdString());
    return false;
}

bool RecordsStore::failText(const std::string &what)
{
    error_ = OneSentence(what);
    return false;
}

bool RecordsStore::open()
{
    error_.clear();
    if (isOpen())
        return postgres_ || sideFilesStillUsable();
    if (abandoned_)
        return sideFilesStillUsable();
    bool opened = postgres_ ? openPostgres() : openSqlite();
    if (opened) {
        bool ready = false;
        {
            ReplyDeadline wait = replyDeadline();
            ready = readOnly_ ? knownSchema() : migrate();
        }
        if (ready && isOpen())
            return true;
    }
    if (db_.isValid())
        db_.close();
    return false;
}

// A stopped server answers nothing, and what it got may still be done when it runs again: the call fails and
// says so, and the next one connects anew.
ReplyDeadline RecordsStore::replyDeadline()
{
    return ReplyDeadline(db_, replyLimit_, [this] { notAnswering(); });
}

void RecordsStore::notAnswering()
{
    error_ = "the records database has not answered for " +
             std::to_string(std::max<long long>(1, replyLimit_.count() / 1000)) + " s (the connection is dropped).";
    close();
}

// SQLite maps the -shm file into memory and appends to the -wal file beside the database: one it may not
// write (made immutable, another user's, on a read-only mount) is named before SQLite touches it, rather than
// left to fail in the middle of a statement.
// The last copy of a connection closes it, and closing an SQLite connection writes to its shared memory: a
// connection kept here is never closed.
static void keepForever(const QSqlDatabase &db)
{
    static std::mutex mutex;
    static auto *kept = new std::vector<QSqlDatabase>;
    std::lock_guard lock(mutex);
    kept->push_back(db);
}

// Asked of the file system without opening the file: closing a descriptor of a file this process has locked
// drops every lock the process holds on it, SQLite's too, and another program may then start the shared memory
// anew under this one's mapping.
static std::string sideFileProblem(const std::string &location, bool readOnly)
{
    for (const char *suffix : {"-wal", "-shm"}) {
        const QFileInfo file(QString::fromStdString(location + suffix));
        if (!file.exists())
            continue;
        if (!(readOnly ? file.isReadable() : file.isWritable()))
            return "the file " + location + suffix + ", which SQLite keeps beside the database, can not be " +
                   (readOnly ? "read (no read access to it)" : "written (no write access to it)");
    }
    return {};
}

// SQLite has the -shm file mapped into memory while a connection is open: made immutable meanwhile, the next
// write to the mapping (any statement, closing too) is a bus error that ends the program. Seen before a call,
// the call is refused, and the connection is left as it is until the program ends.
bool RecordsStore::sideFilesStillUsable()
{
    std::string problem = sideFileProblem(location_, readOnly_);
    if (problem.empty() && !abandoned_)
        return true;
    if (!abandoned_) {
        abandoned_ = true;
        keepForever(db_);
        error_ = OneSentence(problem + "; the database is left alone until the program ends");
    } else {
        error_ = "the database was left alone after a file SQLite keeps beside it could not be written.";
    }
    return false;
}

bool RecordsStore::openSqlite()
{
    // Created owner-only before SQLite sees it: the file holds join keys, as the log does.
    std::string why;
    if (readOnly_ && !QFileInfo(q(location_)).isFile())
        return failText("there is no records file " + location_);
    if (!readOnly_ && !CreateOwnerOnlyFile(location_, why))
        return failText("can not create the file: " + why);
    if (std::string problem = sideFileProblem(location_, readOnly_); !problem.empty())
        return failText(problem);

    if (!db_.isValid())
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db_.isValid())
        return failText(MissingSqliteDriverText());
    db_.setDatabaseName(q(location_));
    // Several programs share the file: a writer waits for another instead of failing at once.
    db_.setConnectOptions(readOnly_ ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                    : QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    if (!db_.open())
        return failText(db_.lastError().text().toStdString());
    QSqlQuery query(db_);
    // The first statement that reads the file tells a file that is not a database, and changes nothing.
    if (!query.exec(QStringLiteral("PRAGMA schema_version")))
        return fail(query);
    if (readOnly_)
        return true;
    if (!enableWal(query) || !query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return fail(query);
    return true;
}

// Switching a new file to WAL needs the file to itself, and SQLite answers "database is locked" at once,
// without its busy wait, while another program opens it too: try again for a few seconds.
bool RecordsStore::enableWal(QSqlQuery &query)
{
    QDeadlineTimer deadline(5000);
    while (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool RecordsStore::openPostgres()
{
    QUrl url(q(location_));
    if (!url.isValid())
        return failText("not a valid URL: " + urlProblem(url));
    if (!db_.isValid())
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    if (!db_.isValid())
        return failText("the PostgreSQL driver of Qt (libqt6sql6-psql) is not installed");
    QString options;
    if (!postgresOptions(url, options))
        return false;
    db_.setUserName(url.userName(QUrl::FullyDecoded));
    db_.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
    db_.setConnectOptions(options);
    if (!db_.open())
        return failText(db_.lastError().databaseText().trimmed().toStdString());
    return true;
}

// The URL's host, port and password, and its query's parameters after the limits every connection gets (a
// parameter of the URL overrides a limit). Without a password libpq looks in PGPASSWORD and ~/.pgpass itself.
bool RecordsStore::postgresOptions(const QUrl &url, QString &options)
{
    db_.setHostName(url.host());
    if (url.port() > 0)
        db_.setPort(url.port());
    if (!url.password().isEmpty())
        db_.setPassword(url.password(QUrl::FullyDecoded));
    QStringList items;
    QUrlQuery query(url);
    for (const auto &[key, value] : CONNECTION_DEFAULTS)
        if (!query.hasQueryItem(QLatin1String(key)))
            items << connectItem(QLatin1String(key), QLatin1String(value));
    QString serverOptions = QLatin1String(SERVER_OPTIONS);
    // A reader's every transaction is read-only: the server itself refuses a write.
    if (readOnly_)
        serverOptions += QStringLiteral(" -c default_transaction_read_only=on");
    for (const auto &[key, encoded] : query.queryItems(QUrl::FullyDecoded)) {
        const std::string name = key.toStdString();
        if (std::find(std::begin(CONNECTION_PARAMETERS), std::end(CONNECTION_PARAMETERS), name) ==
            std::end(CONNECTION_PARAMETERS))
            return failText("the URL's parameter \"" + PrintableName(name) + "\" is not one libpq takes");
        if (encoded.contains(QLatin1Char(';')) || encoded.contains(QChar(0)))
            return failText("the value of the URL's parameter " + name + " may not hold \";\"");
        if (name == "host")
            db_.setHostName(encoded);  // a socket folder too
        else if (name == "password")
            db_.setPassword(encoded);
        else if (name == "options")
            serverOptions += QLatin1Char(' ') + encoded;
        else
            items << connectItem(key, encoded);
    }
    items << connectItem(QStringLiteral("options"), serverOptions);
    options = items.join(QLatin1Char(';'));
    return true;
}

bool RecordsStore::begin()
{
    if (postgres_)
        return db_.transaction() || failText(db_.lastError().text().toStdString());
    QSqlQuery query(db_);
    // The write lock up front: two writers never deadlock upgrading a read lock.
    return query.exec(QStringLiteral("BEGIN IMMEDIATE")) || fail(query);
}

bool RecordsStore::commit()
{
    if (postgres_) {
        if (db_.commit())
            return true;
        failText(db_.lastError().text().toStdString());
        db_.rollback();
        return false;
    }
    QSqlQuery query(db_);
    if (query.exec(QStringLiteral("COMMIT")))
        return true;
    fail(query);
    rollback();
    return false;
}

void RecordsStore::rollback()
{
    if (postgres_) {
        db_.rollback();
        return;
    }
    QSqlQuery query(db_);
    query.exec(QStringLiteral("ROLLBACK"));
}

// A reader changes nothing: it only makes sure the schema is not one it does not know.
bool RecordsStore::knownSchema()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")) || !query.next())
        return failText("the database holds no records yet (" + OneSentence(query.lastError().text().toStdString()) + ")");
    int version = query.value(0).toInt();
    if (version > static_cast<int>(MIGRATIONS.size()))
        return failText("the database was made by a newer version of the tool (schema " + std::to_string(version) + ")");
    return true;
}

bool RecordsStore::migrate()
{
    if (!begin())
        return false;
    QSqlQuery query(db_);
    // Two stations meeting an empty server at once: one creates the schema, the other waits and sees it.
    if (postgres_ && !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7201)")))
        return fail(query), rollback(), false;
    // Asked before it is made: a user that may only read and write rows opens a made database, and the
    // server has no notice to give ("already exists, skipping").
    if (!query.exec(postgres_ ? QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                               "table_schema = current_schema() AND table_name = 'schema_version'")
                              : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                               "name = 'schema_version'")) ||
        !query.next())
        return fail(query), rollback(), false;
    bool made = query.value(0).toInt() > 0;
    query.finish();
    if ((!made && !query.exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"))) ||
        !query.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")) || !query.next())
        return fail(query), rollback(), false;
    int version = query.value(0).toInt();
    if (version > static_cast<int>(MIGRATIONS.size())) {
        rollback();
        return failText("the database was made by a newer version of the tool (schema " + std::to_string(version) + ")");
    }
    QString id = postgres_ ? QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                           : QStringLiteral("INTEGER PRIMARY KEY");
    for (std::size_t step = static_cast<std::size_t>(version); step < MIGRATIONS.size(); ++step) {
        for (const char *statement : MIGRATIONS[step])
            if (!query.exec(QString::fromLatin1(statement).replace(QStringLiteral("{ID}"), id)))
                return fail(query), rollback(), false;
        query.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        query.addBindValue(static_cast<int>(step + 1));
        if (!query.exec())
            return fail(query), rollback(), false;
    }
    return commit();
}

TagCheck RecordsStore::checkTag(int networkId, const std::string &tag, const std::string &mac, TagHolder &holder)
{
    if (!open())
        return TagCheck::Error;
    ReplyDeadline wait = replyDeadline();
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT mac, time FROM tag_claims WHERE network_id = ? AND tag = ?"));
    query.addBindValue(networkId);
    query.addBindValue(q(tag));
    if (!query.exec())
        return fail(query), TagCheck::Error;
    if (!query.next() || s(query.value(0)) == NormalizedMac(mac))
        return TagCheck::Free;
    holder = {s(query.value(0)), s(query.value(1))};
    return TagCheck::Taken;
}

// Claims the row's tag for its detector. A claim held by another detector moves only when `moveClaim`;
// otherwise the conditional upsert changes nothing and the holder is read back.
bool RecordsStore::claimTag(const EventRow &row, bool moveClaim, TagHolder &holder, TagCheck &check)
{
    QSqlQuery query(db_);
    // The same detector again keeps the date it got the tag; a moved claim starts anew.
    query.prepare(moveClaim ? QStringLiteral("INSERT INTO tag_claims (network_id, tag, mac, time, event_id) "
                                             "VALUES (?, ?, ?, ?, ?) ON CONFLICT (network_id, tag) DO UPDATE SET "
                                             "mac = excluded.mac, time = excluded.time, event_id = excluded.event_id")
                            : QStringLiteral("INSERT INTO tag_claims (network_id, tag, mac, time, event_id) "
                                             "VALUES (?, ?, ?, ?, ?) ON CONFLICT (network_id, tag) DO UPDATE SET "
                                             "event_id = excluded.event_id WHERE tag_claims.mac = excluded.mac"));
    query.addBindValue(row.networkId);
    query.addBindValue(q(row.tag));
    query.addBindValue(q(row.mac));
    query.addBindValue(q(row.time));
    query.addBindValue(row.id);
    if (!query.exec())
        return fail(query);
    if (query.numRowsAffected() > 0) {
        check = TagCheck::Free;
        return true;
    }
    query.prepare(QStringLiteral("SELECT mac, time FROM tag_claims WHERE network_id = ? AND tag = ?"));
    query.addBindValue(row.networkId);
    query.addBindValue(q(row.tag));
    if (!query.exec() || !query.next())
        return fail(query);
    holder = {s(query.value(0)), s(query.value(1))};
    check = TagCheck::Taken;
    return true;
}

// Inserts the row, returning its id; with `skipKnownImport` a record imported before adds nothing and
// row.id stays 0.
bool RecordsStore::insertRow(QSqlQuery &query, EventRow &row, bool skipKnownImport)
{
    QString sql = insertStatement();
    if (skipKnownImport)
        sql += QStringLiteral(" ON CONFLICT (import_key) DO NOTHING");
    query.prepare(sql + QStringLiteral(" RETURNING id"));
    bindRow(query, row);
    if (!query.exec())
        return fail(query);
    row.id = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return row.id != 0 || skipKnownImport || failText("the database gave the new row no number");
}

TagCheck RecordsStore::commitRow(EventRow &row, TagHolder &holder)
{
    if (!open())
        return TagCheck::Error;
    ReplyDeadline wait = replyDeadline();
    if (!begin())
        return TagCheck::Error;
    QSqlQuery query(db_);
    if (!insertRow(query, row, false)) {
        rollback();
        row.id = 0;
        return TagCheck::Error;
    }
    TagCheck check = TagCheck::Free;
    if (!row.tag.empty() && !claimTag(row, row.tagReused, holder, check)) {
        rollback();
        row.id = 0;
        return TagCheck::Error;
    }
    if (check == TagCheck::Taken) {
        rollback();
        row.id = 0;
        return TagCheck::Taken;
    }
    if (!commit()) {
        row.id = 0;
        return TagCheck::Error;
    }
    return TagCheck::Free;
}

bool RecordsStore::updateState(long long id, const std::string &state, const std::string &ypifFile, long long ypifTime,
                               const std::string &reason)
{
    if (!open())
        return false;
    ReplyDeadline wait = replyDeadline();
    QSqlQuery query(db_);
    QString sql = QStringLiteral("UPDATE events SET state = ?, state_time = ?, ypif_file = ?");
    if (ypifTime != 0)
        sql += QStringLiteral(", ypif_time = ?");
    if (!reason.empty())
        sql += QStringLiteral(", reason = ?");
    query.prepare(sql + QStringLiteral(" WHERE id = ?"));
    query.addBindValue(q(state));
    query.addBindValue(q(NowUtc()));
    query.addBindValue(q(ypifFile));
    if (ypifTime != 0)
        query.addBindValue(static_cast<qlonglong>(ypifTime));
    if (!reason.empty())
        query.addBindValue(q(reason));
    query.addBindValue(id);
    if (!query.exec())
        return fail(query);
    return query.numRowsAffected() > 0 || failText("record " + std::to_string(id) + " is not in the database");
}

bool RecordsStore::releaseClaim(long long eventId)
{
    if (!open())
        return false;
    ReplyDeadline wait = replyDeadline();
    if (!begin())
        return false;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT network_id, tag FROM tag_claims WHERE event_id = ?"));
    query.addBindValue(eventId);
    if (!query.exec())
        return rollbackFailing(query);
    if (!query.next())
        return commit();  // the run claimed no tag, or another detector took it since
    const QVariant networkId = query.value(0);
    const QVariant tag = query.value(1);
    query.finish();
    query.prepare(QStringLiteral("DELETE FROM tag_claims WHERE event_id = ?"));
    query.addBindValue(eventId);
    if (!query.exec())
        return rollbackFailing(query);
    // A tag moved from a detector that may hold it goes back to the last such detector.
    query.prepare(QStringLiteral("INSERT INTO tag_claims (network_id, tag, mac, time, event_id) "
                                 "SELECT network_id, tag, mac, time, id FROM events WHERE network_id = ? AND tag = ? "
                                 "AND id <> ? AND state IN (?, ?, ?) ORDER BY id DESC LIMIT 1"));
    query.addBindValue(networkId);
    query.addBindValue(tag);
    query.addBindValue(eventId);
    query.addBindValue(q(RecordState::SENDING));
    query.addBindValue(q(RecordState::UNCONFIRMED));
    query.addBindValue(q(RecordState::PROVISIONED));
    if (!query.exec())
        return rollbackFailing(query);
    return commit();
}

bool RecordsStore::rollbackFailing(const QSqlQuery &query)
{
    fail(query);
    rollback();
    return false;
}

bool RecordsStore::addEvent(EventRow &row)
{
    if (!open())
        return false;
    ReplyDeadline wait = replyDeadline();
    QSqlQuery query(db_);
    return insertRow(query, row, false);
}

// A log record the tool wrote during a run it recorded live: the same detector and key (any case: the log
// upper-cases the key of some schemes), a reset for a reset, the log's second within the run.
bool RecordsStore::recordedLive(const EventRow &row, bool &found)
{
    found = false;
    qint64 logged = epochSeconds(row.time);
    if (logged < 0)
        return true;
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT time, state_time, join_key, state FROM events WHERE mac = ? AND import_key IS NULL"));
    query.addBindValue(q(row.mac));
    if (!query.exec())
        return fail(query);
    bool reset = row.state == RecordState::RESET;
    while (!found && query.next()) {
        if ((s(query.value(3)) == RecordState::RESET) != reset || upper(s(query.value(2))) != upper(row.joinKey))
            continue;
        // The log's stamp has whole seconds and is taken between the row's first and last write.
        qint64 first = epochSeconds(s(query.value(0)));
        qint64 last = epochSeconds(s(query.value(1)));
        found = first >= 0 && last >= 0 && logged >= first - 1 && logged <= last + 1;
    }
    return true;
}

bool RecordsStore::importEvent(const EventRow &row, bool *added)
{
    *added = false;
    if (!open())
        return false;
    ReplyDeadline wait = replyDeadline();
    if (!begin())
        return false;
    bool live = false;
    if (!recordedLive(row, live))
        return rollback(), false;
    if (live)
        return commit();
    QSqlQuery query(db_);
    EventRow stored = row;
    if (!insertRow(query, stored, true))
        return rollback(), false;
    *added = stored.id != 0;
    if (*added && !row.tag.empty()) {
        // A tag already claimed keeps its holder: the log tells history, not who holds the tag now.
        query.prepare(QStringLiteral("INSERT INTO tag_claims (network_id, tag, mac, time, event_id) "
                                     "VALUES (?, ?, ?, ?, ?) ON CONFLICT (network_id, tag) DO NOTHING"));
        query.addBindValue(row.networkId);
        query.addBindValue(q(row.tag));
        query.addBindValue(q(row.mac));
        query.addBindValue(q(row.time));
        query.addBindValue(stored.id);
        if (!query.exec())
            return fail(query), rollback(), false;
    }
    return commit();
}

ListStatement RecordsStore::ListQuery(const RecordFilter &filter)
{
    ListStatement statement;
    statement.sql = QStringLiteral("SELECT id, %1 FROM events WHERE 1 = 1").arg(QLatin1String(EVENT_COLUMNS));
    auto where = [&](const char *condition, const QVariant &value) {
        statement.sql += QLatin1String(" AND ") + QLatin1String(condition);
        statement.values << value;
    };
    if (!filter.mac.empty())
        where("mac = ?", q(NormalizedMac(filter.mac)));
    if (!filter.tag.empty())
        where("tag = ?", q(filter.tag));
    if (filter.networkId)
        where("network_id = ?", *filter.networkId);
    if (!filter.since.empty())
        where("time >= ?", q(filter.since));
    if (!filter.state.empty())
        where("state = ?", q(filter.state));
    // Oldest first by the row's own time (the number breaks ties): the order every time index already has,
    // so a --since is answered from its index rather than by walking every row in number order.
    statement.sql += QStringLiteral(" ORDER BY time, id");
    return statement;
}

bool RecordsStore::forEach(const RecordFilter &filter, const std::function<bool(const EventRow &)> &take)
{
    return forEachRow(ListQuery(filter), take);
}

bool RecordsStore::forEachRow(const ListStatement &statement, const std::function<bool(const EventRow &)> &take)
{
    if (!open())
        return false;
    if (!postgres_) {
        std::string error;
        switch (ReadSqliteRows(db_, statement, take, error)) {
        case SqliteRows::Done:
            return true;
        case SqliteRows::Failed:
            return failText(error);
        case SqliteRows::Unavailable:
            break;
        }
    }
    return select(statement, [&take](const QSqlQuery &query) { return take(rowFrom(query)); });
}

bool RecordsStore::run(const ListStatement &statement)
{
    if (!open())
        return false;
    ReplyDeadline wait = replyDeadline();
    QSqlQuery query(db_);
    query.prepare(statement.sql);
    for (const QVariant &value : statement.values)
        query.addBindValue(value);
    return query.exec() || fail(query);
}

bool RecordsStore::select(const ListStatement &statement, const std::function<bool(const QSqlQuery &)> &take)
{
    if (!open())
        return false;
    ReplyDeadline wait = replyDeadline();
    QSqlQuery query(db_);
    // Forward only: SQLite steps through the rows, and the PostgreSQL driver fetches them one by one.
    query.setForwardOnly(true);
    query.prepare(statement.sql);
    for (const QVariant &value : statement.values)
        query.addBindValue(value);
    if (!query.exec())
        return fail(query);
    // The clock runs while the server has the turn, not while the caller handles a row.
    while (query.next()) {
        wait.pause();
        bool more = take(query);
        wait.resume();
        if (!more)
            break;
    }
    if (query.lastError().isValid())
        return fail(query);
    return true;
}

bool RecordsStore::list(const RecordFilter &filter, std::vector<EventRow> &rows)
{
    return forEach(filter, [&](const EventRow &row) {
        rows.push_back(row);
        return true;
    });
}

std::string RecordsLocation(const std::optional<std::string> &given, const std::string &settingsValue,
                            const std::string &homeDir)
{
    if (given)
        return *given;
    if (!settingsValue.empty())
        return settingsValue;
    // Without a home folder the store is where the program started, named whole so that every message says
    // where, and so that it stays there when the working directory moves to the YPIF folder.
    return homeDir.empty() ? WholePath("vt_zezezo.db") : homeDir + PATH_SEPARATOR + "vt_zezezo.db";
}
