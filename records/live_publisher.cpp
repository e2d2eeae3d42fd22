#include "records/live_publisher.h"

#include "records/records_store.h"

#include <QSysInfo>
#include <QSqlQuery>
#include <QVariant>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr std::chrono::milliseconds RETRY{1000};

// A live write that cannot have the database now gives up soon and is tried again: it never queues behind
// a long transaction of another program. And its commits wait for no disk flush: the live state is rewritten
// within seconds, and this connection writes nothing else (the records keep their own connection's rules).
constexpr const char *SQLITE_SETTINGS[] = {"PRAGMA busy_timeout = 500", "PRAGMA synchronous = NORMAL"};

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

}  // namespace

struct LivePublisher::Shared {
    std::string location;
    std::string station;
    std::chrono::milliseconds heartbeat;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::map<std::string, LivePort> ports;  // the latest state of every port, by port
    std::map<std::string, bool> pending;    // ports whose latest state is not yet written
    bool stopping = false;
    bool finished = false;

    void run();
    void serve(RecordsStore &store);
    bool tune(RecordsStore &store);
    bool writeAll(RecordsStore &store, const std::vector<LivePort> &batch, const std::string &now, bool stopped);
    bool write(RecordsStore &store, const LivePort &port, const std::string &now, bool stopped);
};

bool LivePublisher::Shared::tune(RecordsStore &store)
{
    if (!store.open())
        return false;
    if (IsPostgresLocation(location))
        return true;
    for (const char *setting : SQLITE_SETTINGS)
        if (!store.run({QString::fromLatin1(setting), {}}))
            return false;
    return true;
}

// On SQLite every port that changed goes in one transaction: one commit, and the file's write lock taken once
// and briefly, so the station's own records writes hardly ever meet it. A server locks rows, not the file.
bool LivePublisher::Shared::writeAll(RecordsStore &store, const std::vector<LivePort> &batch, const std::string &now,
                                     bool stopped)
{
    if (IsPostgresLocation(location)) {
        for (const LivePort &port : batch)
            if (!write(store, port, now, stopped))
                return false;
        return true;
    }
    if (batch.empty())
        return true;
    if (!store.run({QStringLiteral("BEGIN IMMEDIATE"), {}})) {
        store.close();
        return false;
    }
    for (const LivePort &port : batch)
        if (!write(store, port, now, stopped))
            return false;  // the connection is closed, and its transaction with it
    if (store.run({QStringLiteral("COMMIT"), {}}))
        return true;
    store.close();
    return false;
}

bool LivePublisher::Shared::write(RecordsStore &store, const LivePort &port, const std::string &now, bool stopped)
{
    ListStatement upsert;
    upsert.sql = QStringLiteral(
        "INSERT INTO live_ports (station, port, state, tag, serial, mac, reason, since, heartbeat, stopped) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (station, port) DO UPDATE SET state = excluded.state, "
        "tag = excluded.tag, serial = excluded.serial, mac = excluded.mac, reason = excluded.reason, "
        "since = excluded.since, heartbeat = excluded.heartbeat, stopped = excluded.stopped");
    upsert.values << q(station) << q(port.port) << q(port.state) << q(port.tag) << q(port.serial) << q(port.mac)
                  << q(port.reason) << q(port.since.empty() ? now : port.since) << q(now) << (stopped ? 1 : 0);
    if (store.run(upsert))
        return true;
    store.close();
    return false;
}

// The connection is gone before the station hears that the thread is done: nothing of Qt's runs while the
// program ends.
void LivePublisher::Shared::run()
{
    {
        RecordsStore store(location);
        serve(store);
    }
    std::lock_guard lock(mutex);
    finished = true;
    ended.notify_all();
}

// Writes what changed as it comes, every port again at each heartbeat, and at the end every port stopped.
void LivePublisher::Shared::serve(RecordsStore &store)
{
    bool tuned = false;
    auto due = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait_until(lock, due, [&] { return stopping || !pending.empty(); });
        bool last = stopping;
        bool beat = std::chrono::steady_clock::now() >= due;
        std::vector<LivePort> batch;
        for (const auto &[name, port] : ports)
            if (beat || last || pending.count(name))
                batch.push_back(port);
        pending.clear();
        lock.unlock();
        tuned = tuned || tune(store);
        bool written = tuned && writeAll(store, batch, RecordsStore::NowUtc(), last);
        // A closed connection is opened and set up afresh on the next try.
        tuned = tuned && written;
        lock.lock();
        if (!written) {
            // The newest state of each port is written on the next try; anything published since stays newer.
            for (const LivePort &port : batch)
                pending.try_emplace(port.port, true);
            if (last)
                break;
            due = std::chrono::steady_clock::now() + RETRY;
            lock.unlock();
            std::this_thread::sleep_for(RETRY);
            lock.lock();
            continue;
        }
        if (last)
            break;
        if (beat)
            due = std::chrono::steady_clock::now() + heartbeat;
    }
}

LivePublisher::LivePublisher(std::string location, std::string station, std::chrono::milliseconds heartbeat)
    : shared_(std::make_shared<Shared>())
{
    shared_->location = std::move(location);
    shared_->station = std::move(station);
    shared_->heartbeat = heartbeat;
    if (!LivePublishingWanted()) {
        shared_->stopping = shared_->finished = true;
        return;
    }
    // The thread holds its own share: a database that does not answer at the end is left behind, not awaited.
    std::thread([shared = shared_] { shared->run(); }).detach();
}

LivePublisher::~LivePublisher()
{
    stop();
}

void LivePublisher::publish(const LivePort &port)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping)
        return;
    LivePort &kept = shared_->ports[port.port];
    kept = port;
    if (kept.since.empty())
        kept.since = RecordsStore::NowUtc();
    shared_->pending[port.port] = true;
    shared_->wake.notify_one();
}

void LivePublisher::stop(std::chrono::milliseconds wait)
{
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_one();
    shared_->ended.wait_for(lock, wait, [&] { return shared_->finished; });
}

std::string LiveStationName()
{
    return QSysInfo::machineHostName().toStdString();
}

bool LivePublishingWanted()
{
    return qEnvironmentVariable("VT_ZEZEZO_LIVE") != QLatin1String("off");
}
