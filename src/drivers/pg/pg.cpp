/*
 * Wraps libpq: opens connections, runs statements, decodes cells and turns failures into Error.
 * Conn::connect yields a Conn that owns the PGconn; statements then go through exec_params,
 * copy_in, send_query with next_result, or a Pipeline, and results are held by a Result that
 * clears them. Failures pass through last_error or result_error, which also report a lost
 * connection once. libpq wants the results of one query read to the terminating null before the
 * next starts, which is why the error paths drain. A CancelToken keeps its own copy of what it
 * needs and works beside a blocked Conn.
 */
#include "drivers/pg/pg.hpp"
#include "drivers/pg/cancel_key.hpp"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace korvanta::pg {

namespace {

// libpq ends its messages with a newline. A text of nothing but blanks becomes empty, which
// Error::message treats as no cause given.
std::string trim_message(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// nullopt means the server did not send the field, as opposed to sending it empty. The text is
// copied because libpq's pointer dies with the result.
std::optional<std::string> field(const PGresult *r, int code) {
    const char *v = PQresultErrorField(r, code);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Copies the fields out, so the report outlives the result. position counts characters from 1 in
// the statement that was sent, while internal_position refers to internal_query, the text of a
// command the server generated itself.
ServerReport read_report(const PGresult *r) {
    ServerReport rep;
    rep.severity = field(r, PG_DIAG_SEVERITY);
    rep.code = field(r, PG_DIAG_SQLSTATE);
    rep.message = field(r, PG_DIAG_MESSAGE_PRIMARY);
    rep.detail = field(r, PG_DIAG_MESSAGE_DETAIL);
    rep.hint = field(r, PG_DIAG_MESSAGE_HINT);
    rep.position = field(r, PG_DIAG_STATEMENT_POSITION);
    rep.internal_position = field(r, PG_DIAG_INTERNAL_POSITION);
    rep.internal_query = field(r, PG_DIAG_INTERNAL_QUERY);
    rep.where = field(r, PG_DIAG_CONTEXT);
    rep.schema = field(r, PG_DIAG_SCHEMA_NAME);
    rep.table = field(r, PG_DIAG_TABLE_NAME);
    rep.column = field(r, PG_DIAG_COLUMN_NAME);
    rep.datatype = field(r, PG_DIAG_DATATYPE_NAME);
    rep.constraint = field(r, PG_DIAG_CONSTRAINT_NAME);
    rep.file = field(r, PG_DIAG_SOURCE_FILE);
    rep.line = field(r, PG_DIAG_SOURCE_LINE);
    rep.routine = field(r, PG_DIAG_SOURCE_FUNCTION);
    return rep;
}

// No terminal prompt for a key passphrase, ever: encrypted keys are refused before connecting.
int no_key_passphrase(char *buf, int size, PGconn *) {
    if (size > 0) buf[0] = '\0';
    return 0;
}

// The passphrase hook is global to the process, so it is installed once, ahead of the first
// connection.
std::once_flag g_init;

} // namespace

// libpq 15 keeps the backend's cancel key only inside its cancel object, whose layout starts with
// the server's socket address, then the backend's process id and key. The process id read there
// must be the connection's and the address well-formed; otherwise the key is not trusted.
std::optional<CancelKey> read_cancel_key(const pg_cancel *c, int backend_pid) {
    // These two structs mirror the head of libpq's private cancel object. Field order and types
    // must match the libpq in use, or the process id and key are read from the wrong place.
    struct SockAddr {
        sockaddr_storage addr;
        socklen_t salen;
    };
    struct Layout {
        SockAddr raddr;
        int be_pid;
        int be_key;
    };
    Layout l;
    // Copies the head out instead of reading through an unrelated type. c must not be null; the
    // CancelToken constructor tests that before calling.
    std::memcpy(&l, c, sizeof l);
    const sockaddr_storage &addr = l.raddr.addr;
    bool v4 = addr.ss_family == AF_INET && l.raddr.salen == sizeof(sockaddr_in);
    bool v6 = addr.ss_family == AF_INET6 && l.raddr.salen == sizeof(sockaddr_in6);
    // A Unix socket address fails here, since only the IPv4 and IPv6 families with their exact
    // lengths pass. Process id 0 is what libpq reports without a connection, so it matches
    // nothing.
    if (backend_pid == 0 || l.be_pid != backend_pid || !(v4 || v6)) return std::nullopt;
    CancelKey k;
    // Process id and key stay in host byte order; put_u32 converts them when the request is built.
    // The casts keep the bits of a negative value.
    k.pid = static_cast<std::uint32_t>(l.be_pid);
    k.key = static_cast<std::uint32_t>(l.be_key);
    k.address.assign(reinterpret_cast<const char *>(&addr), l.raddr.salen);
    return k;
}

namespace {

// Decodes a big-endian binary cell. The bytes 00 00 01 2C accumulate to 300; FF FF FF FE gives the
// unsigned pattern that, copied into an int32, reads as -2, and floats are rebuilt from their bits
// the same way. A cell of another size throws, and so does a NULL, whose length is 0, so test
// is_null first.
template <class T> T be(std::string_view v) {
    if (v.size() != sizeof(T)) throw std::invalid_argument("unexpected binary cell size");
    T out{};
    unsigned char b[sizeof(T)];
    std::memcpy(b, v.data(), sizeof(T));
    std::uint64_t acc = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        acc = (acc << 8) | b[i];
    if constexpr (sizeof(T) == 8) {
        std::uint64_t u = acc;
        std::memcpy(&out, &u, 8);
    } else if constexpr (sizeof(T) == 4) {
        auto u = static_cast<std::uint32_t>(acc);
        std::memcpy(&out, &u, 4);
    } else if constexpr (sizeof(T) == 2) {
        auto u = static_cast<std::uint16_t>(acc);
        std::memcpy(&out, &u, 2);
    } else {
        auto u = static_cast<std::uint8_t>(acc);
        std::memcpy(&out, &u, 1);
    }
    return out;
}

} // namespace

const char *kind_text(ErrorKind k) {
    switch (k) {
    case ErrorKind::Db:
        return "db error";
    case ErrorKind::Connect:
        return "error connecting to server";
    case ErrorKind::Io:
        return "error communicating with the server";
    case ErrorKind::Closed:
        return "connection closed";
    case ErrorKind::Timeout:
        return "timeout waiting for server";
    case ErrorKind::Protocol:
        return "unexpected message from server";
    }
    return "db error";
}

// what() holds only the fixed text of the kind; the specific cause is kept apart and reached
// through message().
Error::Error(ErrorKind kind, std::string cause)
    : std::runtime_error(kind_text(kind)), kind_(kind), cause_(trim_message(std::move(cause))) {}

Error::Error(ServerReport report)
    : std::runtime_error(kind_text(ErrorKind::Db)), kind_(ErrorKind::Db), report_(std::move(report)) {}

// A server report reads like "ERROR: division by zero", with ERROR standing in for a missing
// severity. Without a report the cause is used, and without a cause the text of the kind.
std::string Error::message() const {
    if (report_) {
        std::string s = report_->severity.value_or("ERROR");
        s += ": ";
        s += report_->message.value_or("");
        return s;
    }
    return cause_.empty() ? std::string(what()) : cause_;
}

// ---- Result ----

Result::Result(pg_result *r) : res_(r, &Result::clear) {}
void Result::clear(pg_result *r) {
    if (r) PQclear(r);
}

// A row delivered in single-row mode counts as Tuples. Errors, pipeline sync points and an empty
// Result end up as Other, since libpq reports a null result as a fatal error.
Result::Status Result::status() const {
    switch (PQresultStatus(res_.get())) {
    case PGRES_EMPTY_QUERY:
        return Status::Empty;
    case PGRES_COMMAND_OK:
        return Status::Command;
    case PGRES_TUPLES_OK:
    case PGRES_SINGLE_TUPLE:
        return Status::Tuples;
    case PGRES_COPY_IN:
        return Status::CopyIn;
    case PGRES_COPY_OUT:
        return Status::CopyOut;
    default:
        return Status::Other;
    }
}
int Result::rows() const {
    return PQntuples(res_.get());
}
int Result::cols() const {
    return PQnfields(res_.get());
}
std::string Result::column_name(int c) const {
    const char *n = PQfname(res_.get(), c);
    return n ? n : "";
}
unsigned Result::column_type(int c) const {
    return PQftype(res_.get(), c);
}
int Result::column_format(int c) const {
    return PQfformat(res_.get(), c);
}
// 0 when the column is not a plain reference to a table column, such as an expression.
unsigned Result::column_table(int c) const {
    return PQftable(res_.get(), c);
}
// Counts from 1 within the table; 0 when the column does not come from one.
int Result::column_table_column(int c) const {
    return PQftablecol(res_.get(), c);
}
// -1 when the type carries no modifier.
int Result::column_modifier(int c) const {
    return PQfmod(res_.get(), c);
}
bool Result::is_null(int r, int c) const {
    return PQgetisnull(res_.get(), r, c) != 0;
}
// The view points into the result and is valid only as long as that is. A NULL looks like an empty
// string here; is_null tells them apart.
std::string_view Result::raw(int r, int c) const {
    return {PQgetvalue(res_.get(), r, c), static_cast<std::size_t>(PQgetlength(res_.get(), r, c))};
}
std::optional<std::string> Result::text(int r, int c) const {
    if (is_null(r, c)) return std::nullopt;
    return std::string(raw(r, c));
}
// For binary cells only: the text form "f" is also one nonzero byte and would read as true.
bool Result::get_bool(int r, int c) const {
    auto v = raw(r, c);
    if (v.size() != 1) throw std::invalid_argument("unexpected binary cell size");
    return v[0] != 0;
}
std::int16_t Result::get_int2(int r, int c) const {
    return be<std::int16_t>(raw(r, c));
}
std::int32_t Result::get_int4(int r, int c) const {
    return be<std::int32_t>(raw(r, c));
}
std::int64_t Result::get_int8(int r, int c) const {
    return be<std::int64_t>(raw(r, c));
}
float Result::get_float4(int r, int c) const {
    return be<float>(raw(r, c));
}
double Result::get_float8(int r, int c) const {
    return be<double>(raw(r, c));
}
std::string Result::get_uuid_bytes(int r, int c) const {
    auto v = raw(r, c);
    if (v.size() != 16) throw std::invalid_argument("unexpected binary cell size");
    return std::string(v);
}
// Microseconds since 2000-01-01, PostgreSQL's own epoch, not since 1970. The smallest and largest
// int64 stand for minus infinity and infinity.
std::int64_t Result::get_timestamp_us(int r, int c) const {
    return be<std::int64_t>(raw(r, c));
}
// Days since 2000-01-01, so 1 is 2000-01-02 and -1 is 1999-12-31.
std::int32_t Result::get_date_days(int r, int c) const {
    return be<std::int32_t>(raw(r, c));
}
// Microseconds since midnight. A time with time zone is 12 bytes long in binary form and throws.
std::int64_t Result::get_time_us(int r, int c) const {
    return be<std::int64_t>(raw(r, c));
}
std::string Result::get_text_like(int r, int c) const {
    auto v = raw(r, c);
    // Binary jsonb starts with a version byte of 1 ahead of the JSON text, so 01 7B 7D yields {}.
    // The text format has no such byte, hence the check of the format.
    if (column_format(c) == 1 && column_type(c) == oid::kJsonb && !v.empty() && v[0] == 1) v.remove_prefix(1);
    return std::string(v);
}
// The affected row count as text, "3" after an UPDATE of three rows, and empty for a command that
// has no count.
std::string Result::cmd_tuples() const {
    return PQcmdTuples(res_.get());
}
std::string Result::cmd_status() const {
    return PQcmdStatus(res_.get());
}

// ---- CancelToken ----

CancelToken::CancelToken(pg_cancel *c, const ConnectParams &params, int backend_pid) : cancel_(c), params_(params) {
    // The cancel request does not authenticate with a password, so the token's copy of the
    // parameters does not keep it.
    params_.password.clear();
    if (!cancel_ || params_.tls == ConnectParams::Tls::Disable) return;
    // If the key cannot be read, the fields stay unset and cancel_over_tls returns an error; it
    // does not fall back to an unencrypted request.
    if (auto k = read_cancel_key(cancel_, backend_pid)) {
        pid_ = k->pid;
        key_ = k->key;
        address_ = std::move(k->address);
    }
}
CancelToken::~CancelToken() {
    if (cancel_) PQfreeCancel(cancel_);
}
// Opens a connection of its own and leaves the PGconn alone, so it can run while another thread
// waits on the statement. nullopt means the request was sent, not that the statement ended.
std::optional<std::string> CancelToken::cancel() const {
    if (!cancel_) return std::string("no cancel token");
    if (params_.tls != ConnectParams::Tls::Disable) return cancel_over_tls();
    char buf[256] = {0};
    if (PQcancel(cancel_, buf, sizeof buf)) return std::nullopt;
    return trim_message(buf);
}

// ---- Conn ----

Conn::Conn(pg_conn *c) : conn_(c), socket_(PQsocket(c)) {
    // libpq keeps this pointer for its notices, so the Conn must not change its address while the
    // connection is open.
    PQsetNoticeReceiver(conn_, &Conn::notice_receiver, this);
}

// For use from another thread than the blocked one: it uses only the descriptor stored at
// construction and calls nothing in libpq, whose PGconn must not be used by two threads at once.
void Conn::sever() const noexcept {
    // The descriptor stays ours until the destructor: the blocked call sees the end of the stream.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}
Conn::~Conn() {
    if (conn_) PQfinish(conn_);
}

// Called from inside libpq's C code, through which no exception may pass; a notice that cannot be
// stored is dropped. Stored ones wait in notices_ until take_notices.
void Conn::notice_receiver(void *arg, const pg_result *res) noexcept {
    try {
        auto *self = static_cast<Conn *>(arg);
        Notice n;
        auto rep = read_report(res);
        n.severity = rep.severity.value_or("NOTICE");
        n.message = rep.message.value_or(trim_message(PQresultErrorMessage(res)));
        n.code = rep.code;
        n.detail = rep.detail;
        n.hint = rep.hint;
        // Bounded: a loop of RAISE NOTICE must not grow memory without limit.
        if (self->notices_.size() < 10000) self->notices_.push_back(std::move(n));
    } catch (...) {
    }
}

// Returns an open connection or throws a Connect error carrying libpq's message. PQconnectdbParams
// blocks until the attempt is decided.
std::unique_ptr<Conn> Conn::connect(const ConnectParams &p) {
    std::call_once(g_init, [] { PQsetSSLKeyPassHook_OpenSSL(&no_key_passphrase); });
    std::string port = std::to_string(p.port);
    std::string timeout = std::to_string(p.connect_timeout_s);
    // In milliseconds, unlike connect_timeout: 10 s becomes "10000".
    std::string user_timeout = std::to_string(p.connect_timeout_s * 1000);
    std::vector<const char *> keys, vals;
    // Only the pointer is stored, so each string passed in must live until PQconnectdbParams
    // returns. That is why even the fixed values are named variables; a literal would leave a
    // pointer into a dead temporary.
    auto add = [&](const char *k, const std::string &v) {
        keys.push_back(k);
        vals.push_back(v.c_str());
    };
    std::string sslmode, rootcert, cert, key;
    switch (p.tls) {
    case ConnectParams::Tls::Disable:
        sslmode = "disable";
        break;
    case ConnectParams::Tls::Require:
        sslmode = "require";
        break;
    case ConnectParams::Tls::VerifyCa:
        sslmode = "verify-ca";
        break;
    case ConnectParams::Tls::VerifyFull:
        sslmode = "verify-full";
        break;
    }
    bool verifies = p.tls == ConnectParams::Tls::VerifyCa || p.tls == ConnectParams::Tls::VerifyFull;
    // Leaving a file option out would make libpq look for its default files in the user's home
    // directory, so kNoFile is passed in place of a file that is not configured. This matters for
    // Require too, because libpq starts verifying as soon as it finds a root certificate.
    rootcert = verifies && p.root_cert ? *p.root_cert : kNoFile;
    cert = p.client_cert ? *p.client_cert : kNoFile;
    key = p.client_key ? *p.client_key : kNoFile;
    const std::string no_file = kNoFile;
    const std::string disable = "disable", utf8 = "UTF8", any = "any", one = "1";
    add("host", p.host);
    // With hostaddr set libpq dials that address, while host still serves as the name for the
    // certificate check.
    if (p.hostaddr) add("hostaddr", *p.hostaddr);
    add("port", port);
    add("user", p.user);
    add("password", p.password);
    add("dbname", p.dbname);
    add("connect_timeout", timeout);
    // libpq gives the cancel request's own connection this limit too, so a cancel aimed at a host
    // that stopped answering ends instead of waiting out the system's connect retries.
    add("tcp_user_timeout", user_timeout);
    add("sslmode", sslmode);
    add("sslrootcert", rootcert);
    add("sslcert", cert);
    add("sslkey", key);
    add("sslcrl", no_file);
    add("sslcrldir", no_file);
    add("sslsni", one);
    add("passfile", no_file);
    // Otherwise a libpq built with GSSAPI may try that encryption before TLS.
    add("gssencmode", disable);
    add("client_encoding", utf8);
    add("target_session_attrs", any);
    // A link that stops answering is noticed by the kernel within seconds, not hours: probes
    // after 10 s of quiet, and tcp_user_timeout ends the connection once they go unanswered.
    const std::string ka_idle = "10", ka_interval = "5", ka_count = "3";
    // By these numbers a silent link is given up after about 10 + 3 * 5 = 25 s; on Linux a nonzero
    // tcp_user_timeout decides in place of the probe count.
    add("keepalives", one);
    add("keepalives_idle", ka_idle);
    add("keepalives_interval", ka_interval);
    add("keepalives_count", ka_count);
    keys.push_back(nullptr);
    vals.push_back(nullptr);

    // With expand_dbname 0 the database name is taken literally, so one containing "=" is not
    // parsed as a connection string.
    PGconn *raw = PQconnectdbParams(keys.data(), vals.data(), /*expand_dbname=*/0);
    if (!raw) throw Error(ErrorKind::Connect, "out of memory");
    if (PQstatus(raw) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the connection together with its message.
        std::string msg = PQerrorMessage(raw);
        PQfinish(raw);
        throw Error(ErrorKind::Connect, msg);
    }
    // From here the Conn's destructor closes the connection.
    std::unique_ptr<Conn> conn(new Conn(raw));
    // Kept for cancel_token, which needs the TLS settings and the timeout.
    conn->params_ = p;
    return conn;
}

// Called on the failure paths whatever the cause; it prints only when the connection is really
// gone, and only the first time.
void Conn::note_end(const std::string &msg) const {
    // The connection has ended with an error: say so once, as a driver of the protocol would.
    if (end_reported_ || PQstatus(conn_) != CONNECTION_BAD) return;
    end_reported_ = true;
    std::fprintf(stderr, "PostgreSQL connection error: %s\n", trim_message(msg).c_str());
    std::fflush(stderr);
}

// For libpq calls that failed without a result to inspect. On a dead connection the kind becomes
// Io whatever the fallback, unless that is Closed: a Protocol fallback on a dropped link gives Io
// with "connection lost: " in front.
Error Conn::last_error(ErrorKind fallback) const {
    std::string msg = PQerrorMessage(conn_);
    note_end(msg);
    if (PQstatus(conn_) == CONNECTION_BAD)
        return Error(fallback == ErrorKind::Closed ? fallback : ErrorKind::Io, "connection lost: " + msg);
    return Error(fallback, msg);
}

// An SQLSTATE shows that the server reported the error, so it becomes a Db error with the full
// report, even if the connection ended with it. Without one the failure arose in libpq and is Io
// or Protocol, depending on the connection. r may be null and stays the caller's to clear.
Error Conn::result_error(pg_result *r) const {
    if (r && PQresultErrorField(r, PG_DIAG_SQLSTATE)) {
        note_end(PQresultErrorMessage(r));
        return Error(read_report(r));
    }
    std::string msg = r ? PQresultErrorMessage(r) : "";
    if (msg.empty()) msg = PQerrorMessage(conn_);
    note_end(r && PQresultErrorMessage(r)[0] ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (PQstatus(conn_) == CONNECTION_BAD) return Error(ErrorKind::Io, "connection lost: " + msg);
    return Error(ErrorKind::Protocol, msg);
}

// Runs one statement and waits for its result; the extended protocol takes no more than one per
// call. Parameters travel as text with their types left to the server, and nullopt is sent as SQL
// NULL. The pointer array borrows from params, which must stay unchanged during the call.
Result Conn::exec_params(const std::string &sql, const std::vector<std::optional<std::string>> &params,
                         int result_format) {
    if (PQstatus(conn_) == CONNECTION_BAD)
        throw Error(ErrorKind::Closed, std::string("connection lost: ") + PQerrorMessage(conn_));
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &v : params)
        values.push_back(v ? v->c_str() : nullptr);
    PGresult *r = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr,
                               nullptr, result_format);
    // Takes ownership before anything can throw, so r is cleared on every path.
    Result res(r);
    if (!r) throw last_error(ErrorKind::Io);
    auto st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return res;
    // The connection is now in COPY state and would refuse further queries. Ending the COPY with a
    // message makes the server fail it, and reading up to the null makes the connection usable
    // again.
    if (st == PGRES_COPY_IN) {
        PQputCopyEnd(conn_, "COPY from the client is not supported");
        while (PGresult *x = PQgetResult(conn_))
            PQclear(x);
        throw Error(ErrorKind::Protocol, "COPY is not supported here");
    }
    if (st == PGRES_COPY_OUT) {
        char *buf = nullptr;
        // Rows have to be read off before the COPY can finish; 0 or less means no further row,
        // either at the end or on an error.
        while (PQgetCopyData(conn_, &buf, 0) > 0)
            PQfreemem(buf);
        while (PGresult *x = PQgetResult(conn_))
            PQclear(x);
        throw Error(ErrorKind::Protocol, "COPY is not supported here");
    }
    throw result_error(r);
}

// Runs a COPY FROM STDIN and pulls its data from next, which fills the buffer and returns whether
// more will follow. A last chunk may come along with false: it is still sent before the loop ends.
// Chunks need not end on row boundaries.
void Conn::copy_in(const std::string &sql, const std::function<bool(std::string &)> &next) {
    if (PQstatus(conn_) == CONNECTION_BAD)
        throw Error(ErrorKind::Closed, std::string("connection lost: ") + PQerrorMessage(conn_));
    Result start(PQexec(conn_, sql.c_str()));
    if (!start) throw last_error(ErrorKind::Io);
    if (PQresultStatus(start.raw_result()) != PGRES_COPY_IN) {
        // Built before the drain, because later libpq calls can replace the connection's message.
        Error e = result_error(start.raw_result());
        while (PGresult *x = PQgetResult(conn_))
            PQclear(x);
        throw e;
    }
    std::string buf;
    bool sending = true;
    try {
        while (sending) {
            buf.clear();
            sending = next(buf);
            if (!buf.empty() && PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size())) != 1)
                throw last_error(ErrorKind::Io);
        }
    } catch (const std::exception &e) {
        // The server ends the COPY with this reason and answers with its own error, read off below.
        PQputCopyEnd(conn_, e.what());
        while (PGresult *x = PQgetResult(conn_))
            PQclear(x);
        // The caller gets the original exception; the server's error, which merely echoes it, was
        // dropped with the drained results.
        throw;
    }
    if (PQputCopyEnd(conn_, nullptr) != 1) throw last_error(ErrorKind::Io);
    // The first failure is remembered and thrown only after the null has been reached, so the
    // connection is ready for the next query.
    std::optional<Error> failed;
    while (PGresult *r = PQgetResult(conn_)) {
        Result res(r);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed) failed = result_error(r);
    }
    if (failed) throw *failed;
}

