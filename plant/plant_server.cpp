/*
 * Serves the plant's page and read-only JSON and CSV API over HTTP, running handlers on eight
 * worker threads that each keep their own read-only records connection. Every request first passes
 * checkRequest, which allows only GET and HEAD and, when a token is set, requires it on every path
 * but the page's three files. Records listings are checked and their store opened before a chunked
 * provider streams them; summary and stations are built whole. RunPlant publishes the server in
 * `running` while it listens, so StopPlant can end it from another thread.
 */
#include "plant/plant_server.h"

#include "plant/bounded_queue.h"
#include "plant/plant_queries.h"

#include <QFile>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

constexpr std::size_t WORKERS = 8;
constexpr std::size_t QUEUED = 64;
constexpr std::size_t KEEP_ALIVE_REQUESTS = 100;
constexpr time_t TIMEOUT_S = 5;

// Set only between binding and the end of listening; StopPlant reads it from another thread, hence
// atomic.
std::atomic<httplib::Server *> running{nullptr};

// Every worker thread reads through a connection of its own, opened on first use and kept.
RecordsStore &threadStore(const std::string &location)
{
    // thread_local makes each worker open its own connection once and reuse it for every later
    // request on that thread.
    thread_local std::unique_ptr<RecordsStore> store;
    if (!store) {
        store = std::make_unique<RecordsStore>(location);
        store->setReadOnly(true);
    }
    return *store;
}

void sendError(httplib::Response &response, int status, const std::string &reason)
{
    response.status = status;
    response.set_content(ErrorJson(reason), "application/json");
}

// The store cannot be read: the reason names the store with any password masked, never a row.
void storeDown(httplib::Response &response, RecordsStore &store)
{
    // The reason is taken from the store before the connection is closed.
    sendError(response, 503, "the records database can not be read: " + store.error());
    store.close();
}

Parameters parameters(const httplib::Request &request)
{
    return Parameters(request.params.begin(), request.params.end());
}

