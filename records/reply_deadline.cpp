#include "records/reply_deadline.h"

#include "records/connection_socket.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// One thread for the process watches every connection's call in progress and cuts the socket of the one
// whose time is up. A socket is cut only under the lock, so never after its call has let go of it.
class Watcher {
public:
    // Never destroyed: a thread left talking to the database at the end (the live publisher's) may still use it.
    static Watcher &instance()
    {
        static Watcher *watcher = new Watcher;
        return *watcher;
    }

    std::uint64_t watch(std::intptr_t socket, std::chrono::milliseconds limit)
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        std::uint64_t id = ++last_;
        watches_[id] = {std::chrono::steady_clock::now() + limit, socket, false};
        changed_.notify_one();
        return id;
    }

    // True when the time ran out before the call ended.
    bool unwatch(std::uint64_t id)
    {
        std::lock_guard lock(mutex_);
        auto found = watches_.find(id);
        if (found == watches_.end())
            return false;
        bool cut = found->second.cut;
        watches_.erase(found);
        return cut;
    }

private:
    struct Watch {
        std::chrono::steady_clock::time_point deadline;
        std::intptr_t socket;
        bool cut;
    };

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            auto next = std::chrono::steady_clock::time_point::max();
            auto now = std::chrono::steady_clock::now();
            for (auto &[id, watch] : watches_) {
                if (watch.cut)
                    continue;
                if (watch.deadline <= now) {
                    ShutDownHeldSocket(watch.socket);
                    watch.cut = true;
                } else if (watch.deadline < next) {
                    next = watch.deadline;
                }
            }
            if (next == std::chrono::steady_clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Watch> watches_;
    std::uint64_t last_ = 0;
    bool started_ = false;
};

}  // namespace

ReplyDeadline::ReplyDeadline(const QSqlDatabase &db, std::chrono::milliseconds limit, std::function<void()> onExpired)
    : socket_(HoldConnectionSocket(db)), limit_(limit), onExpired_(std::move(onExpired))
{
    resume();
}

ReplyDeadline::~ReplyDeadline()
{
    pause();
    if (socket_ >= 0)
        ReleaseHeldSocket(socket_);
    if (expired_ && onExpired_)
        onExpired_();
}

void ReplyDeadline::pause()
{
    if (watch_ == 0)
        return;
    expired_ = Watcher::instance().unwatch(watch_) || expired_;
    watch_ = 0;
}

void ReplyDeadline::resume()
{
    if (socket_ >= 0 && watch_ == 0 && !expired_)
        watch_ = Watcher::instance().watch(socket_, limit_);
}
