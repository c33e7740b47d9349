#include "util/job_threads.hpp"

namespace korvanta {

JobThreads::~JobThreads() {
    std::list<Entry> all;
    {
        std::lock_guard lk(mutex_);
        all.swap(threads_);
    }
    for (auto &e : all)
        if (e.thread.joinable()) e.thread.join();
}

void JobThreads::start(std::function<void()> fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([fn = std::move(fn), done] {
        try {
            fn();
        } catch (...) {
        }
        done->store(true);
    });
    std::list<Entry> finished;
    {
        std::lock_guard lk(mutex_);
        // Threads that have ended are joined here, so the list stays as long as the running jobs.
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->done->load()) {
                finished.splice(finished.end(), threads_, it++);
            } else {
                ++it;
            }
        }
        threads_.push_back(Entry{std::move(t), std::move(done)});
    }
    for (auto &e : finished)
        e.thread.join();
}

} // namespace korvanta
