// vt_zezezo-plant over real databases: every endpoint on SQLite and on a real PostgreSQL server, the rules
// for parameters, methods and the access token, and a real station's live state through a batch of
// simulated detectors, up to the station being killed.
#include "records/live_publisher.h"
#include "records/records_store.h"
#include "tests/support/cli_process.h"
#include "tests/support/plant_process.h"
#include "tests/support/postgres_server.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_home.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Db { Sqlite, Postgres };

// Holds one test database: for PostgreSQL a private server whose URL is the location, for SQLite a
// file inside the temporary home; the members are destroyed in reverse order, so the server goes
// before the home folder.
struct Store {
    TempHome home;
    std::unique_ptr<PostgresServer> server;
    std::string location;

    explicit Store(Db db)
    {
        if (db == Db::Postgres) {
            server = std::make_unique<PostgresServer>();
            location = server->url();
        } else {
            location = home.path() + "/records.db";
        }
    }
};

// A failed request or a body that is not a JSON object gives an empty object, so later lookups
// yield empty arrays and the size assertions fail instead of the test crashing.
QJsonObject Json(const httplib::Result &result)
{
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object() : QJsonObject();
}

// Builds a stored event for station bench-7 on COM11 with network ID 890, deriving the MAC from
// the serial's last character; for "WGD-1" that is "0013A20041000" + "1" + "00" =
// "0013A20041000100". The serial must not be empty.
EventRow Row(const std::string &serial, const std::string &tag, const std::string &state, const std::string &key)
{
    EventRow row;
    row.time = RecordsStore::NowUtc();
    row.station = "bench-7";
    row.port = "COM11";
    row.serial = serial;
    row.mac = "0013A20041000" + serial.substr(serial.size() - 1, 1) + "00";
    row.tag = tag;
    row.networkId = 890;
    row.joinKey = key;
    row.state = state;
    row.stateTime = row.time;
    return row;
}

// Every response a test read, to look for join keys at the end.
struct Client {
    httplib::Client http;
    std::vector<std::string> bodies;

    // Reads may wait up to 10 seconds before the request counts as failed.
    explicit Client(int port) : http("127.0.0.1", port) { http.set_read_timeout(10, 0); }
    httplib::Result get(const std::string &path, const httplib::Headers &headers = {})
    {
        httplib::Result result = http.Get(path.c_str(), headers);
        // Only answered requests are kept; a failed one leaves no body to scan.
        if (result)
            bodies.push_back(result->body);
        return result;
    }
    // Fails for any kept body that names the join_key field or contains any of the given key
    // values.
    void expectNoKey(const std::vector<std::string> &keys) const
    {
        for (const std::string &body : bodies) {
            EXPECT_EQ(body.find("join_key"), std::string::npos) << body;
            for (const std::string &key : keys)
                EXPECT_EQ(body.find(key), std::string::npos) << "a join key in: " << body;
        }
    }
};

class PlantEndpoints : public testing::TestWithParam<Db> {};

