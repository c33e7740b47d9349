#pragma once
// The serve mode's threads: one asio event loop is its "UI thread", a pool runs asynchronous commands.
#include "app/app.hpp"
#include "util/job_threads.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace korvanta::shell {

/// Asynchronous handlers block (database calls), so the pool is wide.
inline constexpr std::size_t kPoolThreads = 32;

class AsioExecutor : public app::Executor {
public:
    explicit AsioExecutor(boost::asio::io_context &ui)
        : ui_(ui), pool_(kPoolThreads), cancel_lane_(app::kCancelLaneThreads) {}
    ~AsioExecutor() override {
        pool_.join();
        cancel_lane_.join();
    }
    void run_on_ui(std::function<void()> fn) override { boost::asio::post(ui_, std::move(fn)); }
    void run_on_pool(std::function<void()> fn) override { boost::asio::post(pool_, std::move(fn)); }
    void run_on_own_thread(std::function<void()> fn) override { jobs_.start(std::move(fn)); }
    void run_on_cancel_lane(std::function<void()> fn) override { boost::asio::post(cancel_lane_, std::move(fn)); }
    boost::asio::io_context &ui() { return ui_; }
    /// Waits for the commands already handed to the pools to end (the UI loop must still run to
    /// take their answers); the pools run nothing after it.
    void join() {
        pool_.join();
        cancel_lane_.join();
    }
    void stop_pool() {
        pool_.stop();
        cancel_lane_.stop();
    }

private:
    boost::asio::io_context &ui_;
    boost::asio::thread_pool pool_;
    boost::asio::thread_pool cancel_lane_;
    JobThreads jobs_;
};

} // namespace korvanta::shell
