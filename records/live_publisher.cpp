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
// a long transaction of another program.
constexpr const char *SHORT_WAIT = "PRAGMA busy_timeout = 500";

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
    bool write(RecordsStore &store, const LivePort &port, const std::string &now, bool stopped);
};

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
    bool shortWait = false;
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
        bool written = true;
        if (!shortWait && store.open())
            shortWait = IsPostgresLocation(location) || store.run({QString::fromLatin1(SHORT_WAIT), {}});
        std::string now = RecordsStore::NowUtc();
        for (const LivePort &port : batch)
            written = write(store, port, now, last) && written;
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