TEST_P(PlantEndpoints, AnswerFromTheRecordsAndTheLiveState)
{
    Store store(GetParam());
    // The message is built only when the assertion fails, which needs a server to exist, so the
    // dereference happens only then.
    ASSERT_TRUE(!store.server || store.server->ready()) << store.server->error();
    std::vector<std::string> keys = {"5EC12E7A11B2C3D4", "5EC12E7A11B2C3D5", "5EC12E7A11B2C3D6"};
    {
        RecordsStore writer(store.location);
        ASSERT_TRUE(writer.open()) << writer.error();
        std::vector<EventRow> rows = {Row("WGD-1", "T-1", "provisioned", keys[0]),
                                      Row("WGD-2", "=HYPERLINK(1)", "unconfirmed", keys[1]),
                                      Row("WGD-3", "T-3", "failed", keys[2])};
        for (EventRow &row : rows)
            ASSERT_TRUE(writer.addEvent(row)) << writer.error();
        // The publisher lives only in this block, so it is destroyed before the plant starts; the
        // later "stopped" check for COM11 depends on that.
        LivePublisher live(store.location, "bench-7");
        live.publish({"COM11", LiveState::PROVISIONING, "T-4", "WGD-4", "0013A20041000400", "", ""});
        live.publish({"COM12", LiveState::FAILED, "T-5", "WGD-5", "", "no answer from the detector", ""});
    }
    PlantProcess plant(store.location);
    ASSERT_TRUE(plant.ready()) << plant.output();
    Client client(plant.port());

    QJsonArray all = Json(client.get("/api/v1/records"))["records"].toArray();
    // The index 1 check below relies on the records coming back in the order they were added.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[1].toObject()["serial"].toString(), "WGD-2");
    EXPECT_EQ(all[1].toObject()["network_id"].toInt(), 890);

    QJsonArray bySerial = Json(client.get("/api/v1/records?serial=WGD-3"))["records"].toArray();
    ASSERT_EQ(bySerial.size(), 1);
    EXPECT_EQ(bySerial[0].toObject()["state"].toString(), "failed");
    // The test expects the "done" filter, together with the station, to match exactly one of the
    // three stored states.
    EXPECT_EQ(Json(client.get("/api/v1/records?state=done&station=bench-7"))["records"].toArray().size(), 1);

    // Paging: three records with limit 2 give two records and a cursor string; the cursor request
    // gives the remaining WGD-3 and a null cursor to mark the end.
    QJsonObject first = Json(client.get("/api/v1/records?limit=2"));
    ASSERT_EQ(first["records"].toArray().size(), 2);
    ASSERT_TRUE(first["next_cursor"].isString());
    QJsonObject rest = Json(client.get("/api/v1/records?limit=2&cursor=" + first["next_cursor"].toString().toStdString()));
    ASSERT_EQ(rest["records"].toArray().size(), 1);
    EXPECT_EQ(rest["records"].toArray()[0].toObject()["serial"].toString(), "WGD-3");
    EXPECT_TRUE(rest["next_cursor"].isNull());

    httplib::Result csv = client.get("/api/v1/records.csv");
    ASSERT_TRUE(csv);
    // Three records give four line ends, one more than the record rows.
    EXPECT_EQ(std::count(csv->body.begin(), csv->body.end(), '\n'), 4) << csv->body;
    // The tag that begins with '=' must come out with a leading apostrophe, so a spreadsheet shows
    // it as text and not as a formula.
    EXPECT_NE(csv->body.find(",'=HYPERLINK(1),"), std::string::npos) << csv->body;

    // The three stored states give one each in the hourly totals.
    QJsonObject totals = Json(client.get("/api/v1/summary?bucket=hour"))["totals"].toObject();
    EXPECT_EQ(totals["provisioned"].toInt(), 1);
    EXPECT_EQ(totals["unconfirmed"].toInt(), 1);
    EXPECT_EQ(totals["failed"].toInt(), 1);

    // Both published ports are listed in publishing order: COM11 first, and COM12 carrying its
    // failure reason second.
    QJsonArray ports = Json(client.get("/api/v1/stations"))["ports"].toArray();
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[1].toObject()["reason"].toString(), "no answer from the detector");
    EXPECT_TRUE(ports[0].toObject()["stopped"].toBool());  // the publisher went away cleanly
    // A port whose publisher stopped is not reported as silent, even though no further update
    // comes for it.
    EXPECT_FALSE(ports[0].toObject()["silent"].toBool());

    // The page checks expect framing to be refused, content types not to be sniffed, scripts only
    // from the page's own origin, and no inline script element in the body.
    httplib::Result page = client.get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);  // no inline script
    // Every body read above, the CSV and the page included, must hold none of the three keys.
    client.expectNoKey(keys);
}

INSTANTIATE_TEST_SUITE_P(Databases, PlantEndpoints, testing::Values(Db::Sqlite, Db::Postgres),
                         [](const auto &info) { return info.param == Db::Sqlite ? "Sqlite" : "Postgres"; });

