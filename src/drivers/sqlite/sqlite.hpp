#pragma once
// Thin RAII layer over sqlite3: the only place that includes <sqlite3.h>.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvanta::sqlite {

enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

/// A failure SQLite reported: its primary and extended result codes and its own message. It is
/// not yet the user's text: session/db_error renders it. what() is the message.
class Error : public std::runtime_error {
public:
    Error(int code, int extended_code, std::string message);
    /// The primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY, ...).
    int code() const { return code_; }
    /// The extended result code (SQLITE_CONSTRAINT_UNIQUE, ...); equals code() when there is none.
    int extended_code() const { return extended_code_; }
    const std::string &message() const { return message_; }
    /// Whether the statement was stopped by an interrupt (SQLITE_INTERRUPT).
    bool interrupted() const;

private:
    int code_;
    int extended_code_;
    std::string message_;
};

/// One value bound to or read from a statement.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

class Stmt;

/// One database connection with foreign keys on and extension loading off.
class Db {
public:
    /// Opens the file; throws sqlite::Error on failure.
    static Db open(const std::string &path, OpenMode mode = OpenMode::ReadWriteCreate);
    /// Takes ownership of a handle opened elsewhere (with other flags).
    static Db adopt(sqlite3 *raw);
    Db() = default;
    Db(Db &&) noexcept;
    Db &operator=(Db &&) noexcept;
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    ~Db();

    /// Runs one or more statements without results.
    void exec(std::string_view sql);
    Stmt prepare(std::string_view sql);
    /// Like prepare, but a text holding more than one statement is refused (korvanta::Error),
    /// never cut short.
    Stmt prepare_single(std::string_view sql);
    std::int64_t changes() const;
    std::int64_t total_changes() const;
    std::int64_t last_insert_rowid() const;
    std::string errmsg() const;
    bool in_transaction() const;
    sqlite3 *raw() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    void close();
    /// Replaces the whole main database of `dest` with this one's, in one write transaction of
    /// `dest` (SQLite's backup API); throws sqlite::Error.
    void copy_into(Db &dest);

private:
    sqlite3 *db_ = nullptr;
};

/// A prepared statement. Bind indexes start at 1, column indexes at 0.
class Stmt {
public:
    Stmt(sqlite3 *db, sqlite3_stmt *s) : db_(db), stmt_(s) {}
    Stmt(Stmt &&) noexcept;
    Stmt &operator=(Stmt &&) noexcept;
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    ~Stmt();

    Stmt &bind(int idx, std::nullptr_t);
    Stmt &bind(int idx, std::int64_t v);
    Stmt &bind(int idx, int v) { return bind(idx, static_cast<std::int64_t>(v)); }
    Stmt &bind(int idx, bool v) { return bind(idx, static_cast<std::int64_t>(v ? 1 : 0)); }
    Stmt &bind(int idx, double v);
    Stmt &bind(int idx, std::string_view v);
    Stmt &bind(int idx, const std::string &v) { return bind(idx, std::string_view(v)); }
    Stmt &bind(int idx, const char *v) { return bind(idx, std::string_view(v)); }
    Stmt &bind(int idx, const std::optional<std::string> &v);
    Stmt &bind(int idx, const std::optional<std::int64_t> &v);
    Stmt &bind(int idx, const Value &v);
    /// Binds every value in order, starting at 1.
    template <class... T> Stmt &bind_all(const T &...v) {
        int i = 0;
        (bind(++i, v), ...);
        return *this;
    }

    /// Steps once: true when a row is ready, false when done. Throws on error.
    bool step();
    /// Steps to the end, for statements without rows.
    void run();
    void reset();

    int column_count() const;
    std::string column_name(int i) const;
    /// The column's declared type, or "" for expressions.
    std::string column_decltype(int i) const;
    bool is_null(int i) const;
    /// SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int column_type(int i) const;
    std::int64_t get_int(int i) const;
    double get_double(int i) const;
    std::string get_text(int i) const;
    std::optional<std::string> get_opt_text(int i) const;
    std::optional<std::int64_t> get_opt_int(int i) const;
    std::vector<std::uint8_t> get_blob(int i) const;
    Value get_value(int i) const;
    int bind_parameter_count() const;
    sqlite3_stmt *raw() const { return stmt_; }

private:
    void check(int rc) const;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
};

/// Runs `fn` inside BEGIN IMMEDIATE/COMMIT; rolls back when it throws.
template <class F> auto transaction(Db &db, F &&fn) {
    db.exec("BEGIN IMMEDIATE");
    try {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            db.exec("COMMIT");
        } else {
            auto r = fn();
            db.exec("COMMIT");
            return r;
        }
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

} // namespace korvanta::sqlite
