#pragma once
// MariaDB Connector/C behind RAII: one connect-options record from which every handle is built
// (pool members, the KILL QUERY connection), text and prepared statements, and our own pool.
// The only code that includes <mysql.h>.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;
struct st_mysql_res;

namespace korvanta::mysql {

/// How a connection uses TLS.
enum class TlsMode {
    Disabled,   // no TLS at all
    Required,   // encrypted, server not authenticated
    VerifyCa,   // chain checked against the CA file (or the system's roots), name not checked
    VerifyFull, // chain and the certificate's names against `tls_host_name`
};

/// Everything a handle is opened with. Option files and the MYSQL_* environment are never read.
struct ConnectOptions {
    std::string host;
    std::uint16_t port = 3306;
    std::string user;
    std::string password;
    std::string database;
    TlsMode tls = TlsMode::Disabled;
    std::optional<std::string> ca_path;
    /// The name VerifyFull checks; the configured host, also when `host` is a tunnel's 127.0.0.1.
    std::string tls_host_name;
    unsigned connect_timeout_s = 10;
    /// Read/write timeouts for handles that must never hang (the KILL connection); 0 = no read
    /// limit and kWriteTimeoutS for writes.
    unsigned io_timeout_s = 0;
};

/// Seconds a write may wait on a handle before the link counts as lost.
inline constexpr unsigned kWriteTimeoutS = 20;

/// A client or server error. what() is "ERROR {code} ({sqlstate}): {message}" (the mysql client's
/// form), or the plain text for errors that have no code.
class Error : public std::runtime_error {
public:
    Error(unsigned code, std::string sqlstate, std::string message);
    explicit Error(std::string text);
    unsigned code() const { return code_; }
    const std::string &sqlstate() const { return sqlstate_; }
    const std::string &message() const { return message_; }

private:
    unsigned code_ = 0;
    std::string sqlstate_;
    std::string message_;
};

/// Server error codes callers look for.
inline constexpr unsigned kErQueryInterrupted = 1317;

/// Metadata of one result column.
struct Field {
    std::string name;
    std::string org_name;
    std::string table;
    std::string org_table;
    std::string db;
    int type = 0;           // enum_field_types
    unsigned charsetnr = 0; // 63 = binary
    unsigned flags = 0;
    unsigned long length = 0;
    unsigned decimals = 0;
    bool is_binary() const { return charsetnr == 63; }
};

/// A fully read result: rows of cells (nullopt = NULL) in the server's text form (prepared
/// statements are fetched as text too, so both paths give the same cells).
/// The column metadata of a result.
std::vector<Field> read_fields(st_mysql_res *res);

struct Rows {
    std::vector<Field> fields;
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::uint64_t affected_rows = 0;
    std::uint64_t insert_id = 0;
    unsigned warnings = 0;
    /// Whether the statement produced a result set (a SELECT with no rows still has fields).
    bool has_result_set() const { return !fields.empty(); }
};

/// A parameter of a prepared statement.
using Param = std::variant<std::nullptr_t, std::int64_t, std::uint64_t, double, std::string>;

/// One open handle. Not thread-safe: one user at a time.
class Conn {
public:
    /// Opens a handle; throws mysql::Error. With TLS the server's certificate is checked as the
    /// mode asks (names under VerifyFull against `tls_host_name`) before any credential is sent.
    static std::unique_ptr<Conn> connect(const ConnectOptions &o);
    ~Conn();
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    /// Runs one statement through the text protocol and reads its whole result.
    Rows query(const std::string &sql);
    /// Runs one statement through the text protocol, handing each row over as it arrives.
    /// Returns the affected-row count for statements without rows.
    std::uint64_t query_stream(const std::string &sql, const std::function<void(const std::vector<Field> &)> &on_fields,
                               const std::function<void(const std::vector<std::optional<std::string>> &)> &on_row);
    /// Prepares, binds `params` in order, executes and reads the whole result.
    Rows execute(const std::string &sql, const std::vector<Param> &params = {});
    /// Sends one statement through the text protocol without waiting for its answer, so the caller
    /// can get the next one ready meanwhile; finish_query() must follow before anything else.
    void start_query(const std::string &sql);
    /// Reads the answer of start_query's statement; returns its affected-row count.
    std::uint64_t finish_query();
    /// Appends `p` as the server reads it in a statement's text: NULL, a number, or a quoted
    /// string escaped for this session (its character set, and its sql_mode's
    /// NO_BACKSLASH_ESCAPES), the same value a placeholder bound to `p` would give.
    void append_literal(std::string &out, const Param &p) const;
    /// Appends `text` as append_literal does a string.
    void append_quoted(std::string &out, std::string_view text) const;
    /// A round trip to the server; false when the handle is no longer usable.
    bool ping();
    /// The server's id of this session ("SELECT CAST(CONNECTION_ID() AS SIGNED)").
    std::int64_t connection_id();
    std::string server_version() const;
    /// The TLS version in use, or nullopt for a plain connection.
    std::optional<std::string> tls_version() const;
    st_mysql *raw() const { return db_; }
    /// Shuts the handle's socket down (from any thread, while another waits in a call on it): that
    /// call fails at once with "connection lost"; the handle is then only good to close.
    void sever() const noexcept;

private:
    explicit Conn(st_mysql *db) : db_(db) {}
    [[noreturn]] void fail() const;
    void read_further_results();
    st_mysql *db_;
    int socket_ = -1; // set once at connect, so sever() may read it from another thread
    ConnectOptions opts_;
};

/// Throws the handle's last error as mysql::Error; a lost link's text says "connection lost".
[[noreturn]] void throw_handle_error(st_mysql *db);

/// Sends "KILL QUERY {thread_id}" on a fresh short-lived handle built from the same options.
void kill_query(const ConnectOptions &o, std::int64_t thread_id);

class Pool;

/// A handle borrowed from a pool; goes back when destroyed (or is closed with discard()).
class Lease {
public:
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn, std::chrono::steady_clock::time_point created);
    Lease(Lease &&) noexcept = default;
    Lease &operator=(Lease &&o) noexcept;
    ~Lease();
    Conn *operator->() { return conn_.get(); }
    Conn &operator*() { return *conn_; }
    /// Closes the handle instead of returning it (after an error that left it unusable).
    void discard();

private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Conn> conn_;
    std::chrono::steady_clock::time_point created_;
};