class PlantRules : public testing::Test {
protected:
    TempHome home;
    std::string location = home.path() + "/records.db";

    // Opening a writer once creates the empty records database, so each rules test starts the
    // plant against an existing, empty store.
    void SetUp() override
    {
        RecordsStore writer(location);
        ASSERT_TRUE(writer.open()) << writer.error();
    }
};

TEST_F(PlantRules, BadParametersGet400WithOneLineReason)
{
    PlantProcess plant(location);
    ASSERT_TRUE(plant.ready()) << plant.output();
    Client client(plant.port());
    // Each path breaks one rule: a limit of zero, non-numeric or too large, negative values, dates
    // that do not parse or do not exist, an unknown state, MAC or parameter, a repeated tag, a bad
    // cursor or one combined with an offset, a control character, an unknown bucket, a range that
    // ends before it starts or spans most of a year, and an unknown stations parameter.
    const char *paths[] = {
        "/api/v1/records?limit=0",           "/api/v1/records?limit=abc",
        "/api/v1/records?limit=100001",      "/api/v1/records?offset=-1",
        "/api/v1/records?since=yesterday",   "/api/v1/records?until=2026-13-01",
        "/api/v1/records?state=lost",        "/api/v1/records?mac=xyz",
        "/api/v1/records?colour=red",        "/api/v1/records?tag=a&tag=b",
        "/api/v1/records?cursor=%21%21",     "/api/v1/records?cursor=abc&offset=1",
        "/api/v1/records?serial=%01",        "/api/v1/records.csv?limit=-5",
        "/api/v1/summary?bucket=day",        "/api/v1/summary?since=2026-12-02&until=2026-12-01",
        "/api/v1/summary?since=2026-01-01&until=2026-12-01",
        "/api/v1/stations?all=1",
    };
    for (const char *path : paths) {
        httplib::Result result = client.get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 400) << path;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << path;
        // Exactly one newline means the error body is a single JSON line ending in a line break.
        EXPECT_EQ(std::count(result->body.begin(), result->body.end(), '\n'), 1) << result->body;
        EXPECT_FALSE(Json(result)["error"].toString().isEmpty()) << path << ": " << result->body;
    }
    // A 200-character tag is refused as well.
    httplib::Result huge = client.get("/api/v1/records?tag=" + std::string(200, 'A'));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 400);
}

// A row holding a terminal escape (another program's, or an import's): the CSV shows it escaped, the JSON as
// \u001b, and neither carries the raw byte to whoever opens it.
TEST_F(PlantRules, AStoredTerminalEscapeLeavesEscaped)
{
    {
        RecordsStore writer(location);
        ASSERT_TRUE(writer.open()) << writer.error();
        EventRow odd = Row("WGD-7", "T-7", "provisioned", "5EC12E7A11B2C3D7");
        // The serial carries a raw ESC byte followed by a screen-clearing sequence.
        odd.serial = "WGD-\x1b[2J7";
        ASSERT_TRUE(writer.addEvent(odd)) << writer.error();
    }
    PlantProcess plant(location);
    ASSERT_TRUE(plant.ready()) << plant.output();
    Client client(plant.port());
    for (const char *path : {"/api/v1/records.csv", "/api/v1/records"}) {
        httplib::Result result = client.get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->body.find('\x1b'), std::string::npos) << path << ": " << result->body;
    }
    // bodies[0] is the CSV answer, the first request of the loop above, where the ESC byte must
    // appear as the four characters \x1b.
    EXPECT_NE(client.bodies[0].find(",WGD-\\x1b[2J7,"), std::string::npos) << client.bodies[0];
    QJsonArray rows = Json(client.get("/api/v1/records"))["records"].toArray();
    ASSERT_EQ(rows.size(), 1) << client.bodies.back();
    // Decoding the JSON gives back the raw ESC character, so the JSON carried it as an escape and
    // not as the byte.
    EXPECT_EQ(rows[0].toObject()["serial"].toString(), QString::fromUtf8("WGD-\x1b[2J7"));
    client.expectNoKey({"5EC12E7A11B2C3D7"});
}

