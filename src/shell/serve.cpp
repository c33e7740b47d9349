/*
 * Serves the embedded frontend, its IPC calls and an event stream to a browser over loopback HTTP.
 * A network thread owns the connections: HttpSession judges a request by its header, then answers
 * with a file, passes an IPC call to the bridge on the ui loop, or gives its socket to a
 * WsSession. Replies and application events arise on other threads and are posted back to the
 * network context, so the sockets and their queues need no lock. The list of connections without a
 * token has a mutex because a session's last reference may be dropped elsewhere. start must come
 * before port, token or url mean anything.
 */
#include "shell/serve.hpp"

#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "util/error.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace korvanta::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Large enough for a spreadsheet export travelling base64-encoded to plugin:fs|write_file.
constexpr std::uint64_t kBodyLimit = 256ull * 1024 * 1024;
// Counted per socket. A page that falls this far behind is disconnected rather than left with a
// gap in its events.
constexpr std::size_t kMaxQueuedEvents = 10000;
// Connections that have not shown the token yet (the page's file loads, strangers); beyond this
// many the oldest of them is closed to make room, so a new connection is always heard out.
constexpr std::size_t kMaxUnauthenticated = 64;
// How long such a connection may take to send a complete header; one that has shown the token
// may stay idle between its requests for longer.
constexpr std::chrono::seconds kHeaderWait{5};
constexpr std::chrono::seconds kAuthenticatedIdle{120};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Answers every request at once, inside the call, so done runs before pick or message returns.
class ServePlatform : public Platform {
public:
    // No native picker here: the page's path field is the choice.
    void pick(const PickRequest &, std::optional<std::vector<std::string>> typed,
              std::function<void(std::optional<std::vector<std::string>>)> done) override {
        // An absent value is passed on as absent.
        done(std::move(typed));
    }
    void message(const std::string &, const std::string &, const std::string &, std::function<void()> done) override {
        done();
    }
    void set_title(const std::string &) override {}
    void set_theme(const std::optional<std::string> &) override {}
    void set_background_color(const Rgba &) override {}
};

// The result points into the request's own memory and must not outlive it.
std::string_view sv(beast::string_view s) {
    return {s.data(), s.size()};
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both. Its running
// time does not depend on where the contents differ.
bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Returns the first value under key without percent-decoding. For "/events?x=1&token=ab" and
// "token", q is 7, the pair "x=1" is passed over, and "token=ab" splits at 5 to give "ab". A
// missing key and a key without a value both give an empty string.
std::string query_param(std::string_view target, std::string_view key) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return {};
}

} // namespace

