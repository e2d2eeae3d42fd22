// The records database: one row per provisioning or reset, written before the key goes out, and the
// claims that give each device tag of a network to one detector. SQLite by default, PostgreSQL for a plant;
// one schema, created and migrated on first use.
#pragma once

#include <QSqlDatabase>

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
    std::string state;         // sending, provisioned, unconfirmed, reset
    std::string stateTime;
    bool tagReused = false;    // the technician gave a tag that another detector held
    std::string importKey;     // an imported log record's text: a second import of it adds nothing
};

struct RecordFilter {
    std::string mac;
    std::string tag;
    std::optional<int> networkId;
    std::string since;  // rows at or after this time (ISO 8601 text, a date is enough)
    std::string state;
};

struct TagHolder {
    std::string mac;
    std::string time;
};

enum class TagCheck { Free, Taken, Error };

class RecordsStore {
public:
    // "postgresql://..." or "postgres://..." names a server; anything else is an SQLite file.
    explicit RecordsStore(std::string location);
    ~RecordsStore();
    RecordsStore(const RecordsStore &) = delete;
    RecordsStore &operator=(const RecordsStore &) = delete;

    // Connects (or opens the file) and brings the schema up to date; error() says why not.
    bool open();
    bool isOpen() const;
    // Lets go of the connection; the next use connects again (a server back after a restart).
    void close();
    const std::string &error() const { return error_; }
    // The location for messages: a password in the URL is masked.
    std::string displayLocation() const;

    // Who holds the tag in the network, when it is a detector other than `mac`.
    TagCheck checkTag(int networkId, const std::string &tag, const std::string &mac, TagHolder &holder);
    // Inserts the row (state "sending") and claims its tag in one committed transaction; fills row.id.
    // Taken: another detector won the tag first, nothing was written.
    TagCheck commitSending(EventRow &row, TagHolder &holder);
    bool updateState(long long id, const std::string &state, const std::string &ypifFile);
    bool addEvent(EventRow &row);
    // Adds a row read from a log; *added is false when the same record was imported before.
    bool importEvent(const EventRow &row, bool *added);
    bool list(const RecordFilter &filter, std::vector<EventRow> &rows);

    static std::string NormalizedMac(const std::string &mac);
    static std::string NowUtc();

private:
    bool begin();
    bool commit();
    void rollback();
    bool fail(const class QSqlQuery &query);
    bool failText(const std::string &what);
    bool migrate();
    bool openSqlite();
    bool enableWal(class QSqlQuery &query);
    bool openPostgres();
    bool claimTag(const EventRow &row, bool moveClaim, TagHolder &holder, TagCheck &check);

    std::string location_;
    bool postgres_ = false;
    QString connection_;
    QSqlDatabase db_;
    std::string error_;
};

// The store named on the command line, else by RecordsDatabase in the settings, else vt_zezezo.db in the home
// folder (a bare name when there is none, as for the log).
std::string RecordsLocation(const std::optional<std::string> &given, const std::string &settingsValue,
                            const std::string &homeDir);
