#include "drivers/mysql/mysql.hpp"
#include "util/os_error.hpp"

#include <mysql.h>
// The TLS session of a handle, for our own certificate-name check.
typedef unsigned char uchar;
#define MY_GLOBAL_INCLUDED 1
#define HAVE_TLS 1
#include <ma_pvio.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace korvanta::mysql {

namespace {

using Clock = std::chrono::steady_clock;

struct ResFree {
    void operator()(MYSQL_RES *r) const noexcept {
        if (r) mysql_free_result(r);
    }
};
using ResPtr = std::unique_ptr<MYSQL_RES, ResFree>;

struct StmtFree {
    void operator()(MYSQL_STMT *s) const noexcept {
        if (s) mysql_stmt_close(s);
    }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtFree>;

bool is_ip_literal(const std::string &h) {
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

// Under VerifyFull the chain must verify against the trusted roots and a certificate name must
// match the configured host; Connector/C would compare with the dialled host instead, which is
// 127.0.0.1 through a tunnel.
void check_peer(MYSQL *db, const ConnectOptions &o) {
    if (o.tls != TlsMode::VerifyCa && o.tls != TlsMode::VerifyFull) return;
    SSL *ssl = nullptr;
    if (db->net.pvio && db->net.pvio->ctls) ssl = static_cast<SSL *>(db->net.pvio->ctls->ssl);
    if (!ssl) throw Error("TLS was required but the connection is not encrypted");
    long vr = SSL_get_verify_result(ssl);
    if (vr != X509_V_OK)
        throw Error(fmt::format("TLS certificate verification failed: {}", X509_verify_cert_error_string(vr)));
    if (o.tls != TlsMode::VerifyFull) return;
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (!cert) throw Error("TLS certificate verification failed: the server sent no certificate");
    const std::string &name = o.tls_host_name.empty() ? o.host : o.tls_host_name;
    int ok = is_ip_literal(name) ? X509_check_ip_asc(cert, name.c_str(), 0)
                                 : X509_check_host(cert, name.c_str(), name.size(), 0, nullptr);
    X509_free(cert);
    if (ok != 1)
        throw Error(
            fmt::format("TLS certificate verification failed: the certificate does not match the host name {}", name));
}

// Through a tunnel Connector/C can only check the certificate against 127.0.0.1, and our own
// check after connecting comes after the password has been sent. So before the real connect the
// server's certificate is fetched on a connection of its own that carries no credentials (the
// protocol's TLS request, then the TLS handshake), checked against the trusted roots and the
// configured name, and its fingerprint pinned for the real connect.
class ProbeSocket {
public:
    ProbeSocket(const ConnectOptions &o) : deadline_(Clock::now() + std::chrono::seconds(o.connect_timeout_s)) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        const std::string port = std::to_string(o.port);
        if (int rc = ::getaddrinfo(o.host.c_str(), port.c_str(), &hints, &res); rc != 0)
            throw Error(fmt::format("TLS certificate check: cannot resolve {}: {}", o.host, gai_strerror(rc)));
        int err = 0;
        for (addrinfo *ai = res; ai && fd_ < 0; ai = ai->ai_next) {
            int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
            if (fd < 0) continue;
            if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 || (errno == EINPROGRESS && wait(fd, POLLOUT))) {
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0) {
                    fd_ = fd;
                    break;
                }
            } else {
                err = errno ? errno : ETIMEDOUT;
            }
            ::close(fd);
        }
        ::freeaddrinfo(res);
        if (fd_ < 0)
            throw Error(fmt::format("TLS certificate check: cannot connect to {}:{}: {}", o.host, o.port,
                                    os_error_message(err ? err : ETIMEDOUT)));
    }
    ~ProbeSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProbeSocket(const ProbeSocket &) = delete;
    ProbeSocket &operator=(const ProbeSocket &) = delete;

