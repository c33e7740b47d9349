/*
 * Wraps MariaDB Connector/C in a connection, a lease and a pool. Conn::connect sets the options,
 * runs a separate TLS handshake first when TLS is on, and pins the real login to the certificate
 * seen there; after that the handle runs text, streamed, prepared or split send-and-read
 * statements, each of which must be read to its end before the next. Pool::acquire serves callers
 * in arrival order and gives out a Lease, whose destructor returns the handle. The pool's mutex
 * guards its counts, idle list, queue and set of lent handles, and it is released before a lent
 * handle is pinged or a replacement opened. Pool::sever shuts the lent sockets down from another
 * thread.
 */
#include "drivers/mysql/mysql.hpp"

#include "util/os_error.hpp"
#include "util/socket_options.hpp"

#include <mysql.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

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

// Under the verify modes the chain must verify against the trusted roots, and under VerifyFull a
// certificate name must match the configured host (not the dialled one, which is 127.0.0.1
// through a tunnel).
void check_peer(SSL *ssl, const ConnectOptions &o) {
    if (o.tls != TlsMode::VerifyCa && o.tls != TlsMode::VerifyFull) return;
    // OpenSSL also reports X509_V_OK when the peer sent no certificate at all, so the null check
    // further down is still needed.
    long vr = SSL_get_verify_result(ssl);
    if (vr != X509_V_OK)
        throw Error(fmt::format("TLS certificate verification failed: {}", X509_verify_cert_error_string(vr)));
    if (o.tls != TlsMode::VerifyFull) return;
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (!cert) throw Error("TLS certificate verification failed: the server sent no certificate");
    const std::string &name = o.tls_host_name.empty() ? o.host : o.tls_host_name;
    // An address is compared with the certificate's IP entries and a name with its DNS names; each
    // check ignores the other kind. The result is kept so the certificate can be freed before any
    // throw.
    int ok = is_ip_literal(name) ? X509_check_ip_asc(cert, name.c_str(), 0)
                                 : X509_check_host(cert, name.c_str(), name.size(), 0, nullptr);
    X509_free(cert);
    if (ok != 1)
        throw Error(
            fmt::format("TLS certificate verification failed: the certificate does not match the host name {}", name));
}

// Closes the probe's socket on every way out of tls_probe, exceptions included. SSL_set_fd does
// not take ownership of the descriptor, so it is closed once.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void lost(const std::string &what) {
    throw Error(2013, "HY000", fmt::format("Lost connection to server during TLS check ({})", what));
}