// Gives 64 lowercase hex digits, two per byte (10 becomes "0a"), so the token needs no escaping in
// a URL.
std::string random_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw Error("could not generate a random token");
    std::string out;
    for (unsigned char b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

class WsSession;
class HttpSession;

// Shared by the host and its sessions, which keep plain references to it. Member order matters:
// bridge is built from platform, so platform stands before it.
struct ServeHost::Impl {
    Impl(app::App &a, app::Dispatcher &d, asio::io_context &u, Options o)
        : app(a), dispatcher(d), ui(u), options(std::move(o)), bridge(app, dispatcher, platform) {}

    app::App &app;
    app::Dispatcher &dispatcher;
    asio::io_context &ui;
    Options options;
    ServePlatform platform;
    Bridge bridge;
    // The connections without the token, oldest first. Declared before the network context: the
    // context's pending handlers still hold sessions, which leave this list as they end.
    std::mutex waiting_mutex;
    // Holds raw pointers without ownership; a session takes itself out in its destructor at the
    // latest.
    std::list<HttpSession *> waiting;
    // One thread runs this context, so its handlers run one after another.
    asio::io_context net{1};
    tcp::acceptor acceptor{net};
    std::thread thread;
    std::uint16_t port = 0;
    std::string token;
    std::string csp;
    // Atomic because ids are taken in the event sink, on the thread that emits the event.
    std::atomic<std::uint64_t> next_event_id{1};
    std::set<std::shared_ptr<WsSession>> sockets; // network thread only

    void accept();
    bool host_ok(const Request &req) const;
    bool token_ok(std::string_view presented) const { return same_secret(presented, token); }
};

// One event socket. It stays alive through its entry in host_.sockets and the handlers of its
// pending operations, and a failed operation removes the entry. All its methods run on the network
// thread.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(tcp::socket &&socket, ServeHost::Impl &host) : ws_(std::move(socket)), host_(host) {}

    // Joins the event fan-out before the handshake answer goes out, so an event emitted after the
    // page has seen the socket open is never missed; frames wait until the handshake is done.
    void run(const Request &req) {
        host_.sockets.insert(shared_from_this());
        // These settings bound the handshake and send pings on an idle connection, so a vanished
        // peer is noticed.
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                self->host_.sockets.erase(self);
                return;
            }
            self->open_ = true;
            // Events queued during the handshake start to flow here, as send does not write while
            // open_ is false.
            if (!self->queue_.empty()) self->write();
            self->read();
        });
    }

    // Beast allows one write at a time per stream, so a write starts here only if the queue was
    // empty. With three frames queued, the first is in flight and its completion handler starts
    // the second.
    void send(std::shared_ptr<const std::string> text) {
        if (queue_.size() >= kMaxQueuedEvents) return close();
        queue_.push_back(std::move(text));
        if (open_ && queue_.size() == 1) write();
    }

    // Drops the connection without a close frame; pending operations then fail and release their
    // references. Callers loop over a copy of the set, which keeps both the loop and this session
    // valid through the erase.
    void close() {
        host_.sockets.erase(shared_from_this());
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

private:
    // The page sends nothing; reading keeps the connection's close handshake and pings working.
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->host_.sockets.erase(self);
                return;
            }
            // Whatever the page sent is thrown away, or the buffer would grow with each frame.
            self->buffer_.clear();
            self->read();
        });
    }

    void write() {
        ws_.text(true);
        // The frame stays at the front of the queue until the write is done, since the buffer
        // points into its string. A size of 1 in send therefore means that nothing is in flight.
        ws_.async_write(asio::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->host_.sockets.erase(self);
                return;
            }
            self->queue_.pop_front();
            if (!self->queue_.empty()) self->write();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    ServeHost::Impl &host_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool open_ = false;
};

// One HTTP connection, handling one request at a time: read, on_header, then handle or the body
// and ipc, then send, which calls read again if the connection stays open. No container owns it;
// the handler or reply in progress holds the reference that keeps it alive.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket &&socket, ServeHost::Impl &host) : stream_(std::move(socket)), host_(host) {
        std::lock_guard lk(host_.waiting_mutex);
        // New sessions go to the end, so the front is the oldest. A list iterator survives changes
        // to other entries, which lets the session remove itself directly.
        place_ = host_.waiting.insert(host_.waiting.end(), this);
    }
    // Takes waiting_mutex, so the last reference must not be dropped by a thread that holds it.
    ~HttpSession() { authenticated(); }
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    void read() {
        // A parser serves a single message, hence a new one per request. buffer_ is kept, as it
        // may already hold the start of the next request.
        parser_.emplace();
        // No limit while the header is read (a limit would refuse a large announced length before
        // the request could be judged); the body is read only once the request is admitted.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // Idle connections go away: soon when they have not shown the token.
        stream_.expires_after(counted_ ? kHeaderWait : kAuthenticatedIdle);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) return self->on_read(ec);
                                    self->on_header();
                                });
    }