// sql may hold several statements. next_result must then be called until it returns nullopt or
// throws, before anything else is sent.
void Conn::send_query(const std::string &sql) {
    if (PQstatus(conn_) == CONNECTION_BAD)
        throw Error(ErrorKind::Closed, std::string("connection lost: ") + PQerrorMessage(conn_));
    if (!PQsendQuery(conn_, sql.c_str())) throw last_error(ErrorKind::Io);
}

// Returns the next statement's result, or nullopt when the query is finished. The COPY cases deal
// with the transfer and call the function again for what follows it.
std::optional<Result> Conn::next_result() {
    PGresult *r = PQgetResult(conn_);
    if (!r) return std::nullopt;
    Result res(r);
    auto st = PQresultStatus(r);
    switch (st) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
        return res;
    case PGRES_COPY_IN:
        // COPY FROM STDIN would wedge the session: end it with an error and go on.
        PQputCopyEnd(conn_, "COPY from the client is not supported");
        // The server answers the aborted COPY with an error, so this call normally ends by
        // throwing.
        return next_result();
    case PGRES_COPY_OUT: {
        char *buf = nullptr;
        while (PQgetCopyData(conn_, &buf, 0) > 0)
            PQfreemem(buf);
        // The rows are not kept; the statement's own result ("COPY n") follows.
        return next_result();
    }
    default: {
        Error e = result_error(r);
        // Drain what is left so the connection can take the next query.
        while (PGresult *x = PQgetResult(conn_))
            PQclear(x);
        throw e;
    }
    }
}

