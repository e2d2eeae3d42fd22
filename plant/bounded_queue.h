// The server's workers: a fixed number of threads and a bounded queue of accepted connections. When the
// queue is full the accepting thread waits for room, so further clients wait in the system's backlog
// instead of filling the memory.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BoundedQueue : public httplib::TaskQueue {
public:
    BoundedQueue(std::size_t threads, std::size_t queued);
    ~BoundedQueue() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work();

    std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool shutdown_ = false;
};