// A TCP connection within the connect time limit, blocking afterwards with that limit on every
// read and write.
int dial(const ConnectOptions &o) {
    const int timeout_ms = static_cast<int>(o.connect_timeout_s) * 1000;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    const std::string service = std::to_string(o.port);
    if (int rc = ::getaddrinfo(o.host.c_str(), service.c_str(), &hints, &res); rc != 0)
        throw Error(2002, "HY000", fmt::format("Can't connect to server on '{}' ({})", o.host, gai_strerror(rc)));
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(res, freeaddrinfo);
    std::string last = "no address";
    for (addrinfo *a = res; a; a = a->ai_next) {
        // Non-blocking just for the connect, so that poll can bound the wait; each address gets
        // the full limit, and a host with two dead addresses can take twice as long.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, timeout_ms);
            // No event within the limit counts as ETIMEDOUT. When poll does report the socket,
            // SO_ERROR must still be read, because a refused connection makes it writable too.
            int err = rc == 0 ? ETIMEDOUT : 0;
            socklen_t len = sizeof err;
            if (rc > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err ? -1 : 0;
            errno = err;
        }
        if (rc != 0) {
            // Kept before the close, which may change errno. If no address works, the error of the
            // last one tried is what the caller sees.
            last = os_error_message(errno);
            ::close(fd);
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval tv{static_cast<time_t>(o.connect_timeout_s), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return fd;
    }
    throw Error(2002, "HY000", fmt::format("Can't connect to server on '{}' ({})", o.host, last));
}

// recv may return fewer bytes than asked, so it loops until n are in. The limit set in dial
// applies to each recv; when it runs out, recv returns -1 and the probe ends through lost.
void read_exact(int fd, unsigned char *buf, std::size_t n) {
    while (n) {
        ssize_t got = ::recv(fd, buf, n, 0);
        if (got <= 0) lost(got == 0 ? "the server closed the connection" : os_error_message(errno));
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
}

// The SHA-1 fingerprint of the certificate the server shows once TLS is up, in hex.
std::string fingerprint(SSL *ssl) {
    X509 *cert = SSL_get1_peer_certificate(ssl);
    if (!cert) throw Error("TLS certificate verification failed: the server sent no certificate");
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // SHA-1 gives 20 bytes and each is written as two digits, 0x0A as "0A", so the pin is 40
    // characters long.
    int ok = X509_digest(cert, EVP_sha1(), md, &len);
    X509_free(cert);
    if (!ok) throw Error("TLS certificate verification failed: no fingerprint");
    std::string hex;
    for (unsigned i = 0; i < len; ++i)
        hex += fmt::format("{:02X}", md[i]);
    return hex;
}

// Connector/C falls back to plain text when the server offers no TLS, and checks names against
// the dialled host; so before any handle sends a credential, a separate handshake checks that
// the server speaks TLS, verifies its certificate as the mode asks, and gives its fingerprint.
// The handle is then opened pinned to that certificate, which the library checks before the
// login: a server without TLS, or showing any other certificate, gets no password.
std::string tls_probe(const ConnectOptions &o) {
    Fd s;
    s.fd = dial(o);
    unsigned char head[4];
    read_exact(s.fd, head, 4);
    // A packet header is a three-byte little-endian length and a sequence number: 4A 00 00 00
    // means 74 bytes follow. The bound below keeps a bogus length from forcing a large allocation,
    // and ruling out 0 makes greet[0] readable.
    std::size_t len = head[0] | (head[1] << 8) | (head[2] << 16);
    if (len == 0 || len > 65536) lost("malformed greeting");
    std::vector<unsigned char> greet(len);
    read_exact(s.fd, greet.data(), len);
    // A server may refuse at once with an error packet: 0xFF, a two-byte code, then optionally "#"
    // and a five-character state, then the text. The text thus starts at 9 with a state and at 3
    // without.
    if (greet[0] == 0xFF && len >= 3) {
        unsigned code = greet[1] | (greet[2] << 8);
        std::size_t at = 3;
        std::string state = "HY000";
        if (len >= 9 && greet[3] == '#') {
            state.assign(reinterpret_cast<char *>(&greet[4]), 5);
            at = 9;
        }
        throw Error(code, state, std::string(reinterpret_cast<char *>(&greet[at]), len - at));
    }
    if (greet[0] != 10) lost("unexpected greeting");
    std::size_t at = 1;
    while (at < len && greet[at] != 0)
        ++at;
    // With version "8.0.36" the NUL sits at index 7, so the lower capability bytes are at 21 and
    // 22. A version without a NUL leaves the index at len, which the next check rejects.
    at += 1 + 4 + 8 + 1; // version NUL, connection id, first scramble part, filler
    if (at + 2 > len) lost("short greeting");
    unsigned caps = greet[at] | (greet[at + 1] << 8);
    constexpr unsigned kClientSsl = 0x0800, kProtocol41 = 0x0200, kSecureConnection = 0x8000;
    if (!(caps & kClientSsl))
        throw Error(2026, "HY000", "TLS/SSL error: SSL is required, but the server does not support it");

    // The request that asks the server to switch to TLS: a header with length 32 and sequence
    // number 1, following the greeting's 0. It carries flags, packet size and character set, and
    // the rest stays zero; no user name is sent.
    unsigned char req[4 + 32] = {32, 0, 0, 1};
    std::uint32_t flags = kClientSsl | kProtocol41 | kSecureConnection;
    // Low byte first: the three flags add up to 0x8A00 and go out as 00 8A 00 00.
    for (int i = 0; i < 4; ++i)
        req[4 + i] = static_cast<unsigned char>(flags >> (8 * i));
    std::uint32_t max_packet = 16 * 1024 * 1024;
    for (int i = 0; i < 4; ++i)
        req[8 + i] = static_cast<unsigned char>(max_packet >> (8 * i));
    req[12] = 45; // utf8mb4_general_ci
    if (::send(s.fd, req, sizeof req, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof req)) lost(os_error_message(errno));

    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx) throw Error("TLS/SSL error: cannot create a TLS context");
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // With SSL_VERIFY_NONE a client finishes the handshake whatever the chain looks like, but
    // OpenSSL still records the verdict, which check_peer then reads. Modes without verification
    // need this to get a fingerprint at all.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    if (o.tls == TlsMode::VerifyCa || o.tls == TlsMode::VerifyFull) {
        int ok = o.ca_path ? SSL_CTX_load_verify_locations(ctx.get(), o.ca_path->c_str(), nullptr)
                           : SSL_CTX_set_default_verify_paths(ctx.get());
        if (ok != 1) {
            // OpenSSL's error queue belongs to the thread, so it is emptied here; a leftover entry
            // could be reported as the cause of a later, unrelated failure.
            unsigned long e = ERR_get_error();
            ERR_clear_error();
            throw Error(2026, "HY000",
                        fmt::format("TLS/SSL error: cannot load the CA certificates ({})",
                                    e ? ERR_reason_error_string(e) : "unknown error"));
        }
    }
    std::unique_ptr<SSL, void (*)(SSL *)> ssl(SSL_new(ctx.get()), SSL_free);
    if (!ssl) throw Error("TLS/SSL error: cannot create a TLS session");
    const std::string &name = o.tls_host_name.empty() ? o.host : o.tls_host_name;
    // Server name indication is defined for DNS names, not for addresses, so an IP literal is not
    // sent.
    if (!is_ip_literal(name)) SSL_set_tlsext_host_name(ssl.get(), name.c_str());
    SSL_set_fd(ssl.get(), s.fd);
    if (SSL_connect(ssl.get()) != 1) {
        unsigned long e = ERR_get_error();
        ERR_clear_error();
        throw Error(2026, "HY000",
                    fmt::format("TLS/SSL error: {}", e ? ERR_reason_error_string(e) : "handshake failed"));
    }
    check_peer(ssl.get(), o);
    return fingerprint(ssl.get());
}

} // namespace