private:
    // Host, Origin and the token are judged on the header alone: a refused request's body is never
    // read, and only an authenticated IPC request gets a body buffer.
    void on_header() {
        auto &req = parser_->get();
        const unsigned version = req.version();
        const bool body_pending = !parser_->is_done();
        // An unread body would be taken for the next request, so the connection is closed after an
        // answer that skips it.
        const bool keep_alive = req.keep_alive() && !body_pending;
        if (!host_.host_ok(req)) return send(plain(http::status::forbidden, version, false, "forbidden"));
        const std::string path = url_path(sv(req.target()));
        if (path == "/ipc" && req.method() == http::verb::post) {
            std::string_view auth = sv(req[http::field::authorization]);
            constexpr std::string_view kBearer = "Bearer ";
            // The scheme must match exactly, including case and the one space. The test order
            // matters: substr(7) would throw on a header shorter than the prefix, but such a
            // header has already failed the first comparison.
            if (auth.substr(0, kBearer.size()) != kBearer || !host_.token_ok(auth.substr(kBearer.size())))
                return send(plain(http::status::unauthorized, version, keep_alive, "missing or wrong token"));
            // Done before the body is read, so a long upload can't be evicted to make room for a
            // new connection.
            authenticated();
            // This catches an announced length early. A chunked body announces none, so it runs
            // into the parser's limit during the read and is answered in on_read.
            if (auto length = parser_->content_length(); length && *length > kBodyLimit)
                return send(plain(http::status::payload_too_large, version, false, "request body too large"));
            parser_->body_limit(kBodyLimit);
            return read_body();
        }
        // Applies to whatever is not a POST to /ipc, whichever method it uses.
        if (body_pending)
            return send(plain(http::status::payload_too_large, version, false, "request body not accepted"));
        // The deadline for reading must not cut off the answer; the next read sets a new one.
        stream_.expires_never();
        handle(parser_->release(), keep_alive);
    }

    // A client that asks first (curl with a large body) is told to go on.
    void read_body() {
        auto &req = parser_->get();
        if (beast::iequals(req[http::field::expect], "100-continue") && !parser_->is_done()) {
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            // The handler captures cont to keep the response alive until it is written; only then
            // does the body read begin.
            http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                if (ec) return self->on_read(ec);
                http::async_read(self->stream_, self->buffer_, *self->parser_,
                                 [self](beast::error_code ec2, std::size_t) { self->on_body(ec2); });
            });
            return;
        }
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        if (ec) return on_read(ec);
        // A command may run longer than the time allowed for reading, so no deadline applies while
        // it works.
        stream_.expires_never();
        Request req = parser_->release();
        ipc(req.body(), req.version(), req.keep_alive());
    }

    // Only an oversized body gets an answer, where 11 is Beast's form of HTTP/1.1. After any other
    // error, such as a closed peer, a timeout or an eviction, the session ends as its last handler
    // lets go.
    void on_read(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            return send(plain(http::status::payload_too_large, 11, false, "request body too large"));
        }
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    // The connection no longer counts against the cap on connections without a token.
    void authenticated() {
        std::lock_guard lk(host_.waiting_mutex);
        leave_waiting_locked();
    }

public:
    // Makes room for a newer connection (network thread, `waiting_mutex` held).
    void evict_locked() {
        // Leaving the list first brings the count down at once. Closing the stream makes the
        // pending operation fail, and its handler runs later from the context, not under this
        // lock.
        leave_waiting_locked();
        stream_.close();
    }