    int fd() const { return fd_; }
    // Waits for `events` until the connect time limit.
    bool wait(int fd, short events) const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, static_cast<int>(left)) == 1;
    }
    void read_exact(unsigned char *buf, std::size_t n) {
        while (n > 0) {
            if (!wait(fd_, POLLIN)) throw Error("TLS certificate check: the server did not answer");
            ssize_t r = ::recv(fd_, buf, n, 0);
            if (r <= 0) throw Error("TLS certificate check: the server closed the connection");
            buf += r;
            n -= static_cast<std::size_t>(r);
        }
    }
    void write_all(const unsigned char *buf, std::size_t n) {
        while (n > 0) {
            if (!wait(fd_, POLLOUT)) throw Error("TLS certificate check: the server did not answer");
            ssize_t w = ::send(fd_, buf, n, MSG_NOSIGNAL);
            if (w <= 0) throw Error("TLS certificate check: the server closed the connection");
            buf += w;
            n -= static_cast<std::size_t>(w);
        }
    }

private:
    Clock::time_point deadline_;
    int fd_ = -1;
};

std::string hex(const unsigned char *p, unsigned n) {
    std::string out;
    for (unsigned i = 0; i < n; ++i)
        out += fmt::format("{:02X}", p[i]);
    return out;
}

// The SHA-1 fingerprint of the server's certificate once it has passed the check.
std::string checked_server_fingerprint(const ConnectOptions &o) {
    ProbeSocket sock(o);
    // The server speaks first: its greeting tells whether it offers TLS.
    unsigned char head[4];
    sock.read_exact(head, 4);
    std::size_t len = head[0] | (head[1] << 8) | (head[2] << 16);
    std::vector<unsigned char> greeting(len);
    sock.read_exact(greeting.data(), len);
    if (greeting.empty() || greeting[0] == 0xff)
        throw Error("TLS certificate check: the server refused the connection");
    std::size_t at = 1;
    while (at < greeting.size() && greeting[at] != 0)
        ++at;            // server version
    at += 1 + 4 + 8 + 1; // terminator, connection id, first scramble part, filler
    if (at + 2 > greeting.size()) throw Error("TLS certificate check: unexpected server greeting");
    const unsigned caps = greeting[at] | (greeting[at + 1] << 8);
    constexpr unsigned kLongPassword = 1, kProtocol41 = 0x200, kSsl = 0x800, kSecureConnection = 0x8000;
    if (!(caps & kSsl)) throw Error("TLS was required but the server does not offer it");
    // TLS request: capabilities, maximum packet size, character set, 23 reserved bytes.
    unsigned char req[4 + 32] = {32, 0, 0, 1};
    const unsigned mine = kLongPassword | kProtocol41 | kSsl | kSecureConnection;
    for (int i = 0; i < 4; ++i)
        req[4 + i] = static_cast<unsigned char>((mine >> (8 * i)) & 0xff);
    req[8 + 3] = 0x01; // 16 MiB
    req[12] = 45;      // utf8mb4
    sock.write_all(req, sizeof req);

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (!ctx) throw Error("TLS certificate check: out of memory");
    int loaded = o.ca_path ? SSL_CTX_load_verify_locations(ctx.get(), o.ca_path->c_str(), nullptr)
                           : SSL_CTX_load_verify_locations(ctx.get(), nullptr, "/etc/ssl/certs");
    if (loaded != 1)
        throw Error(fmt::format("TLS certificate check: cannot read the CA file {}", o.ca_path.value_or("")));
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr); // judged below, with our texts
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
    if (!ssl) throw Error("TLS certificate check: out of memory");
    const std::string &name = o.tls_host_name;
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl.get());
    if (is_ip_literal(name))
        X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    else
        X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
    SSL_set_fd(ssl.get(), sock.fd());
    for (;;) {
        int rc = SSL_connect(ssl.get());
        if (rc == 1) break;
        int e = SSL_get_error(ssl.get(), rc);
        if ((e == SSL_ERROR_WANT_READ && sock.wait(sock.fd(), POLLIN)) ||
            (e == SSL_ERROR_WANT_WRITE && sock.wait(sock.fd(), POLLOUT)))
            continue;
        throw Error("TLS certificate check: the TLS handshake failed");
    }
    long vr = SSL_get_verify_result(ssl.get());
    if (vr == X509_V_ERR_HOSTNAME_MISMATCH || vr == X509_V_ERR_IP_ADDRESS_MISMATCH)
        throw Error(
            fmt::format("TLS certificate verification failed: the certificate does not match the host name {}", name));
    if (vr != X509_V_OK)
        throw Error(fmt::format("TLS certificate verification failed: {}", X509_verify_cert_error_string(vr)));
    X509 *cert = SSL_get1_peer_certificate(ssl.get());
    if (!cert) throw Error("TLS certificate verification failed: the server sent no certificate");
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned md_len = 0;
    X509_digest(cert, EVP_sha1(), md, &md_len);
    X509_free(cert);
    SSL_shutdown(ssl.get());
    return hex(md, md_len);
}

} // namespace

