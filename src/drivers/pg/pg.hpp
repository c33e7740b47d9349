#pragma once
// libpq behind RAII: connecting with explicit keyword arrays, a result reader with typed
// getters (text and binary cells), notice collection, cancel tokens and structured errors.
// The only code that includes <libpq-fe.h>.
#include "util/chandle.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace korvanta::pg {

/// What kind of failure an Error is; its display text names only the kind.
enum class ErrorKind { Db, Connect, Io, Closed, Timeout, Protocol };

/// The fields of a server's error (or notice) report; absent ones are nullopt.
struct ServerReport {
    std::optional<std::string> severity;
    std::optional<std::string> code; // SQLSTATE
    std::optional<std::string> message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
    std::optional<std::string> position;
    std::optional<std::string> internal_position;
    std::optional<std::string> internal_query;
    std::optional<std::string> where;
    std::optional<std::string> schema;
    std::optional<std::string> table;
    std::optional<std::string> column;
    std::optional<std::string> datatype;
    std::optional<std::string> constraint;
    std::optional<std::string> file;
    std::optional<std::string> line;
    std::optional<std::string> routine;
};

/// A PostgreSQL client error. what() is the one-line kind text ("db error", "connection closed",
/// "error communicating with the server", ...); the server's report or the library's message
/// is kept beside it for the detailed rendering.
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, std::string cause);
    Error(ServerReport report);

    ErrorKind kind() const { return kind_; }
    /// The library's message for client-side failures (trimmed), empty for server errors.
    const std::string &cause() const { return cause_; }
    const std::optional<ServerReport> &report() const { return report_; }
    /// The server's primary message, or the library's message: a readable one-liner.
    std::string message() const;
    /// SQLSTATE when the server reported one.
    std::optional<std::string> sqlstate() const { return report_ ? report_->code : std::nullopt; }

private:
    ErrorKind kind_;
    std::string cause_;
    std::optional<ServerReport> report_;
};

/// The one-line text of an error kind.
const char *kind_text(ErrorKind k);

/// Everything a connection is opened with; nothing else reaches libpq.
/// A path that never exists, so libpq reads no ~/.pgpass and no ~/.postgresql files.
inline constexpr const char *kNoFile = "/nonexistent/korvanta-no-file";

struct ConnectParams {
    std::string host;                    // TLS name and, without hostaddr, the address dialled
    std::optional<std::string> hostaddr; // numeric address actually dialled (an SSH tunnel's 127.0.0.1)
    std::uint16_t port = 5432;
    std::string user;
    std::string password;
    std::string dbname;
    int connect_timeout_s = 10;
    enum class Tls { Disable, Require, VerifyCa, VerifyFull } tls = Tls::Disable;
    std::optional<std::string> root_cert; // VerifyCa, VerifyFull: the CA file
    std::optional<std::string> client_cert;
    std::optional<std::string> client_key;
};

/// One notice or warning the server sent while a statement ran.
struct Notice {
    std::string severity;
    std::string message;
    std::optional<std::string> code;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
};

// PostgreSQL type OIDs the readers decode.
namespace oid {
inline constexpr unsigned kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
                          kText = 25, kOid = 26, kJson = 114, kFloat4 = 700, kFloat8 = 701, kUnknown = 705,
                          kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
                          kTimestamptz = 1184, kInterval = 1186, kTimetz = 1266, kNumeric = 1700, kUuid = 2950,
                          kJsonb = 3802;
}

/// Owner of one PGresult with typed getters. Row and column indexes start at 0.
class Result {
public:
    enum class Status { Empty, Command, Tuples, CopyIn, CopyOut, Other };

    Result() = default;
    explicit Result(pg_result *r);

    explicit operator bool() const { return res_ != nullptr; }
    Status status() const;
    int rows() const;
    int cols() const;
    std::string column_name(int c) const;
    unsigned column_type(int c) const;
    /// 0 text, 1 binary.
    int column_format(int c) const;
    /// The table OID and column number a result column comes from (0 when it is an expression).
    unsigned column_table(int c) const;
    int column_table_column(int c) const;
    int column_modifier(int c) const;

    bool is_null(int r, int c) const;
    /// The raw cell bytes (text form or binary form, per column_format).
    std::string_view raw(int r, int c) const;
    /// The cell as text (text-format results), nullopt for SQL NULL.
    std::optional<std::string> text(int r, int c) const;

    // Binary-format decoders (column_format == 1); they throw std::invalid_argument on a size mismatch.
    bool get_bool(int r, int c) const;
    std::int16_t get_int2(int r, int c) const;
    std::int32_t get_int4(int r, int c) const;
    std::int64_t get_int8(int r, int c) const;
    float get_float4(int r, int c) const;
    double get_float8(int r, int c) const;
    /// uuid as 16 raw bytes.
    std::string get_uuid_bytes(int r, int c) const;
    /// timestamp/timestamptz: microseconds since 2000-01-01 (INT64_MAX/MIN for +-infinity).
    std::int64_t get_timestamp_us(int r, int c) const;
    /// date: days since 2000-01-01 (INT32_MAX/MIN for +-infinity).
    std::int32_t get_date_days(int r, int c) const;
    /// time: microseconds since midnight.
    std::int64_t get_time_us(int r, int c) const;
    /// json, jsonb and text-like cells as text (the version byte of jsonb/ltree is dropped).
    std::string get_text_like(int r, int c) const;