// Copies the metadata out, so the Fields outlive the result they came from. The names are taken by
// length, and a null pointer is replaced by "" since assign must not be given null.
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

// The base class is initialised first, so what() is formatted from sqlstate and message before
// they are moved into the members. message_ keeps the bare text without the "ERROR code (state)"
// prefix.
Error::Error(unsigned code, std::string sqlstate, std::string message)
    : std::runtime_error(fmt::format("ERROR {} ({}): {}", code, sqlstate, message)), code_(code),
      sqlstate_(std::move(sqlstate)), message_(std::move(message)) {}

Error::Error(std::string text) : std::runtime_error(text), message_(std::move(text)) {}

// ---- Conn ----

std::unique_ptr<Conn> Conn::connect(const ConnectOptions &o) {
    MYSQL *db = mysql_init(nullptr);
    if (!db) throw Error("out of memory");
    // The Conn owns the handle from here on, so any later throw closes it.
    std::unique_ptr<Conn> conn(new Conn(db));
    unsigned timeout = o.connect_timeout_s;
    mysql_optionsv(db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // A write that cannot finish means the link is gone. Reads get no such limit, since a long
    // statement may rightly keep the server quiet for minutes: keepalives (below) notice a dead
    // link while a read waits.
    unsigned write_timeout = o.io_timeout_s ? o.io_timeout_s : kWriteTimeoutS;
    mysql_optionsv(db, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
    if (o.io_timeout_s) {
        unsigned io = o.io_timeout_s;
        mysql_optionsv(db, MYSQL_OPT_READ_TIMEOUT, &io);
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
        // The probe runs before mysql_real_connect, the call that sends credentials; if it throws,
        // no login is attempted.
        std::string pin = tls_probe(o);
        mysql_optionsv(db, MYSQL_OPT_SSL_ENFORCE, &yes);
        // The library's own name check is off because it would use the dialled host; check_peer
        // has already applied the mode's checks, and the fingerprint ties this handle to that
        // certificate.
        mysql_optionsv(db, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
        mysql_optionsv(db, MARIADB_OPT_TLS_PEER_FP, pin.c_str());
    }
    // CLIENT_FOUND_ROWS makes affected rows count the rows matched, not those changed: an UPDATE
    // that sets 3 rows to the values they already hold reports 3, not 0.
    if (!mysql_real_connect(db, o.host.c_str(), o.user.c_str(), o.password.c_str(), o.database.c_str(), o.port, nullptr,
                            CLIENT_FOUND_ROWS))
        conn->fail();
    if (o.tls != TlsMode::Disabled && !mysql_get_ssl_cipher(db))
        throw Error("TLS was required but the connection is not encrypted");
    // Remembered so sever can reach the socket from another thread without touching the handle,
    // which may be inside a blocking call.
    conn->socket_ = static_cast<int>(mysql_get_socket(db));
    if (conn->socket_ >= 0) set_keepalive(conn->socket_, 20000);
    conn->opts_ = o;
    return conn;
}

void Conn::sever() const noexcept {
    // The descriptor stays the handle's until it is closed: the blocked call sees the end of the stream.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

Conn::~Conn() {
    if (db_) mysql_close(db_);
}

// Must run before another call on the handle, which would overwrite its error. Code 0 means the
// library recorded no number, so just the text is passed on.
void throw_handle_error(MYSQL *db) {
    unsigned code = mysql_errno(db);
    if (code == 0) throw Error(mysql_error(db));
    // CR_SERVER_GONE_ERROR, CR_SERVER_LOST: the link is gone, whatever the library calls it.
    if (code == 2006 || code == 2013)
        throw Error(code, mysql_sqlstate(db), fmt::format("connection lost: {}", mysql_error(db)));
    throw Error(code, mysql_sqlstate(db), mysql_error(db));
}

void Conn::fail() const {
    throw_handle_error(db_);
}

// A CALL may leave further results; they are read so the handle takes the next statement.
void Conn::read_further_results() {
    while (mysql_more_results(db_)) {
        // mysql_next_result gives 0 for another result, -1 for none and a positive value for an
        // error. Each result is stored and freed at once, since an unread one would block the next
        // statement.
        if (mysql_next_result(db_) > 0) fail();
        ResPtr extra(mysql_store_result(db_));
    }
}

// The whole result is held in memory before the first row is copied, so the loop does not wait on
// the network. Affected rows, insert id and warnings are read before the further results replace
// them.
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
            // The explicit length keeps cells with embedded zero bytes whole. SQL NULL is a null
            // pointer and leaves the optional empty, unlike an empty string.
            for (unsigned i = 0; i < n; ++i)
                if (row[i]) cells[i] = std::string(row[i], lens[i]);
            out.rows.push_back(std::move(cells));
        }
    } else if (mysql_field_count(db_) != 0) {
        // No result although columns were announced: the read failed. A field count of 0 is a
        // statement such as an UPDATE.
        fail();
    } else {
        out.affected_rows = mysql_affected_rows(db_);
        out.insert_id = mysql_insert_id(db_);
    }
    out.warnings = mysql_warning_count(db_);
    read_further_results();
    return out;
}

// Rows are read from the server as on_row takes them, so a slow callback holds the server up and
// must not use this connection. The cell vector is reused: on_row has to copy what it wants to
// keep.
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
        // mysql_fetch_row returns null both at the end and on a broken read; just the error number
        // tells them apart.
        if (mysql_errno(db_)) fail();
    } else if (mysql_field_count(db_) != 0) {
        fail();
    } else {
        affected = mysql_affected_rows(db_);
    }
    // The unbuffered result must be released before the next one can be asked for.
    res.reset();
    read_further_results();
    return affected;
}

