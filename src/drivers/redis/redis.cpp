/*
 * Tests a Redis server with one short-lived connection: connect, an optional AUTH, then PING. A
 * single deadline is fixed at the start, and each command gets only the time still left. The first
 * failure ends the probe with its text in the result, and owning pointers free the context and
 * replies on each return path.
 */
#include "drivers/redis/redis.hpp"

#include <hiredis.h>

#include <sys/time.h>

#include <memory>

namespace korvanta::redis {

namespace {

struct CtxFree {
    void operator()(redisContext *c) const noexcept { redisFree(c); }
};
struct ReplyFree {
    void operator()(redisReply *r) const noexcept { freeReplyObject(r); }
};

// Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. Values
// under 1 ms are raised to 1 ms, since a zero socket timeout means waiting without limit.
timeval to_timeval(std::chrono::milliseconds ms) {
    if (ms.count() < 1) ms = std::chrono::milliseconds(1);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

} // namespace

ProbeResult probe(const std::string &host, std::uint16_t port, const std::optional<std::string> &password,
                  std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + limit;
    auto remaining = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
    ProbeResult out;
    auto fail = [&](std::string text) {
        out.ok = false;
        // Judged by the clock, not by the error text, so a failure reported at or after the
        // deadline counts as a timeout.
        out.timed_out = Clock::now() >= deadline;
        out.error = std::move(text);
        return out;
    };
    std::unique_ptr<redisContext, CtxFree> c(redisConnectWithTimeout(host.c_str(), port, to_timeval(limit)));
    if (!c) return fail("cannot allocate redis context");
    if (c->err) return fail(c->errstr);
    // Returns nullopt on success, else the error text. With `arg`, `fmt` must hold one %b, which
    // consumes a pointer and a length.
    auto command = [&](const char *fmt, const std::string *arg) -> std::optional<std::string> {
        if (remaining().count() <= 0) return std::string("timed out");
        redisSetTimeout(c.get(), to_timeval(remaining()));
        void *raw = arg ? redisCommand(c.get(), fmt, arg->data(), arg->size()) : redisCommand(c.get(), fmt);
        std::unique_ptr<redisReply, ReplyFree> reply(static_cast<redisReply *>(raw));
        if (!reply) return std::string(c->err ? c->errstr : "no reply");
        if (reply->type == REDIS_REPLY_ERROR) return std::string(reply->str, reply->len);
        return std::nullopt;
    };
    // Binary-safe argument: the password reaches the server exactly as typed.
    if (password && !password->empty())
        if (auto e = command("AUTH %b", &*password)) return fail(*e);
    // A server that refuses every command (no or wrong credentials) is not a usable connection.
    if (auto e = command("PING", nullptr)) return fail(*e);
    out.ok = true;
    return out;
}

} // namespace korvanta::redis