private:
    void leave_waiting_locked() {
        // Makes removal happen once: after the erase place_ is invalid, and the destructor comes
        // through here again.
        if (counted_) {
            counted_ = false;
            host_.waiting.erase(place_);
        }
    }

    // Builds {"err": text}, the same shape as a failed IPC answer. prepare_payload sets the length
    // and so has to follow the body.
    Response plain(http::status status, unsigned version, bool keep_alive, std::string_view text) {
        Response res{status, version};
        res.set(http::field::content_type, "application/json");
        res.set(http::field::cache_control, "no-store");
        Json body = Json::object();
        body["err"] = std::string(text);
        res.body() = dump_json(body);
        res.keep_alive(keep_alive);
        res.prepare_payload();
        return res;
    }

    // A request without a body that is not an IPC call: the event socket and the embedded files.
    void handle(const Request &req, bool keep_alive) {
        const unsigned version = req.version();
        const std::string path = url_path(sv(req.target()));
        if (path == "/events") {
            if (!websocket::is_upgrade(req))
                return send(plain(http::status::bad_request, version, keep_alive, "expected a WebSocket upgrade"));
            // The token comes in the query because a browser's WebSocket API cannot set an
            // Authorization header.
            if (!host_.token_ok(query_param(sv(req.target()), "token")))
                return send(plain(http::status::unauthorized, version, false, "missing or wrong token"));
            authenticated();
            // The socket moves to the new session, so this one must not read or send any more; it
            // ends when the current handler returns.
            auto ws = std::make_shared<WsSession>(stream_.release_socket(), host_);
            ws->run(req);
            return;
        }
        // A POST was dealt with in on_header, so what arrives here uses another method.
        if (path == "/ipc") {
            Response res = plain(http::status::method_not_allowed, version, keep_alive, "use POST");
            res.set(http::field::allow, "POST");
            return send(std::move(res));
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            Response res = plain(http::status::method_not_allowed, version, keep_alive, "use GET");
            res.set(http::field::allow, "GET, HEAD");
            return send(std::move(res));
        }
        auto asset = load_asset(path);
        if (!asset) return send(plain(http::status::not_found, version, keep_alive, "not found"));
        Response res{http::status::ok, version};
        res.set(http::field::content_type, std::string(asset->content_type));
        res.set(http::field::cache_control, "no-store");
        res.set("Content-Security-Policy", host_.csp);
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Referrer-Policy", "no-referrer");
        res.keep_alive(keep_alive);
        if (req.method() == http::verb::head) {
            // HEAD reports the length that GET would have, but sends no body.
            res.content_length(asset->body->size());
        } else {
            res.body() = *asset->body;
            res.prepare_payload();
        }
        send(std::move(res));
    }

    // The reply may be called on any thread, and exactly one call per request is expected because
    // each call writes a response. A failed command is still HTTP 200; the "ok" or "err" key tells
    // the outcome.
    void ipc(const std::string &body, unsigned version, bool keep_alive) {
        auto self = shared_from_this();
        Reply reply = [self, version, keep_alive](app::Outcome out) {
            std::shared_ptr<std::string> text;
            if (out.ok && out.text) {
                // An answer already in JSON text goes into the envelope as it is.
                text = std::make_shared<std::string>();
                // The 7 extra characters are the six of {"ok": and the closing brace, so a
                // five-character text such as [1,2] gives 12.
                text->reserve(out.text->size() + 7);
                text->append("{\"ok\":").append(*out.text).push_back('}');
            } else {
                Json answer = Json::object();
                if (out.ok)
                    answer["ok"] = std::move(out.value);
                else
                    answer["err"] = std::move(out.error);
                text = std::make_shared<std::string>(dump_json(answer));
            }
            // The stream belongs to the network thread, so just the finished text crosses over and
            // the response is sent from there.
            asio::post(self->host_.net, [self, text, version, keep_alive] {
                Response res{http::status::ok, version};
                res.set(http::field::content_type, "application/json");
                res.set(http::field::cache_control, "no-store");
                res.keep_alive(keep_alive);
                res.body() = std::move(*text);
                res.prepare_payload();
                self->send(std::move(res));
            });
        };
        IpcRequest request;
        // Parsing happens on the network thread, so a malformed request is answered without
        // reaching the ui loop.
        try {
            request = parse_ipc_request(body);
        } catch (const std::exception &e) {
            return reply(app::Outcome::failure(e.what()));
        }
        // Every request is handled on the event-loop thread, one at a time.
        asio::post(host_.ui, [host = &host_, request = std::move(request), reply]() mutable {
            host->bridge.handle(std::move(request.cmd), std::move(request.args), reply, request.size);
        });
    }

    // The handler holds sp because the write refers to the response until it completes.
    void send(Response res) {
        auto sp = std::make_shared<Response>(std::move(res));
        http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
            if (ec) return;
            // True when the response does not keep the connection alive: the sending side is shut
            // down and, with no new read, the session ends.
            if (sp->need_eof()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }

    beast::tcp_stream stream_;
    ServeHost::Impl &host_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    // True while the session is in host_.waiting; it also picks the shorter wait in read.
    bool counted_ = true;
    std::list<HttpSession *>::iterator place_;
};