// Runs over the prepared-statement protocol: prepare, bind, execute, then store the result and
// fetch each cell as text, so callers get the same Rows shape as from query.
Rows Conn::execute(const std::string &sql, const std::vector<Param> &params) {
    StmtPtr st(mysql_stmt_init(db_));
    if (!st) fail();
    auto stmt_fail = [&]() {
        // Statement errors are kept on the statement and not on the connection, so
        // throw_handle_error would not find them here.
        unsigned code = mysql_stmt_errno(st.get());
        if (code == 2006 || code == 2013)
            throw Error(code, mysql_stmt_sqlstate(st.get()),
                        fmt::format("connection lost: {}", mysql_stmt_error(st.get())));
        throw Error(code, mysql_stmt_sqlstate(st.get()), mysql_stmt_error(st.get()));
    };
    if (mysql_stmt_prepare(st.get(), sql.data(), sql.size())) stmt_fail();
    // The library reads as many binds as the statement has placeholders, whatever the vector's
    // size, so a mismatch has to stop here.
    if (mysql_stmt_param_count(st.get()) != params.size())
        throw Error(fmt::format("expected {} parameters, got {}", mysql_stmt_param_count(st.get()), params.size()));

    std::vector<MYSQL_BIND> binds(params.size());
    // Sized once up front, because the binds keep pointers into it. They also point straight into
    // params, which must stay unchanged until the execute.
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
    // No metadata means the statement returns no rows, so the counts are all there is to report.
    if (!meta) {
        out.affected_rows = mysql_stmt_affected_rows(st.get());
        out.insert_id = mysql_stmt_insert_id(st.get());
        out.warnings = mysql_warning_count(db_);
        return out;
    }
    out.fields = read_fields(meta.get());
    my_bool update_max = 1;
    // Must be set before the result is stored: the library computes max_length while storing, and
    // the buffer sizes below depend on it.
    mysql_stmt_attr_set(st.get(), STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
    if (mysql_stmt_store_result(st.get())) stmt_fail();
    unsigned n = mysql_num_fields(meta.get());
    MYSQL_FIELD *f = mysql_fetch_fields(meta.get());
    std::vector<MYSQL_BIND> rb(n);
    std::vector<std::string> bufs(n);
    std::vector<unsigned long> rlen(n);
    std::vector<my_bool> rnull(n), rerr(n);
    // The binds point into these vectors and every fetch writes there, so none may be resized
    // after this loop. A longest value of 10 bytes gives a buffer of 65, one of 200 bytes gives
    // 201.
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
        // Just 1 is an error. A fetch that reports truncation goes on, and the length comparison
        // below picks out the affected cells.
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
                // Fetches the same column of the current row again, from offset 0, into a buffer
                // of the full length.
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

// Sends the statement without waiting for the answer. finish_query must follow on the same handle
// before anything else is run there.
void Conn::start_query(const std::string &sql) {
    if (mysql_send_query(db_, sql.data(), static_cast<unsigned long>(sql.size()))) fail();
}

// Blocks until the answer to start_query arrives. Rows are read and thrown away, and the count is
// then 0; it is taken before the further results replace it.
std::uint64_t Conn::finish_query() {
    if (mysql_read_query_result(db_)) fail();
    std::uint64_t affected = 0;
    if (ResPtr res{mysql_store_result(db_)}) {
        // A statement with rows: nothing to count.
    } else if (mysql_field_count(db_) != 0) {
        fail();
    } else {
        affected = mysql_affected_rows(db_);
    }
    read_further_results();
    return affected;
}

// Every byte may need an escape, so room for twice the text plus two is made: one for the opening
// quote, one for the library's terminating NUL, which the closing quote then overwrites. For a'b
// that is 8 bytes; the escaped text takes 4, and out is cut to the 6 of 'a\'b'.
void Conn::append_quoted(std::string &out, std::string_view text) const {
    const std::size_t at = out.size();
    out.resize(at + 2 * text.size() + 2);
    out[at] = '\'';
    // The connection is needed because the escaping depends on its character set and SQL mode.
    const unsigned long n =
        mysql_real_escape_string(db_, out.data() + at + 1, text.data(), static_cast<unsigned long>(text.size()));
    if (n == static_cast<unsigned long>(-1)) throw Error("a text cannot be written for this connection");
    out[at + 1 + n] = '\'';
    out.resize(at + 2 + n);
}

void Conn::append_literal(std::string &out, const Param &p) const {
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "NULL";
            } else if constexpr (std::is_same_v<T, std::string>) {
                append_quoted(out, v);
            } else if constexpr (std::is_same_v<T, double>) {
                // A literal with an exponent is a DOUBLE, as the bound value is; the shortest form
                // that reads back as the same double.
                if (!std::isfinite(v)) throw Error("a number that is not finite cannot be written");
                char buf[32];
                // Scientific form always has an exponent: 1.5 is written as 1.5e+00. The longest
                // shortest-form double has 24 characters, so 32 suffice.
                const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
                out.append(buf, r.ptr);
            } else {
                // Both integer types need at most 20 characters, such as -9223372036854775808.
                char buf[24];
                const auto r = std::to_chars(buf, buf + sizeof buf, v);
                out.append(buf, r.ptr);
            }
        },
        p);
}