TEST_F(PlantRules, OnlyGetAndHeadAreAnswered)
{
    PlantProcess plant(location);
    ASSERT_TRUE(plant.ready()) << plant.output();
    httplib::Client client("127.0.0.1", plant.port());
    // For each path, POST and DELETE must get 405 with an Allow header naming GET and HEAD, while
    // HEAD gets 200 with an empty body.
    for (const char *path : {"/", "/api/v1/records", "/api/v1/stations"}) {
        httplib::Result post = client.Post(path, "x", "text/plain");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, 405) << path;
        EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
        httplib::Result del = client.Delete(path);
        ASSERT_TRUE(del);
        EXPECT_EQ(del->status, 405) << path;
        httplib::Result head = client.Head(path);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200) << path;
        EXPECT_TRUE(head->body.empty());
    }
}

TEST_F(PlantRules, AnotherAddressNeedsTheToken)
{
    // Listening on all interfaces without a token file must make the program exit with code 2
    // within 10 seconds and name the missing option.
    CliResult refused = RunProgram("vt_zezezo-plant", home.path(), {"--records", location, "--listen", "0.0.0.0:0"}, 10000);
    EXPECT_EQ(refused.exitCode, 2) << Show(refused);
    EXPECT_NE(refused.err.find("needs --token-file"), std::string::npos) << Show(refused);

    QFile shortToken(QString::fromStdString(home.path() + "/short"));
    ASSERT_TRUE(shortToken.open(QIODevice::WriteOnly));
    // A token this short is refused with the same exit code.
    shortToken.write("tooshort\n");
    shortToken.close();
    CliResult weak = RunProgram("vt_zezezo-plant", home.path(),
                                {"--records", location, "--listen", "0.0.0.0:0", "--token-file", home.path() + "/short"}, 10000);
    EXPECT_EQ(weak.exitCode, 2) << Show(weak);

    const std::string token = "Zm9vYmFyYmF6cXV4cXV1eGNvcmdlZ3JhdWx0Z2FycGx5";
    QFile tokenFile(QString::fromStdString(home.path() + "/token"));
    ASSERT_TRUE(tokenFile.open(QIODevice::WriteOnly));
    tokenFile.write(QByteArray::fromStdString(token + "\n"));
    tokenFile.close();
    // With an accepted token file the plant starts on all interfaces and must warn that the
    // traffic is not encrypted.
    PlantProcess plant(location, {"--listen", "0.0.0.0:0", "--token-file", home.path() + "/token"});
    ASSERT_TRUE(plant.ready()) << plant.output();
    EXPECT_NE(plant.output().find("not encrypted"), std::string::npos) << plant.output();
    Client client(plant.port());
    httplib::Result without = client.get("/api/v1/stations");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 401);
    // The wrong token drops the first character and appends 'x', so it has the same length as the
    // right one and differs only in content.
    httplib::Result wrong = client.get("/api/v1/stations", {{"Authorization", "Bearer " + token.substr(1) + "x"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    httplib::Result with = client.get("/api/v1/stations", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(with);
    EXPECT_EQ(with->status, 200);
    httplib::Result page = client.get("/");  // the page asks for the token itself
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

// The live state of one port of the station's rows, by port name.
QJsonObject LivePortOf(Client &client, const char *port)
{
    for (const auto &value : Json(client.get("/api/v1/stations"))["ports"].toArray())
        if (value.toObject()["port"].toString() == QLatin1String(port))
            return value.toObject();
    return {};
}

TEST(PlantLive, PortsChangeLiveAndAKilledStationShowsSilent)
{
    TempHome home;
    std::string location = home.path() + "/records.db";
    {
        RecordsStore writer(location);
        ASSERT_TRUE(writer.open()) << writer.error();
    }
    // Enough detectors to kill the station while it works; the second port's first detector never confirms.
    SimProcess first(home.portsDir(), 11, {"--mac", "0013A20041000100", "--serial", "WGD0100000", "--count", "6"});
    SimProcess second(home.portsDir(), 12, {"--mac", "0013A20041000200", "--serial", "WGD0200000", "--count", "6",
                                            "--fail-detector", "1"});
    ASSERT_TRUE(first.ready() && second.ready()) << first.error() << second.error();
    QFile rows(QString::fromStdString(home.path() + "/rows.csv"));
    ASSERT_TRUE(rows.open(QIODevice::WriteOnly));
    // Twelve tags, one for each of the twelve detectors the two ports will see.
    rows.write("L-1\nL-2\nL-3\nL-4\nL-5\nL-6\nL-7\nL-8\nL-9\nL-10\nL-11\nL-12\n");
    rows.close();
    PlantProcess plant(location, {"--silent-after", "1"});
    ASSERT_TRUE(plant.ready()) << plant.output();
    Client client(plant.port());

    QProcess station;
    StartCli(station, home.path(), {"provision", "--batch", "rows.csv", "--network-id", "890", "--port", "COM11,COM12",
                                    "--records", location, "--live-heartbeat", "200"});
    std::string said;
    std::set<std::string> seen;
    bool failedSeen = false;
    QDeadlineTimer deadline(20000);
    // Polls both ports until "provisioning", "done" and a failure with a reason have all been
    // seen, or 20 seconds pass.
    while (!deadline.hasExpired() && !(failedSeen && seen.count("provisioning") && seen.count("done"))) {
        for (const char *port : {"COM11", "COM12"}) {
            QJsonObject live = LivePortOf(client, port);
            seen.insert(live["state"].toString().toStdString());
            // A failure counts only when it carries a reason; "unconfirmed" counts as a failure as
            // well.
            bool failed = live["state"].toString() == "failed" || live["state"].toString() == "unconfirmed";
            failedSeen = failedSeen || (failed && !live["reason"].toString().isEmpty());
        }
        // Waiting up to 100 ms for output also paces the polling; the collected output goes into
        // the failure message for "done".
        station.waitForReadyRead(100);
        said += station.readAll().toStdString();
    }
    std::string states;
    for (const std::string &state : seen)
        states += state + "; ";
    EXPECT_TRUE(seen.count("provisioning")) << "states seen: " << states << client.bodies.back();
    EXPECT_TRUE(seen.count("done")) << "states seen: " << states << said;
    EXPECT_TRUE(failedSeen) << "a failed detector shows with its reason";
    // A station that is still sending heartbeats must not show as silent.
    EXPECT_FALSE(LivePortOf(client, "COM11")["silent"].toBool());

    // The batch must still be running, so that the kill stops it in the middle of its work and not
    // after a normal end.
    ASSERT_EQ(station.state(), QProcess::Running) << "the batch should still be running";
    ::kill(static_cast<pid_t>(station.processId()), SIGKILL);
    station.waitForFinished(5000);
    QDeadlineTimer silent(10000);
    bool allSilent = false;
    // Polls every 200 ms for up to 10 seconds until both of the killed station's ports show as
    // silent.
    while (!silent.hasExpired() && !allSilent) {
        allSilent = LivePortOf(client, "COM11")["silent"].toBool() && LivePortOf(client, "COM12")["silent"].toBool();
        QThread::msleep(200);
    }
    EXPECT_TRUE(allSilent) << "a killed station's ports show as silent: " << client.bodies.back();

    // Collects the join keys the batch stored, then fetches the records as JSON and CSV so that
    // the key check covers them too.
    std::vector<std::string> keys;
    RecordsStore reader(location);
    std::vector<EventRow> stored;
    ASSERT_TRUE(reader.list({}, stored)) << reader.error();
    for (const EventRow &row : stored)
        if (!row.joinKey.empty())
            keys.push_back(row.joinKey);
    EXPECT_FALSE(keys.empty());
    client.get("/api/v1/records");
    client.get("/api/v1/records.csv");
    client.expectNoKey(keys);
}

}  // namespace