// Compares every byte whatever the first difference: how long the check takes tells nothing of the token.
bool sameToken(const std::string &given, const std::string &token)
{
    // A length mismatch already marks a difference, while the loop still runs over the whole
    // token, comparing missing bytes of a shorter value against zero.
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

std::string resource(const char *name)
{
    QFile file(QStringLiteral(":/plant/") + QLatin1String(name));
    // A missing resource gives an empty body rather than a failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool isPage(const std::string &path)
{
    return path == "/" || path == "/plant.css" || path == "/plant.js";
}

httplib::Server::HandlerResponse checkRequest(const PlantOptions &options, const httplib::Request &request,
                                              httplib::Response &response)
{
    if (request.method != "GET" && request.method != "HEAD") {
        response.set_header("Allow", "GET, HEAD");
        sendError(response, 405, "only GET and HEAD are answered");
        return httplib::Server::HandlerResponse::Handled;
    }
    // The page itself carries no data: it asks for the token and sends it with every call of the API.
    if (!options.token.empty() && !isPage(request.path)) {
        std::string header = request.get_header_value("Authorization");
        const std::string bearer = "Bearer ";
        // The header must start with exactly "Bearer " and the remainder must equal the token byte
        // for byte.
        if (header.compare(0, bearer.size(), bearer) != 0 || !sameToken(header.substr(bearer.size()), options.token)) {
            response.set_header("WWW-Authenticate", "Bearer");
            sendError(response, 401, "an access token is needed (Authorization: Bearer TOKEN)");
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

template <typename Writer>
void streamed(const PlantOptions &options, const httplib::Request &request, httplib::Response &response,
              const char *type, Writer write)
{
    RecordsQuery query;
    std::string reason;
    // Errors here still go out with a status because nothing has been streamed yet; once the
    // chunked provider runs, a failure can only cut the response short.
    if (!ParseRecordsQuery(parameters(request), query, reason))
        return sendError(response, 400, reason);
    RecordsStore &store = threadStore(options.records);
    if (!store.open())
        return storeDown(response, store);
    // The query is copied because the provider runs after this handler returns; options refers to
    // RunPlant's options, which outlive the server.
    response.set_chunked_content_provider(type, [&options, query, write](std::size_t, httplib::DataSink &sink) {
        // The store is fetched again inside the provider so it reads through the connection of the
        // thread running it.
        RecordsStore &reader = threadStore(options.records);
        bool whole = write(reader, query, [&sink](const std::string &text) { return sink.write(text.data(), text.size()); });
        // A failed or abandoned write closes the connection and returns false, ending the response
        // without done().
        if (!whole) {
            reader.close();
            return false;
        }
        sink.done();
        return true;
    });
}

void routes(httplib::Server &server, const PlantOptions &options)
{
    for (const auto &file : {std::tuple{"/", "index.html", "text/html; charset=utf-8"},
                             {"/plant.css", "plant.css", "text/css; charset=utf-8"},
                             {"/plant.js", "plant.js", "text/javascript; charset=utf-8"}}) {
        const char *type = std::get<2>(file);
        // Files are read once when routes are set up and served from memory after that.
        std::string body = resource(std::get<1>(file));
        server.Get(std::get<0>(file), [body, type](const httplib::Request &, httplib::Response &response) {
            response.set_content(body, type);
        });
    }
    // Browsers ask for an icon on their own; there is none.
    server.Get("/favicon.ico", [](const httplib::Request &, httplib::Response &response) { response.status = 204; });
    server.Get("/api/v1/records", [&options](const httplib::Request &request, httplib::Response &response) {
        streamed(options, request, response, "application/json", WriteRecordsJson);
    });
    server.Get("/api/v1/records.csv", [&options](const httplib::Request &request, httplib::Response &response) {
        response.set_header("Content-Disposition", "attachment; filename=\"records.csv\"");
        streamed(options, request, response, "text/csv; charset=utf-8", WriteRecordsCsv);
    });
    server.Get("/api/v1/summary", [&options](const httplib::Request &request, httplib::Response &response) {
        SummaryQuery query;
        std::string reason, body;
        if (!ParseSummaryQuery(parameters(request), query, reason))
            return sendError(response, 400, reason);
        RecordsStore &store = threadStore(options.records);
        if (!WriteSummaryJson(store, query, body))
            return storeDown(response, store);
        response.set_content(body, "application/json");
    });
    server.Get("/api/v1/stations", [&options](const httplib::Request &request, httplib::Response &response) {
        std::string reason, body;
        // Any parameter at all is refused rather than ignored.
        if (!request.params.empty())
            return sendError(response, 400, "stations takes no parameters");
        RecordsStore &store = threadStore(options.records);
        if (!WriteStationsJson(store, options.silentAfterS, body))
            return storeDown(response, store);
        response.set_content(body, "application/json");
    });
}

void limits(httplib::Server &server)
{
    // The server's task queue gets eight workers and room for 64 waiting connections.
    server.new_task_queue = [] { return new BoundedQueue(WORKERS, QUEUED); };
    server.set_payload_max_length(0);
    server.set_read_timeout(TIMEOUT_S, 0);
    server.set_write_timeout(TIMEOUT_S, 0);
    // Idle keep-alive connections close after five seconds, and a connection is closed after 100
    // requests.
    server.set_keep_alive_timeout(TIMEOUT_S);
    server.set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    server.set_default_headers({
        {"Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
}

}  // namespace

// Only numeric addresses are recognized: any IPv4 address starting with 127, or the IPv6 address
// ::1; a name such as "localhost" gives false.
bool IsLoopback(const std::string &host)
{
    unsigned char address[16];
    if (inet_pton(AF_INET, host.c_str(), address) == 1)
        return address[0] == 127;
    static const unsigned char LOOPBACK6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return inet_pton(AF_INET6, host.c_str(), address) == 1 && std::equal(address, address + 16, LOOPBACK6);
}

int RunPlant(const PlantOptions &options)
{
    httplib::Server server;
    limits(server);
    server.set_pre_routing_handler([&options](const httplib::Request &request, httplib::Response &response) {
        return checkRequest(options, request, response);
    });
    routes(server, options);
    // Only fills an empty body, so the JSON errors that handlers set are kept.
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty())
            response.set_content(ErrorJson(response.status == 404 ? "no such page" : "the request can not be answered"),
                                 "application/json");
    });
    int port = options.port;
    // Port 0 lets the system choose, and the chosen port replaces `port` for the message below; a
    // fixed port has only to bind.
    if (port == 0 ? (port = server.bind_to_any_port(options.host)) <= 0 : !server.bind_to_port(options.host, port)) {
        std::fprintf(stderr, "vt_zezezo-plant: can not listen on %s:%d.\n", options.host.c_str(), options.port);
        return 1;
    }
    // Published after binding succeeds and before listening, so a stop request never reaches a
    // server that is not yet bound.
    running = &server;
    // The flush makes the line visible right away even when stdout is not a terminal.
    std::printf("Listening on http://%s:%d/\n", options.host.c_str(), port);
    std::fflush(stdout);
    bool served = server.listen_after_bind();
    running = nullptr;
    return served ? 0 : 1;
}

void StopPlant()
{
    // When no server is running this does nothing.
    if (httplib::Server *server = running.load())
        server->stop();
}