// Automatic reconnect is off, so false means this session is gone, not that it was silently
// replaced by one without its settings.
bool Conn::ping() {
    return mysql_ping(db_) == 0;
}

// Asked of the server and cast to a signed value to fit the return type; this is the id that
// kill_query expects.
std::int64_t Conn::connection_id() {
    Rows r = query("SELECT CAST(CONNECTION_ID() AS SIGNED)");
    if (r.rows.empty() || r.rows[0].empty() || !r.rows[0][0]) throw Error("CONNECTION_ID() returned no value");
    return std::stoll(*r.rows[0][0]);
}

std::string Conn::server_version() const {
    return mysql_get_server_info(db_);
}

// An empty optional means a plain connection. If the connection is encrypted but the library names
// no version, the answer is just "TLS".
std::optional<std::string> Conn::tls_version() const {
    const char *cipher = mysql_get_ssl_cipher(db_);
    if (!cipher) return std::nullopt;
    const char *v = nullptr;
    if (mariadb_get_infov(db_, MARIADB_CONNECTION_TLS_VERSION, &v) == 0 && v) return std::string(v);
    return std::string("TLS");
}

// Opens a second connection, since the one to be stopped is busy with its statement. KILL QUERY
// ends the statement and leaves that session open. The limits of 5 s keep a cancel from hanging on
// a dead server.
void kill_query(const ConnectOptions &o, std::int64_t thread_id) {
    ConnectOptions k = o;
    k.connect_timeout_s = 5;
    k.io_timeout_s = 5;
    auto c = Conn::connect(k);
    c->query(fmt::format("KILL QUERY {}", thread_id));
}