std::vector<Field> read_fields(MYSQL_RES *res) {
    std::vector<Field> out;
    unsigned n = mysql_num_fields(res);
    MYSQL_FIELD *f = mysql_fetch_fields(res);
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        Field x;
        x.name.assign(f[i].name, f[i].name_length);
        x.org_name.assign(f[i].org_name ? f[i].org_name : "", f[i].org_name_length);
        x.table.assign(f[i].table ? f[i].table : "", f[i].table_length);
        x.org_table.assign(f[i].org_table ? f[i].org_table : "", f[i].org_table_length);
        x.db.assign(f[i].db ? f[i].db : "", f[i].db_length);
        x.type = f[i].type;
        x.charsetnr = f[i].charsetnr;
        x.flags = f[i].flags;
        x.length = f[i].length;
        x.decimals = f[i].decimals;
        out.push_back(std::move(x));
    }
    return out;
}

Error::Error(unsigned code, std::string sqlstate, std::string message)
    : std::runtime_error(fmt::format("ERROR {} ({}): {}", code, sqlstate, message)), code_(code),
      sqlstate_(std::move(sqlstate)), message_(std::move(message)) {}

Error::Error(std::string text) : std::runtime_error(text), message_(std::move(text)) {}

// ---- Conn ----

std::unique_ptr<Conn> Conn::connect(const ConnectOptions &o) {
    MYSQL *db = mysql_init(nullptr);
    if (!db) throw Error("out of memory");
    std::unique_ptr<Conn> conn(new Conn(db));
    unsigned timeout = o.connect_timeout_s;
    mysql_optionsv(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (o.io_timeout_s) {
        unsigned io = o.io_timeout_s;
        mysql_optionsv(db, MYSQL_OPT_READ_TIMEOUT, &io);
        mysql_optionsv(db, MYSQL_OPT_WRITE_TIMEOUT, &io);
    }
    // Always TCP: "localhost" must not silently mean a local socket of some other server.
    unsigned proto = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(db, MYSQL_OPT_PROTOCOL, &proto);
    // A hostile server could otherwise ask for any of the user's files.
    unsigned infile = 0;
    mysql_optionsv(db, MYSQL_OPT_LOCAL_INFILE, &infile);
    my_bool no = 0, yes = 1;
    mysql_optionsv(db, MYSQL_OPT_RECONNECT, &no);
    mysql_optionsv(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (o.tls != TlsMode::Disabled) {
        mysql_optionsv(db, MYSQL_OPT_SSL_ENFORCE, &yes);
        // When the dialled host is the configured one, the library checks the name during the
        // handshake, before the password is sent. Through a tunnel it would check 127.0.0.1, so
        // there the certificate is checked first on a connection without credentials and pinned.
        bool direct = o.tls_host_name.empty() || o.tls_host_name == o.host;
        mysql_optionsv(db, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, o.tls == TlsMode::VerifyFull && direct ? &yes : &no);
        if (o.tls == TlsMode::VerifyFull && !direct) {
            const std::string fp = checked_server_fingerprint(o);
            mysql_optionsv(db, MARIADB_OPT_TLS_PEER_FP, fp.c_str());
        }
        if (o.tls == TlsMode::VerifyCa || o.tls == TlsMode::VerifyFull) {
            if (o.ca_path)
                mysql_optionsv(db, MYSQL_OPT_SSL_CA, o.ca_path->c_str());
            else
                mysql_optionsv(db, MYSQL_OPT_SSL_CAPATH, "/etc/ssl/certs");
        }
    }
    if (!mysql_real_connect(db, o.host.c_str(), o.user.c_str(), o.password.c_str(), o.database.c_str(), o.port, nullptr,
                            CLIENT_FOUND_ROWS))
        conn->fail();
    check_peer(db, o);
    return conn;
}

Conn::~Conn() {
    if (db_) mysql_close(db_);
}

void Conn::fail() const {
    unsigned code = mysql_errno(db_);
    if (code == 0) throw Error(mysql_error(db_));
    throw Error(code, mysql_sqlstate(db_), mysql_error(db_));
}

Rows Conn::query(const std::string &sql) {
    Rows out;
    if (mysql_real_query(db_, sql.data(), sql.size())) fail();
    ResPtr res(mysql_store_result(db_));
    if (res) {
        out.fields = read_fields(res.get());
        unsigned n = mysql_num_fields(res.get());
        while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
            unsigned long *lens = mysql_fetch_lengths(res.get());
            std::vector<std::optional<std::string>> cells(n);
            for (unsigned i = 0; i < n; ++i)
                if (row[i]) cells[i] = std::string(row[i], lens[i]);
            out.rows.push_back(std::move(cells));
        }
    } else if (mysql_field_count(db_) != 0) {
        fail();
    } else {
        out.affected_rows = mysql_affected_rows(db_);
        out.insert_id = mysql_insert_id(db_);
    }
    out.warnings = mysql_warning_count(db_);
    // A CALL may leave further results; read them so the handle takes the next statement.
    while (mysql_more_results(db_)) {
        if (mysql_next_result(db_) > 0) fail();
        ResPtr extra(mysql_store_result(db_));
    }
    return out;
}

std::uint64_t Conn::query_stream(const std::string &sql,
                                 const std::function<void(const std::vector<Field> &)> &on_fields,
                                 const std::function<void(const std::vector<std::optional<std::string>> &)> &on_row) {
    if (mysql_real_query(db_, sql.data(), sql.size())) fail();
    ResPtr res(mysql_use_result(db_));
    std::uint64_t affected = 0;
    if (res) {
        auto fields = read_fields(res.get());
        on_fields(fields);
        unsigned n = mysql_num_fields(res.get());
        std::vector<std::optional<std::string>> cells(n);
        while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
            unsigned long *lens = mysql_fetch_lengths(res.get());
            for (unsigned i = 0; i < n; ++i) {
                if (row[i])
                    cells[i].emplace(row[i], lens[i]);
                else
                    cells[i].reset();
            }
            on_row(cells);
        }
        if (mysql_errno(db_)) fail();
    } else if (mysql_field_count(db_) != 0) {
        fail();
    } else {
        affected = mysql_affected_rows(db_);
    }
    res.reset();
    while (mysql_more_results(db_)) {
        if (mysql_next_result(db_) > 0) fail();
        ResPtr extra(mysql_store_result(db_));
    }
    return affected;
}

