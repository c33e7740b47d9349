#pragma once
// Threads of their own for long jobs (backups, restores, syncs, exports), so that however many run
// they never hold the threads of the command pool.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace korvanta {

class JobThreads {
public:
    JobThreads() = default;
    JobThreads(const JobThreads &) = delete;
    JobThreads &operator=(const JobThreads &) = delete;
    /// Waits for every job still running, as the pool does for its tasks.
    ~JobThreads();

    /// Runs `fn` on a new thread; an exception escaping it is dropped (jobs report their own
    /// failures). Throws std::system_error when no thread can be started.
    void start(std::function<void()> fn);

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::list<Entry> threads_;
};

} // namespace korvanta
