// The records database: one row per provisioning or reset, written before anything reaches the detector, and the
// claims that give each device tag of a network to one detector. SQLite by default, PostgreSQL for a plant;
// one schema, created and migrated on first use.
#pragma once

#include <QSqlDatabase>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct EventRow {
    long long id = 0;
    std::string time;          // UTC, ISO 8601
    std::string station;       // host name
    std::string port;          // "COM7 (/dev/pts/3)"
    std::string operatorName;  // OS user name
    std::string toolVersion;
    std::string serial;
    std::string hwVersion;
    std::string swVersion;
    std::string mac;           // upper-case hex digits, no separators
    std::string scheme;        // key-only, tagged, ypif
    int networkId = 0;
    std::string tag;
    std::string joinKey;       // as sent
    std::string ypifFile;
    std::string state;         // one of RecordState (records/record_states.h)
    std::string stateTime;
    long long ypifTime = 0;    // the time field of the YPIF file's record as the export wrote it; 0: none
    bool tagReused = false;    // the technician gave a tag that another detector held
    std::string importKey;     // an imported log record's text: a second import of it adds nothing
    std::string reason;        // failed or unconfirmed: why, in one line
};

struct RecordFilter {
    std::string mac;
    std::string tag;
    std::optional<int> networkId;
    std::string since;  // rows at or after this time (ISO 8601 text, a date is enough)
    std::string state;
};

// The list's query: the statement (with ? placeholders) and its values, in the order of the placeholders.
struct ListStatement {
    QString sql;
    QVariantList values;
};

struct TagHolder {
    std::string mac;
    std::string time;
};

enum class TagCheck { Free, Taken, Error };

class RecordsStore {
public:
    // "postgresql://..." or "postgres://..." (any case) names a server; anything else is an SQLite file.
    explicit RecordsStore(std::string location);
    ~RecordsStore();
    RecordsStore(const RecordsStore &) = delete;
    RecordsStore &operator=(const RecordsStore &) = delete;

    // Before open(): the store is only read. SQLite opens an existing file read-only, PostgreSQL runs every
    // transaction read-only, and the schema is checked, never changed.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // How long a call waits for the server's reply on a connection already open before it drops the connection
    // and fails (10 s unless set).
    void setReplyLimit(std::chrono::milliseconds limit) { replyLimit_ = limit; }
    // Connects (or opens the file) and brings the schema up to date; error() says why not.
    bool open();
    bool isOpen() const;
    // Lets go of the connection; the next use connects again (a server back after a restart).
    void close();
    // Why the last operation failed: one line, ending with a full stop.
    const std::string &error() const { return error_; }
    // The location for messages: a password in the URL is masked.
    std::string displayLocation() const;

    // Who holds the tag in the network, when it is a detector other than `mac`.
    TagCheck checkTag(int networkId, const std::string &tag, const std::string &mac, TagHolder &holder);
    // Inserts the row in its state and claims its tag in one committed transaction; fills row.id.
    // A claim held by another detector moves only when row.tagReused.
    // Taken: another detector won the tag first, nothing was written.
    TagCheck commitRow(EventRow &row, TagHolder &holder);
    // The same, under its former name.
    TagCheck commitSending(EventRow &row, TagHolder &holder) { return commitRow(row, holder); }
    // `ypifTime` and `reason` are kept only when not 0 or empty.
    bool updateState(long long id, const std::string &state, const std::string &ypifFile, long long ypifTime = 0,
                     const std::string &reason = "");
    // Lets go of the tag claimed by the run of row `eventId`, which ended before its key went out; a tag
    // moved from another detector goes back to the last one that may hold it.
    bool releaseClaim(long long eventId);
    bool addEvent(EventRow &row);
    // Adds a row read from a log; *added is false when the same record was imported before, or when the
    // record is one the tool recorded live (the same MAC and key, the log's time within the row's run).
    bool importEvent(const EventRow &row, bool *added);
    // Hands each row to `take` as the database yields it, oldest first, without holding them; `take`
    // returns false to stop.
    bool forEach(const RecordFilter &filter, const std::function<bool(const EventRow &)> &take);
    // The same for a statement of the caller's that selects a row's columns in the list's order (id, then those
    // of addEvent): straight from SQLite where Qt's driver shares its library, else through Qt SQL.
    bool forEachRow(const ListStatement &statement, const std::function<bool(const EventRow &)> &take);
    bool list(const RecordFilter &filter, std::vector<EventRow> &rows);
    static ListStatement ListQuery(const RecordFilter &filter);
    // Runs one statement of the caller's, its values bound in order.
    bool run(const ListStatement &statement);
    // Runs one query of the caller's and hands each row to `take` as the database yields it; `take` returns
    // false to stop.
    bool select(const ListStatement &statement, const std::function<bool(const class QSqlQuery &)> &take);

    static std::string NormalizedMac(const std::string &mac);
    static std::string NowUtc();

private:
    bool begin();
    bool commit();
    void rollback();
    bool rollbackFailing(const class QSqlQuery &query);
    bool fail(const class QSqlQuery &query);
    bool failText(const std::string &what);
    bool migrate();
    bool knownSchema();
    bool openSqlite();
    bool enableWal(class QSqlQuery &query);
    bool openPostgres();
    bool postgresOptions(const class QUrl &url, class QString &options);
    bool claimTag(const EventRow &row, bool moveClaim, TagHolder &holder, TagCheck &check);
    bool insertRow(class QSqlQuery &query, EventRow &row, bool skipKnownImport);
    bool recordedLive(const EventRow &row, bool &found);
    // The limit on the server's reply to one call; a call it cuts says so in error() and drops the connection.
    class ReplyDeadline replyDeadline();
    void notAnswering();
    bool sideFilesStillUsable();

    std::string location_;
    bool postgres_ = false;
    bool readOnly_ = false;
    QString connection_;
    QSqlDatabase db_;
    std::string error_;
    std::chrono::milliseconds replyLimit_{10000};
    bool abandoned_ = false;  // SQLite's shared memory can no longer be written: the connection is never touched again
};

// True for a PostgreSQL URL: the scheme postgresql:// or postgres://, in any case.
bool IsPostgresLocation(const std::string &location);
// The location with any password of a URL in it removed ("scheme://user:pw@host" becomes "scheme://user@host"),
// whatever the location is: for every message that names it.
std::string MaskedLocation(const std::string &location);
// A reason as one sentence: the lines of a multi-line driver message joined, blanks folded, a full stop at
// the end.
std::string OneSentence(const std::string &text);

// The store named on the command line, else by RecordsDatabase in the settings, else vt_zezezo.db in the home
// folder (a bare name when there is none, as for the log).
std::string RecordsLocation(const std::optional<std::string> &given, const std::string &settingsValue,
                            const std::string &homeDir);