Rows Conn::execute(const std::string &sql, const std::vector<Param> &params) {
    StmtPtr st(mysql_stmt_init(db_));
    if (!st) fail();
    auto stmt_fail = [&]() {
        unsigned code = mysql_stmt_errno(st.get());
        throw Error(code, mysql_stmt_sqlstate(st.get()), mysql_stmt_error(st.get()));
    };
    if (mysql_stmt_prepare(st.get(), sql.data(), sql.size())) stmt_fail();
    if (mysql_stmt_param_count(st.get()) != params.size())
        throw Error(fmt::format("expected {} parameters, got {}", mysql_stmt_param_count(st.get()), params.size()));

    std::vector<MYSQL_BIND> binds(params.size());
    std::vector<unsigned long> lengths(params.size());
    // The vector value-initialises its binds to zero (and memset of an empty vector's null data is UB).
    for (std::size_t i = 0; i < params.size(); ++i) {
        MYSQL_BIND &b = binds[i];
        std::visit(
            [&](const auto &v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) {
                    b.buffer_type = MYSQL_TYPE_NULL;
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = const_cast<std::int64_t *>(&v);
                } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.is_unsigned = 1;
                    b.buffer = const_cast<std::uint64_t *>(&v);
                } else if constexpr (std::is_same_v<T, double>) {
                    b.buffer_type = MYSQL_TYPE_DOUBLE;
                    b.buffer = const_cast<double *>(&v);
                } else {
                    b.buffer_type = MYSQL_TYPE_STRING;
                    b.buffer = const_cast<char *>(v.data());
                    b.buffer_length = v.size();
                    lengths[i] = v.size();
                    b.length = &lengths[i];
                }
            },
            params[i]);
    }
    if (!binds.empty() && mysql_stmt_bind_param(st.get(), binds.data())) stmt_fail();
    if (mysql_stmt_execute(st.get())) stmt_fail();

    Rows out;
    ResPtr meta(mysql_stmt_result_metadata(st.get()));
    if (!meta) {
        out.affected_rows = mysql_stmt_affected_rows(st.get());
        out.insert_id = mysql_stmt_insert_id(st.get());
        out.warnings = mysql_warning_count(db_);
        return out;
    }
    out.fields = read_fields(meta.get());
    my_bool update_max = 1;
    mysql_stmt_attr_set(st.get(), STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
    if (mysql_stmt_store_result(st.get())) stmt_fail();
    unsigned n = mysql_num_fields(meta.get());
    MYSQL_FIELD *f = mysql_fetch_fields(meta.get());
    std::vector<MYSQL_BIND> rb(n);
    std::vector<std::string> bufs(n);
    std::vector<unsigned long> rlen(n);
    std::vector<my_bool> rnull(n), rerr(n);
    for (unsigned i = 0; i < n; ++i) {
        // Every cell as text; max_length covers the longest stored value (plus room for numbers).
        bufs[i].resize(std::max<unsigned long>(f[i].max_length, 64) + 1);
        rb[i].buffer_type = MYSQL_TYPE_STRING;
        rb[i].buffer = bufs[i].data();
        rb[i].buffer_length = bufs[i].size();
        rb[i].length = &rlen[i];
        rb[i].is_null = &rnull[i];
        rb[i].error = &rerr[i];
    }
    if (n && mysql_stmt_bind_result(st.get(), rb.data())) stmt_fail();
    while (true) {
        int rc = mysql_stmt_fetch(st.get());
        if (rc == MYSQL_NO_DATA) break;
        if (rc == 1) stmt_fail();
        std::vector<std::optional<std::string>> cells(n);
        for (unsigned i = 0; i < n; ++i) {
            if (rnull[i]) continue;
            if (rlen[i] > bufs[i].size()) {
                // Truncated: read the whole cell.
                std::string big(rlen[i], '\0');
                MYSQL_BIND one;
                std::memset(&one, 0, sizeof one);
                unsigned long got = 0;
                one.buffer_type = MYSQL_TYPE_STRING;
                one.buffer = big.data();
                one.buffer_length = big.size();
                one.length = &got;
                if (mysql_stmt_fetch_column(st.get(), &one, i, 0)) stmt_fail();
                cells[i] = std::move(big);
            } else {
                cells[i] = std::string(bufs[i].data(), rlen[i]);
            }
        }
        out.rows.push_back(std::move(cells));
    }
    out.warnings = mysql_warning_count(db_);
    while (mysql_stmt_more_results(st.get())) {
        if (mysql_stmt_next_result(st.get()) > 0) break;
    }
    return out;
}