// ---- Pool ----

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn, Clock::time_point created)
    : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {
    // Registered as lent so Pool::sever can find the handle while it is in use.
    if (pool_ && conn_) pool_->lent(conn_.get());
}

// The handle held so far goes back before the new one is taken over. Moving out of o.pool_ leaves
// it null, so o's destructor returns nothing.
Lease &Lease::operator=(Lease &&o) noexcept {
    if (this != &o) {
        if (pool_) {
            try {
                pool_->give_back(std::move(conn_), created_);
            } catch (...) {
                discard();
            }
        }
        pool_ = std::move(o.pool_);
        conn_ = std::move(o.conn_);
        created_ = o.created_;
    }
    return *this;
}

// After discard the handle is null but the pool is still set, and give_back then lowers the total
// instead of storing a handle.
Lease::~Lease() {
    if (!pool_) return;
    pool_->give_back(std::move(conn_), created_);
}

void Lease::discard() {
    // Taken off the lent set before the handle is destroyed, otherwise sever could follow a
    // dangling pointer.
    if (pool_ && conn_) pool_->forget_lent(conn_.get());
    conn_.reset();
}

std::shared_ptr<Pool> Pool::connect(ConnectOptions o) {
    return connect(std::move(o), Settings{});
}

// A wrong host or password throws here, so a pool is handed out just when one login has worked.
// That first handle counts towards the total.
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

