/*
 * Runs jobs on a fixed set of worker threads, fed through one deque that a single mutex guards.
 * enqueue blocks on room_ while the deque holds limit_ jobs, and workers wait on ready_. shutdown
 * wakes both and joins the workers, which exit only once the deque is empty.
 */
#include "plant/bounded_queue.h"

BoundedQueue::BoundedQueue(std::size_t threads, std::size_t queued) : limit_(queued)
{
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

BoundedQueue::~BoundedQueue()
{
    shutdown();
}

void BoundedQueue::enqueue(std::function<void()> fn)
{
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return shutdown_ || jobs_.size() < limit_; });
    // Even while shutting down the job runs: it owns the connection's socket and closes it.
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
}

void BoundedQueue::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after an explicit shutdown, finds the threads
        // joined and returns.
        if (shutdown_ && threads_.empty())
            return;
        shutdown_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
    threads_.clear();
}

void BoundedQueue::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return shutdown_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            room_.notify_one();
        }
        // The job runs with the mutex released, so other workers and enqueue go on meanwhile.
        job();
    }
}