bool Conn::ping() {
    return mysql_ping(db_) == 0;
}

std::int64_t Conn::connection_id() {
    Rows r = query("SELECT CAST(CONNECTION_ID() AS SIGNED)");
    if (r.rows.empty() || r.rows[0].empty() || !r.rows[0][0]) throw Error("CONNECTION_ID() returned no value");
    return std::stoll(*r.rows[0][0]);
}

std::string Conn::server_version() const {
    return mysql_get_server_info(db_);
}

std::optional<std::string> Conn::tls_version() const {
    const char *cipher = mysql_get_ssl_cipher(db_);
    if (!cipher) return std::nullopt;
    const char *v = nullptr;
    if (mariadb_get_infov(db_, MARIADB_CONNECTION_TLS_VERSION, &v) == 0 && v) return std::string(v);
    return std::string("TLS");
}

void kill_query(const ConnectOptions &o, std::int64_t thread_id) {
    ConnectOptions k = o;
    k.connect_timeout_s = 5;
    k.io_timeout_s = 5;
    auto c = Conn::connect(k);
    c->query(fmt::format("KILL QUERY {}", thread_id));
}

// ---- Pool ----

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn, Clock::time_point created)
    : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}

Lease::~Lease() {
    if (!pool_) return;
    pool_->give_back(std::move(conn_), created_);
}