// The first failing statement throws, and the results collected before it are lost to the caller.
std::vector<Result> Conn::exec_script(const std::string &sql) {
    send_query(sql);
    std::vector<Result> out;
    while (auto r = next_result())
        out.push_back(std::move(*r));
    return out;
}

// c must outlive the pipeline and have no query in progress, since libpq enters pipeline mode only
// on an idle connection.
Pipeline::Pipeline(Conn &c) : c_(c) {
    if (PQstatus(c_.conn_) == CONNECTION_BAD)
        throw Error(ErrorKind::Closed, std::string("connection lost: ") + PQerrorMessage(c_.conn_));
    if (!PQenterPipelineMode(c_.conn_)) throw c_.last_error(ErrorKind::Protocol);
}

Pipeline::~Pipeline() {
    // Every statement sent is answered, a failed one too; a lost connection answers none.
    while (pending_ > 0 && PQstatus(c_.conn_) != CONNECTION_BAD) {
        try {
            (void)take();
        } catch (const std::exception &) {
        }
    }
    // libpq refuses to leave pipeline mode while results are unread, hence the loop above. take
    // lowers pending_ before it throws a statement's error, so failed statements do not keep the
    // loop going.
    PQexitPipelineMode(c_.conn_);
}

// Queues one statement without waiting for its answer. Its own sync point confines a failure to
// it: if the second of three statements fails, the third still runs.
void Pipeline::send(const std::string &sql) {
    if (!PQsendQueryParams(c_.conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
        throw c_.last_error(ErrorKind::Io);
    if (!PQpipelineSync(c_.conn_)) throw c_.last_error(ErrorKind::Io);
    // Counted only after both calls succeeded, so pending_ matches the answers that take can
    // expect.
    ++pending_;
}

// The same with text parameters, where nullopt is sent as SQL NULL.
void Pipeline::send(const std::string &sql, const std::vector<std::optional<std::string>> &params) {
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &v : params)
        values.push_back(v ? v->c_str() : nullptr);
    if (!PQsendQueryParams(c_.conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr,
                           nullptr, 0))
        throw c_.last_error(ErrorKind::Io);
    if (!PQpipelineSync(c_.conn_)) throw c_.last_error(ErrorKind::Io);
    ++pending_;
}

// Reads the answer of the oldest pending statement, in the order of sending. A statement's error
// is thrown after its sync point has been read, so the next call starts at the next statement.
Result Pipeline::take() {
    if (pending_ == 0) throw Error(ErrorKind::Protocol, "no statement is pending");
    // One statement's answer: its results up to a null, then its sync point.
    Result kept;
    std::optional<Error> failed;
    while (PGresult *r = PQgetResult(c_.conn_)) {
        Result res(r);
        const auto st = PQresultStatus(r);
        if (st == PGRES_PIPELINE_SYNC) {
            // A sync with no statement before it: the connection broke off that statement's answer.
            --pending_;
            throw failed ? *failed : c_.last_error(ErrorKind::Io);
        }
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) {
            kept = std::move(res);
        } else if (!failed) {
            failed = c_.result_error(r);
        }
    }
    // Lowered before any of the throws below, because this statement's answer is used up either
    // way.
    --pending_;
    // Read even after a failure; a sync point left behind would be taken for the next statement's
    // answer.
    PGresult *sync = PQgetResult(c_.conn_);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    // The statement's own error goes first, as it says more than a missing sync point.
    if (failed) throw *failed;
    if (!synced) throw c_.last_error(ErrorKind::Io);
    return kept;
}