// Counts idle handles, lent ones and those still being opened, as a slot is taken before the
// connect starts.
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

void Pool::lent(const Conn *c) {
    std::lock_guard lk(m_);
    lent_.insert(c);
}

void Pool::forget_lent(const Conn *c) {
    std::lock_guard lk(m_);
    lent_.erase(c);
}

// Holding the mutex keeps each lent handle alive during the loop, since returning or discarding
// one needs the same mutex. Blocked calls then see their stream end, and waiters are woken to find
// severed_ set and throw.
void Pool::sever() {
    {
        std::lock_guard lk(m_);
        severed_ = true;
        for (const Conn *c : lent_)
            c->sever();
    }
    cv_.notify_all();
}

void Pool::give_back(std::unique_ptr<Conn> conn, Clock::time_point created) {
    {
        std::lock_guard lk(m_);
        if (conn) {
            lent_.erase(conn.get());
            auto now = Clock::now();
            idle_.push_back({std::move(conn), created, now});
        } else {
            // A null handle gives up its slot: it was discarded, or its replacement could not be
            // opened.
            --total_;
        }
    }
    // All waiters are woken because just the one at the front of the queue may act, and a single
    // wake-up could reach another.
    cv_.notify_all();
}

// Callers queue by ticket, and just the front one may take an idle handle or open a new one, so a
// late caller cannot overtake. The time limit covers the wait in the queue, not the ping or
// connect that follows.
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
        // The next ticket is now at the front, and its owner has to wake up to notice.
        cv_.notify_all();
    };
    while (true) {
        if (severed_) {
            leave_queue();
            throw Error("connection lost");
        }
        if (queue_.front() == ticket) {
            // Close handles that sat idle too long or grew too old.
            auto now = Clock::now();
            // Expired handles are collected here and closed after the unlock in the branches
            // below, so that saying goodbye to a server does not hold up the other callers.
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
                // The handle returned last is taken first, so under light use the others stay idle
                // long enough to expire.
                Idle got = std::move(idle_.back());
                idle_.pop_back();
                leave_queue();
                // The ping is a network round trip and runs without the mutex. The handle is off
                // the idle list but still in the total, so its slot cannot be given away
                // meanwhile.
                lk.unlock();
                stale.clear();
                if (got.conn->ping()) return Lease(shared_from_this(), std::move(got.conn), got.created);
                // The handle died while idle: open a fresh one in its place.
                got.conn.reset();
                try {
                    auto c = Conn::connect(opts_);
                    return Lease(shared_from_this(), std::move(c), Clock::now());
                } catch (...) {
                    // The dead handle's slot was kept for the replacement; when that fails too it
                    // must be released, or the pool would shrink by one for good.
                    give_back(nullptr, {});
                    throw;
                }
            }
            if (total_ < settings_.max_size) {
                // The slot is reserved before unlocking. With a maximum of 5 and a total of 4,
                // this caller makes it 5, and the next one waits instead of opening a sixth.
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
        // Wake-ups can be spurious or meant for another ticket, so the loop checks everything
        // again. On a time-out the ticket must leave the queue, or those behind it would never
        // reach the front.
        if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
            leave_queue();
            throw Error("pool timed out while waiting for an open connection");
        }
    }
}

} // namespace korvanta::mysql