    /// Affected rows of the command (empty text when it has no count).
    std::string cmd_tuples() const;
    /// The whole command tag, e.g. "INSERT 0 1".
    std::string cmd_status() const;
    pg_result *raw_result() const { return res_.get(); }

private:
    static void clear(pg_result *r);
    std::unique_ptr<pg_result, void (*)(pg_result *)> res_{nullptr, &Result::clear};
};

/// What cancels the statement running on a connection; usable from any thread, also after the
/// connection is closed. Shared by copies of cancel handles.
///
/// A connection inside TLS is cancelled inside TLS too, negotiated with the connection's own
/// settings (its CA, client certificate and name check), at the address the connection dialled
/// (an SSH tunnel's local end for a tunnelled one): the request carries the backend's key, which
/// must not cross the network in the clear.
class CancelToken {
public:
    /// `params`: the settings the connection was opened with; `backend_pid`: its server process.
    CancelToken(pg_cancel *c, const ConnectParams &params, int backend_pid);
    ~CancelToken();
    CancelToken(const CancelToken &) = delete;
    CancelToken &operator=(const CancelToken &) = delete;
    /// Sends a cancel request; nullopt when it was sent, else the client's message.
    std::optional<std::string> cancel() const;
    /// Whether the request goes inside TLS.
    bool uses_tls() const { return params_.tls != ConnectParams::Tls::Disable; }

private:
    std::optional<std::string> cancel_over_tls() const;
    pg_cancel *cancel_;
    ConnectParams params_; // without the password
    std::optional<std::uint32_t> pid_, key_;
    std::string address_; // the socket address the connection dialled, as bytes
};

/// One open connection. Not thread-safe: one user at a time (the registry lock serialises).
class Conn {
public:
    /// Opens a connection; throws pg::Error (kind Connect) with libpq's message.
    static std::unique_ptr<Conn> connect(const ConnectParams &p);
    ~Conn();
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    /// One statement through the extended protocol (refuses multi-statement text). Parameters go
    /// as text (nullopt = NULL); results in text (0) or binary (1) format. Throws pg::Error.
    Result exec_params(const std::string &sql, const std::vector<std::optional<std::string>> &params = {},
                       int result_format = 0);
    /// Runs a text as written (simple protocol, possibly several statements) and returns every
    /// result; stops at the first failing statement and throws its error. COPY is refused cleanly.
    std::vector<Result> exec_script(const std::string &sql);
    /// COPY ... FROM STDIN: `next` fills its buffer with the next piece of the data (cleared
    /// before each call) and answers false after the last one. Throws pg::Error, a failure of the
    /// server's with its report (whose context names the line).
    void copy_in(const std::string &sql, const std::function<bool(std::string &)> &next);
    /// Low-level: start a simple query, then read results until nullopt.
    void send_query(const std::string &sql);
    /// The next result of a sent query; nullopt when done. A failed statement throws (after the
    /// remaining results are drained, so the connection stays usable).
    std::optional<Result> next_result();

    /// Notices collected since the last call.
    std::vector<Notice> take_notices();
    std::shared_ptr<CancelToken> cancel_token() const;
    /// Whether libpq still considers the connection good.
    bool is_ok() const;
    /// The backend's process id.
    int backend_pid() const;
    /// Whether a transaction block is open (idle in transaction or failed transaction).
    bool in_transaction() const;
    int server_version() const;
    /// Whether the connection runs inside TLS.
    bool uses_tls() const;
    /// The SCRAM-SHA-256 verifier libpq derives for a password (non-ASCII text normalised as the
    /// server's login does; a fresh salt each call; no round trip). Throws pg::Error.
    std::string scram_verifier(const std::string &password) const;
    /// The settings the connection was opened with (password included), for client programs that
    /// must reach the same server the same way.
    const ConnectParams &params() const { return params_; }
    pg_conn *raw() const { return conn_; }
    /// Shuts the connection's socket down (from any thread, while another waits in a call on it):
    /// that call fails at once with "connection lost"; the connection is then only good to close.
    void sever() const noexcept;
    /// The error a failed result stands for: the server's report, or the connection's message.
    Error result_error(pg_result *r) const;

private:
    friend class Pipeline;
    explicit Conn(pg_conn *c);
    Error last_error(ErrorKind fallback) const;
    void note_end(const std::string &msg) const;
    pg_conn *conn_;
    int socket_ = -1; // set once, so sever() may read it from another thread
    ConnectParams params_;
    mutable bool end_reported_ = false;
    std::vector<Notice> notices_;
    static void notice_receiver(void *arg, const pg_result *res) noexcept;
};

/// Statements sent one after another without waiting for the answers before them, so the server
/// never sits idle between them; each is its own sync point and the answers are taken in order.
/// While it lives, the connection takes nothing else.
class Pipeline {
public:
    /// Throws pg::Error when the connection cannot enter the mode.
    explicit Pipeline(Conn &c);
    /// Reads off the answers still pending and leaves the mode.
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    /// One statement, text results. Throws pg::Error.
    void send(const std::string &sql);
    /// One statement with text parameters (nullopt = NULL), text results. Throws pg::Error.
    void send(const std::string &sql, const std::vector<std::optional<std::string>> &params);
    /// The answer of the oldest statement sent and not yet taken; a failed statement throws
    /// pg::Error once its answer has been read.
    Result take();
    int pending() const { return pending_; }

private:
    Conn &c_;
    int pending_ = 0;
};

} // namespace korvanta::pg