std::shared_ptr<Pool> Pool::connect(ConnectOptions o) {
    return connect(std::move(o), Settings{});
}

std::shared_ptr<Pool> Pool::connect(ConnectOptions o, Settings s) {
    std::shared_ptr<Pool> p(new Pool(std::move(o), s));
    // Connecting the pool opens its first handle, which then waits idle for the first user.
    auto first = Conn::connect(p->opts_);
    std::lock_guard lk(p->m_);
    p->total_ = 1;
    auto now = Clock::now();
    p->idle_.push_back({std::move(first), now, now});
    return p;
}

Pool::~Pool() = default;

std::size_t Pool::size() const {
    std::lock_guard lk(m_);
    return total_;
}

std::size_t Pool::idle_count() const {
    std::lock_guard lk(m_);
    return idle_.size();
}

std::size_t Pool::waiting() const {
    std::lock_guard lk(m_);
    return queue_.size();
}

void Pool::give_back(std::unique_ptr<Conn> conn, Clock::time_point created) {
    {
        std::lock_guard lk(m_);
        if (conn) {
            auto now = Clock::now();
            idle_.push_back({std::move(conn), created, now});
        } else {
            --total_;
        }
    }
    cv_.notify_all();
}

Lease Pool::acquire() {
    auto deadline = Clock::now() + settings_.acquire_timeout;
    std::unique_lock lk(m_);
    std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    auto leave_queue = [&] {
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (*it == ticket) {
                queue_.erase(it);
                break;
            }
        cv_.notify_all();
    };
    while (true) {
        if (queue_.front() == ticket) {
            // Close handles that sat idle too long or grew too old.
            auto now = Clock::now();
            std::vector<std::unique_ptr<Conn>> stale;
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (now - it->idle_since > settings_.idle_timeout || now - it->created > settings_.max_lifetime) {
                    stale.push_back(std::move(it->conn));
                    it = idle_.erase(it);
                    --total_;
                } else {
                    ++it;
                }
            }
            if (!idle_.empty()) {
                Idle got = std::move(idle_.back());
                idle_.pop_back();
                leave_queue();
                lk.unlock();
                stale.clear();
                if (got.conn->ping()) return Lease(shared_from_this(), std::move(got.conn), got.created);
                // The handle died while idle: open a fresh one in its place.
                got.conn.reset();
                try {
                    auto c = Conn::connect(opts_);
                    return Lease(shared_from_this(), std::move(c), Clock::now());
                } catch (...) {
                    give_back(nullptr, {});
                    throw;
                }
            }
            if (total_ < settings_.max_size) {
                ++total_;
                leave_queue();
                lk.unlock();
                stale.clear();
                try {
                    auto c = Conn::connect(opts_);
                    return Lease(shared_from_this(), std::move(c), Clock::now());
                } catch (...) {
                    give_back(nullptr, {});
                    throw;
                }
            }
        }
        if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
            leave_queue();
            throw Error("pool timed out while waiting for an open connection");
        }
    }
}

} // namespace korvanta::mysql