// Empties the store, so a notice is handed out once and the limit of 10000 starts afresh.
std::vector<Notice> Conn::take_notices() {
    return std::exchange(notices_, {});
}

// Take it while the connection is open: libpq returns null for a closed one, and the token's
// cancel then answers "no cancel token".
std::shared_ptr<CancelToken> Conn::cancel_token() const {
    return std::make_shared<CancelToken>(PQgetCancel(conn_), params_, PQbackendPID(conn_));
}
// Asks nothing of the server; a link that dropped silently still looks fine until libpq next uses
// it.
bool Conn::is_ok() const {
    return PQstatus(conn_) == CONNECTION_OK;
}
int Conn::backend_pid() const {
    return PQbackendPID(conn_);
}
// A failed transaction counts too, as it still needs a ROLLBACK. While a statement is running the
// answer is false.
bool Conn::in_transaction() const {
    auto s = PQtransactionStatus(conn_);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
}
// A number such as 150004 for 15.4, or 0 when the connection is bad.
int Conn::server_version() const {
    return PQserverVersion(conn_);
}
bool Conn::uses_tls() const {
    return PQsslInUse(conn_) != 0;
}
// Computed on the client, so the plain password need not appear in an SQL statement. The salt is
// random, so the same password gives a different string each time.
std::string Conn::scram_verifier(const std::string &password) const {
    // The user name takes no part in a SCRAM verifier.
    char *v = PQencryptPasswordConn(conn_, password.c_str(), "", "scram-sha-256");
    if (!v) throw last_error(ErrorKind::Protocol);
    std::string out(v);
    PQfreemem(v);
    return out;
}

} // namespace korvanta::pg