bool ServeHost::Impl::host_ok(const Request &req) const {
    std::string_view host = sv(req[http::field::host]);
    const std::string a = fmt::format("127.0.0.1:{}", port), b = fmt::format("localhost:{}", port);
    if (host != a && host != b) return false;
    // A page of another origin may reach a loopback port; it is refused even with the token.
    if (req.find(http::field::origin) != req.end()) {
        std::string_view origin = sv(req[http::field::origin]);
        if (origin != "http://" + a && origin != "http://" + b) return false;
    }
    return true;
}

void ServeHost::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            // The acceptor was closed, so the loop ends here; after other errors it goes on
            // accepting.
            if (ec == asio::error::operation_aborted) return;
        } else {
            {
                std::lock_guard lk(waiting_mutex);
                // At 64 waiting sessions the oldest leaves, and the new one brings the count back
                // to 64. The lock is released before the HttpSession is made, because its
                // constructor takes the same mutex.
                if (waiting.size() >= kMaxUnauthenticated) waiting.front()->evict_locked();
            }
            std::make_shared<HttpSession>(std::move(socket), *this)->read();
        }
        accept();
    });
}

ServeHost::ServeHost(app::App &app, app::Dispatcher &dispatcher, asio::io_context &ui, Options options)
    : impl_(std::make_unique<Impl>(app, dispatcher, ui, std::move(options))) {}

ServeHost::~ServeHost() {
    stop();
}

// The steps depend on each other: the port is known once the socket is bound, the policy needs the
// port, and token, port and policy are set before the network thread starts, so it reads them
// without a lock.
void ServeHost::start() {
    Impl &m = *impl_;
    m.token = m.options.token.empty() ? random_token() : m.options.token;
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), m.options.port);
    beast::error_code ec;
    m.acceptor.open(ep.protocol(), ec);
    // Lets a fixed port be bound again soon after a previous run, while old connections linger.
    // Each step runs only if the ones before succeeded, so ec keeps the first failure.
    if (!ec) m.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) m.acceptor.bind(ep, ec);
    if (!ec) m.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw Error(fmt::format("cannot listen on 127.0.0.1:{}: {}", m.options.port, ec.message()));
    // With port 0 the system picks one, so the real number is read back from the socket.
    m.port = m.acceptor.local_endpoint().port();
    m.csp = content_security_policy(fmt::format("'self' ws://127.0.0.1:{0} ws://localhost:{0}", m.port));

    Impl *impl = &m;
    // Runs on the emitting thread and builds the frame's text once; every socket's queue then
    // shares that string.
    m.app.set_event_sink([impl](const std::string &event, const Json &payload) {
        Json frame = Json::object();
        frame["event"] = event;
        frame["id"] = impl->next_event_id++;
        frame["payload"] = payload;
        auto text = std::make_shared<const std::string>(dump_json(frame));
        asio::post(impl->net, [impl, text] {
            auto sockets = impl->sockets; // a failed send removes itself
            for (const auto &s : sockets)
                s->send(text);
        });
    });
    // The pending accept gives the context work; without it run would return at once and the
    // thread would end.
    m.accept();
    m.thread = std::thread([impl] { impl->net.run(); });
}

void ServeHost::stop() {
    if (!impl_) return;
    Impl &m = *impl_;
    // Makes stop harmless before start, after a failed start and on a second call, as when the
    // destructor follows an explicit stop.
    if (!m.thread.joinable()) return;
    m.app.set_event_sink(nullptr);
    asio::post(m.net, [impl = &m] {
        beast::error_code ec;
        impl->acceptor.close(ec);
        auto sockets = impl->sockets;
        for (const auto &s : sockets)
            s->close();
    });
    m.net.stop();
    // Must not be reached from the network thread, which would then wait for itself.
    m.thread.join();
}

std::uint16_t ServeHost::port() const {
    return impl_->port;
}
const std::string &ServeHost::token() const {
    return impl_->token;
}
std::string ServeHost::url() const {
    // The token sits in the fragment, which browsers do not send to the server or include in a
    // Referer header.
    return fmt::format("http://127.0.0.1:{}/#token={}", impl_->port, impl_->token);
}

} // namespace korvanta::shell