/// Our pool: at most `max_size` handles, waiters served in arrival order, an acquire deadline,
/// a ping before a handle is reused, idle handles closed after 10 minutes, handles replaced after
/// 30 minutes.
class Pool : public std::enable_shared_from_this<Pool> {
public:
    struct Settings {
        std::size_t max_size = 5;
        std::chrono::milliseconds acquire_timeout{10000};
        std::chrono::milliseconds idle_timeout{10 * 60 * 1000};
        std::chrono::milliseconds max_lifetime{30 * 60 * 1000};
    };

    /// Makes a pool and opens its first handle; throws mysql::Error when that fails.
    static std::shared_ptr<Pool> connect(ConnectOptions o);
    static std::shared_ptr<Pool> connect(ConnectOptions o, Settings s);
    ~Pool();

    /// Waits (in arrival order) for a handle, up to the acquire timeout; throws mysql::Error.
    Lease acquire();
    const ConnectOptions &options() const { return opts_; }
    /// Handles open or being opened.
    std::size_t size() const;
    std::size_t idle_count() const;
    /// Callers waiting in acquire().
    std::size_t waiting() const;
    /// For a pool being closed: shuts down the sockets of the handles lent out now (Conn::sever),
    /// so their calls fail at once, and from then on acquire() fails with "connection lost"
    /// instead of dialling again.
    void sever();

private:
    friend class Lease;
    struct Idle {
        std::unique_ptr<Conn> conn;
        std::chrono::steady_clock::time_point created;
        std::chrono::steady_clock::time_point idle_since;
    };
    Pool(ConnectOptions o, Settings s) : opts_(std::move(o)), settings_(s) {}
    void give_back(std::unique_ptr<Conn> conn, std::chrono::steady_clock::time_point created);
    void lent(const Conn *c);
    void forget_lent(const Conn *c);

    ConnectOptions opts_;
    Settings settings_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::uint64_t> queue_;
    std::uint64_t next_ticket_ = 0;
    std::vector<Idle> idle_;
    std::size_t total_ = 0;
    std::set<const Conn *> lent_; // handles of live leases; each is destroyed only after it leaves
    bool severed_ = false;
};

} // namespace korvanta::mysql
