// regenerate_demo_db deletes the old demo file while it still holds the open-connection registry,
// so no session can open the old file between the demo session's close and the deletion. The
// deletion is watched by standing in for the C library's remove() in this test program.
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string_view>
#include <thread>

using namespace korvanta;

namespace {

std::atomic<app::AppState *> g_watched{nullptr};
std::atomic<int> g_demo_removals{0};
std::atomic<int> g_removals_with_registry_free{0};
std::thread g_waiter;

bool is_demo_file(std::string_view path) {
    constexpr std::string_view kName = "/demo.db";
    return path.size() >= kName.size() && path.substr(path.size() - kName.size()) == kName;
}

// Called just before the demo file goes: whether another thread could take the registry now.
void check_registry_is_held(app::AppState &state) {
    auto taken = std::make_shared<std::promise<void>>();
    auto done = taken->get_future();
    g_waiter = std::thread([&state, taken] {
        auto reg = state.open_connections.lock();
        taken->set_value();
    });
    ++g_demo_removals;
    if (done.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready) ++g_removals_with_registry_free;
}

} // namespace

extern "C" int remove(const char *path) noexcept {
    using Fn = int (*)(const char *);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "remove"));
    if (auto *state = g_watched.load(); state && path && is_demo_file(path)) check_registry_is_held(*state);
    return real(path);
}

TEST(DemoRegenerate, DeletesTheOldFileWhileHoldingTheRegistry) {
    test::TestApp t;
    ASSERT_TRUE(std::filesystem::exists(t.dir / "data" / "demo.db"));
    g_watched = &t.app->state();
    EXPECT_EQ(t.ok("regenerate_demo_db"), "Demo database regenerated with fresh data.");
    g_watched = nullptr;
    if (g_waiter.joinable()) g_waiter.join();
    EXPECT_EQ(g_demo_removals.load(), 1);
    EXPECT_EQ(g_removals_with_registry_free.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(t.dir / "data" / "demo.db"));
}
