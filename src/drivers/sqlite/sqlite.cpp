/*
 * Wraps SQLite connections and prepared statements in move-only owners that turn failing result
 * codes into exceptions. A connection prepares statements; a statement is bound, stepped and read
 * column by column, then reset for another round or finalised by its destructor. Each statement
 * keeps a plain pointer to its connection, used to fetch the error text when a call fails. Errors
 * carry both the primary code and the extended one, the primary being the low byte of the
 * extended.
 */
#include "drivers/sqlite/sqlite.hpp"

#include "util/error.hpp"

#include <sqlite3.h>

#include <utility>

namespace korvanta::sqlite {

// The base class copies the message before the member takes it by move; bases are initialised
// first.
Error::Error(int code, int extended_code, std::string message)
    : std::runtime_error(message), code_(code), extended_code_(extended_code), message_(std::move(message)) {}

bool Error::interrupted() const {
    return code_ == SQLITE_INTERRUPT;
}

namespace {

// The handle's last failure; `rc` stands in when there is no handle to ask.
[[noreturn]] void throw_last_error(sqlite3 *db, int rc = SQLITE_ERROR) {
    if (!db) throw Error(rc & 0xff, rc, sqlite3_errstr(rc));
    int ext = sqlite3_extended_errcode(db);
    // The handle may have no error recorded although the call failed; the caller's code then keeps
    // the exception from reporting success.
    if (ext == SQLITE_OK) ext = rc;
    throw Error(ext & 0xff, ext, sqlite3_errmsg(db));
}

} // namespace

// Opens in serialised mode (FULLMUTEX), then sets the connection up. Without the create flag a
// missing file is an error.
Db Db::open(const std::string &path, OpenMode mode) {
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. Owning it before the check means
    // the throw below closes it, after the message has been copied.
    Db db;
    db.db_ = raw;
    if (rc != SQLITE_OK) throw_last_error(raw, rc);
    // This build has foreign keys off by default; the system relies on them.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // Calls return primary codes only; the extended code is still available from
    // sqlite3_extended_errcode, which the error paths use.
    sqlite3_extended_result_codes(raw, 0);
    // A locked database is retried for up to 5000 ms before SQLITE_BUSY is returned.
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

// Takes ownership of an open handle and changes none of its settings.
Db Db::adopt(sqlite3 *raw) {
    Db db;
    db.db_ = raw;
    return db;
}

Db::Db(Db &&o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
Db &Db::operator=(Db &&o) noexcept {
    if (this != &o) {
        close();
        db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
}
Db::~Db() {
    close();
}

void Db::close() {
    if (db_) {
        // With statements still unfinalised, close_v2 postpones freeing the connection until the
        // last of them is finalised.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// Runs the statements in order and stops at the first failure; earlier ones are not undone by this
// call. The copy supplies the terminating NUL that sqlite3_exec needs and a string_view may lack.
void Db::exec(std::string_view sql) {
    std::string s(sql);
    char *err = nullptr;
    int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const int ext = sqlite3_extended_errcode(db_);
        std::string msg = err ? err : sqlite3_errmsg(db_);
        // The message has been copied by now; freeing a null pointer is a no-op.
        sqlite3_free(err);
        throw Error(ext & 0xff, ext, std::move(msg));
    }
}

// Compiles only the first statement and ignores the rest: "SELECT 1; SELECT 2" yields SELECT 1.
// Blank text gives a null statement without an error.
Stmt Db::prepare(std::string_view sql) {
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
    if (rc != SQLITE_OK) throw_last_error(db_, rc);
    return Stmt(db_, s);
}

Stmt Db::prepare_single(std::string_view sql) {
    sqlite3_stmt *s = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s, &tail);
    if (rc != SQLITE_OK) throw_last_error(db_, rc);
    // Owned from here on, so the throw in the loop finalises it.
    Stmt first(db_, s);
    // What follows may only be blanks, comments and semicolons, which prepare to no statement.
    const char *end = sql.data() + sql.size();
    // For "SELECT 1; -- done" the tail prepares to no statement and the loop ends. For "SELECT 1;
    // SELECT 2" it yields a second statement, which is finalised and refused. A tail that fails to
    // compile is refused with the same message.
    while (tail && tail < end) {
        sqlite3_stmt *next = nullptr;
        const char *rest = nullptr;
        rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, &rest);
        if (next) sqlite3_finalize(next);
        if (rc != SQLITE_OK || next)
            throw korvanta::Error("Only one statement is allowed here; the text holds more than one");
        // No progress was made, so another round would repeat forever.
        if (rest == tail) break;
        tail = rest;
    }
    return first;
}

// Replaces the content of the destination's main database with this one's. Errors are read from
// `dest`, where the backup API records them.
void Db::copy_into(Db &dest) {
    sqlite3_backup *b = sqlite3_backup_init(dest.db_, "main", db_, "main");
    if (!b) throw_last_error(dest.db_);
    // -1 copies all remaining pages in a single step, so success is SQLITE_DONE, not SQLITE_OK.
    int rc = sqlite3_backup_step(b, -1);
    // finish() leaves the step's error on the destination handle.
    int finished = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || finished != SQLITE_OK) throw_last_error(dest.db_);
}

std::int64_t Db::changes() const {
    return sqlite3_changes64(db_);
}
std::int64_t Db::total_changes() const {
    return sqlite3_total_changes64(db_);
}
std::int64_t Db::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}
std::string Db::errmsg() const {
    return sqlite3_errmsg(db_);
}
// Autocommit is off between BEGIN and the matching COMMIT or ROLLBACK.
bool Db::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

Stmt::Stmt(Stmt &&o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
Stmt &Stmt::operator=(Stmt &&o) noexcept {
    if (this != &o) {
        // Finalise the old statement first, or its handle would leak when overwritten.
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = o.db_;
        stmt_ = std::exchange(o.stmt_, nullptr);
    }
    return *this;
}
Stmt::~Stmt() {
    if (stmt_) sqlite3_finalize(stmt_);
}

void Stmt::check(int rc) const {
    if (rc != SQLITE_OK) throw_last_error(db_, rc);
}

// Parameter indexes start at 1, unlike column indexes, which start at 0. The bind overloads return
// the statement so calls can be chained.
Stmt &Stmt::bind(int idx, std::nullptr_t) {
    check(sqlite3_bind_null(stmt_, idx));
    return *this;
}
Stmt &Stmt::bind(int idx, std::int64_t v) {
    check(sqlite3_bind_int64(stmt_, idx, v));
    return *this;
}
Stmt &Stmt::bind(int idx, double v) {
    check(sqlite3_bind_double(stmt_, idx, v));
    return *this;
}
Stmt &Stmt::bind(int idx, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view need not outlive
    // it.
    check(sqlite3_bind_text64(stmt_, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}
Stmt &Stmt::bind(int idx, const std::optional<std::string> &v) {
    return v ? bind(idx, std::string_view(*v)) : bind(idx, nullptr);
}
Stmt &Stmt::bind(int idx, const std::optional<std::int64_t> &v) {
    return v ? bind(idx, *v) : bind(idx, nullptr);
}
Stmt &Stmt::bind(int idx, const Value &v) {
    // The cases follow the order of the variant's alternatives: null, integer, double, text, blob.
    // Reordering them in Value would break this switch.
    switch (v.index()) {
    case 0:
        return bind(idx, nullptr);
    case 1:
        return bind(idx, std::get<1>(v));
    case 2:
        return bind(idx, std::get<2>(v));
    case 3:
        return bind(idx, std::string_view(std::get<3>(v)));
    default: {
        const auto &b = std::get<4>(v);
        // An empty vector's data() may be null, which SQLite would bind as NULL.
        if (b.empty())
            check(sqlite3_bind_zeroblob(stmt_, idx, 0));
        else
            check(sqlite3_bind_blob64(stmt_, idx, b.data(), b.size(), SQLITE_TRANSIENT));
        return *this;
    }
    }
}

// True means a row is ready for the column getters, false that the statement has finished; other
// codes throw.
bool Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_last_error(db_, rc);
}

// Steps to the end and discards any rows.
void Stmt::run() {
    while (step()) {
    }
}

void Stmt::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values; clearing them makes parameters NULL until bound again.
    sqlite3_clear_bindings(stmt_);
}

int Stmt::column_count() const {
    return sqlite3_column_count(stmt_);
}
std::string Stmt::column_name(int i) const {
    const char *n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}
std::string Stmt::column_decltype(int i) const {
    // Null for a column that is an expression rather than a table column, hence the empty text.
    const char *t = sqlite3_column_decltype(stmt_, i);
    return t ? t : "";
}
bool Stmt::is_null(int i) const {
    return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}
int Stmt::column_type(int i) const {
    return sqlite3_column_type(stmt_, i);
}
std::int64_t Stmt::get_int(int i) const {
    return sqlite3_column_int64(stmt_, i);
}
double Stmt::get_double(int i) const {
    return sqlite3_column_double(stmt_, i);
}
std::string Stmt::get_text(int i) const {
    // Fetch the text before its size: the call may convert the value, and the size must describe
    // the converted form. Integer 42 gives "42" and 2 bytes. Passing the length keeps embedded
    // NULs.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, i));
    int n = sqlite3_column_bytes(stmt_, i);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}
// Keeps SQL NULL apart from an empty string, which get_text cannot do.
std::optional<std::string> Stmt::get_opt_text(int i) const {
    if (is_null(i)) return std::nullopt;
    return get_text(i);
}
std::optional<std::int64_t> Stmt::get_opt_int(int i) const {
    if (is_null(i)) return std::nullopt;
    return get_int(i);
}
std::vector<std::uint8_t> Stmt::get_blob(int i) const {
    const auto *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt_, i));
    int n = sqlite3_column_bytes(stmt_, i);
    // A zero-length blob comes back as a null pointer, so it reads as an empty vector, like NULL.
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}
Value Stmt::get_value(int i) const {
    // The type is asked before any getter runs, since a conversion can make a later type query
    // undefined.
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return get_int(i);
    case SQLITE_FLOAT:
        return get_double(i);
    case SQLITE_TEXT:
        return get_text(i);
    case SQLITE_BLOB:
        return get_blob(i);
    default:
        return std::monostate{};
    }
}
int Stmt::bind_parameter_count() const {
    // This is the largest parameter index, not a count of distinct ones: a statement using only ?5
    // gives 5.
    return sqlite3_bind_parameter_count(stmt_);
}

} // namespace korvanta::sqlite
