#include "query/export.hpp"

#include "drivers/mysql/json_columns.hpp"
#include "drivers/sqlite/stmt_info.hpp"
#include "query/mysql_split.hpp"
#include "query/sql_split.hpp"
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "util/atomic_file.hpp"
#include "util/error.hpp"
#include "util/os_error.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <malloc.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace korvanta::query {

void to_json(Json &j, const ExportProgress &p) {
    j = Json::object();
    j["job_id"] = p.job_id;
    j["status"] = p.status;
    j["rows"] = p.rows;
    j["error"] = nullable(p.error);
}

void to_json(Json &j, const ExportAnswer &a) {
    j = Json::object();
    j["rows_written"] = a.rows_written;
    j["path"] = a.path;
    j["bytes_written"] = a.bytes_written;
}

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::size_t line_end(std::string_view s, std::size_t i) {
    const std::size_t nl = s.find('\n', i);
    return nl == std::string_view::npos ? s.size() : nl;
}

// MySQL's "--" comment needs a blank or control character after the dashes (or the end).
bool mysql_dash_comment(std::string_view s, std::size_t i) {
    if (s.compare(i, 2, "--") != 0) return false;
    if (i + 2 >= s.size()) return true;
    const auto c = static_cast<unsigned char>(s[i + 2]);
    return c <= 0x20 || c == 0x7f;
}

// The first word the server reads: white space and comments are skipped. A block comment ends at
// its first "*/" (SQLite does not nest them, and reading a nested PostgreSQL comment short only
// refuses more). MySQL runs the text of "/*!" and "/*M!" comments, so their text counts.
std::string first_word(std::string_view s, SqlDialect dialect) {
    const bool mysql = dialect == SqlDialect::MySql;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        std::size_t len = 0;
        if (session::is_unicode_space_at(s, i, len)) {
            i += len;
        } else if (mysql ? (s[i] == '#' || mysql_dash_comment(s, i)) : s.compare(i, 2, "--") == 0) {
            i = line_end(s, i);
        } else if (mysql && (s.compare(i, 3, "/*!") == 0 || s.compare(i, 4, "/*M!") == 0)) {
            i += s[i + 2] == 'M' ? 4 : 3;
            while (i < n && s[i] >= '0' && s[i] <= '9')
                ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else {
            break;
        }
    }
    std::string word;
    for (; i < n && is_ascii_alpha(s[i]); ++i)
        word.push_back(static_cast<char>(s[i] & ~0x20));
    return word;
}

// Whether a MySQL text holds the word INTO outside strings, quoted names and comments (the text of
// "/*!" and "/*M!" comments counts, as the server runs it): SELECT ... INTO writes a file or
// variables. INTO is reserved, so as a name it is always quoted.
bool mysql_has_into(std::string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            // A quote ends at the next unescaped one; a doubled quote stays inside.
            for (++i; i < n; ++i) {
                if (s[i] == '\\' && c != '`') {
                    ++i;
                } else if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        ++i;
                    } else {
                        break;
                    }
                }
            }
            ++i;
        } else if (c == '#' || mysql_dash_comment(s, i)) {
            i = line_end(s, i);
        } else if (s.compare(i, 3, "/*!") == 0 || s.compare(i, 4, "/*M!") == 0) {
            i += s[i + 2] == 'M' ? 4 : 3;
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else if (is_ascii_alpha(c) || c == '_' || c == '$' || (c >= '0' && c <= '9')) {
            std::size_t start = i;
            while (i < n && (is_ascii_alpha(s[i]) || s[i] == '_' || s[i] == '$' || (s[i] >= '0' && s[i] <= '9') ||
                             static_cast<unsigned char>(s[i]) >= 0x80))
                ++i;
            if (i - start == 4) {
                std::string w(s.substr(start, 4));
                for (char &ch : w)
                    ch = static_cast<char>(ch & ~0x20);
                if (w == "INTO") return true;
            }
        } else {
            ++i;
        }
    }
    return false;
}

const char *const kReadOnlyOnly =
    "Export accepts read-only queries only (INSERT/UPDATE/DELETE/DROP/ALTER/TRUNCATE/CREATE/REPLACE are rejected)";

} // namespace

std::string validate_export_request(std::string_view sql, std::string_view path, SqlDialect dialect) {
    if (path.empty() || !std::filesystem::path(path).is_absolute()) throw Error("Export path must be absolute");
    static const char *const kWriting[] = {"INSERT", "UPDATE",   "DELETE", "DROP",
                                           "ALTER",  "TRUNCATE", "CREATE", "REPLACE"};
    const std::string word = first_word(sql, dialect);
    for (const char *w : kWriting)
        if (word == w) throw Error(kReadOnlyOnly);
    // MySQL statements that act without a writing first word: a procedure, an expression, a table
    // handler, a variable, or a SELECT that writes a file or variables. The read-only transaction
    // the export runs in does not stop these.
    if (dialect == SqlDialect::MySql) {
        static const char *const kActing[] = {"CALL", "DO", "HANDLER", "SET"};
        for (const char *w : kActing)
            if (word == w) throw Error(kReadOnlyOnly);
        if (mysql_has_into(sql)) throw Error(kReadOnlyOnly);
    }
    const std::vector<std::string_view> statements =
        dialect == SqlDialect::MySql ? split_mysql_statement_views(sql) : split_sql_statement_views(sql);
    if (statements.size() != 1) throw Error("Export accepts a single query");
    return std::string(statements.front());
}

namespace {

using Clock = std::chrono::steady_clock;

// The user's file, through an AtomicFile: a failed export leaves whatever was at the path untouched.
class ExportFile {
public:
    explicit ExportFile(const std::string &path) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path target(path);
        // A link is followed: the file it names is replaced, the link stays.
        if (fs::is_symlink(fs::symlink_status(target, ec))) {
            fs::path resolved = fs::weakly_canonical(target, ec);
            if (!ec) target = resolved;
        }
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) fail_create(EISDIR);
            // Renaming over a device or pipe would replace it instead of writing to it.
            if (!S_ISREG(st.st_mode)) throw Error("cannot create file: not a regular file");
            if (::access(target.c_str(), W_OK) != 0) fail_create(errno);
        } else if (errno != ENOENT) {
            fail_create(errno);
        }
        try {
            file_.emplace(target);
        } catch (const SystemError &e) {
            fail_create(e.code());
        }
    }

    void write(std::string_view data) {
        try {
            file_->write(data);
        } catch (const SystemError &e) {
            throw Error(os_error_message(e.code()));
        }
        // The file goes to the disk while the export runs, not all at once in commit's flush.
        file_->start_writeback();
    }
    // Makes the file durable and puts it at the path.
    void commit() {
        try {
            file_->commit();
        } catch (const SystemError &e) {
            throw Error(os_error_message(e.code()));
        }
    }

private:
    [[noreturn]] static void fail_create(int err) {
        throw Error(fmt::format("cannot create file: {}", os_error_message(err)));
    }
    std::optional<AtomicFile> file_;
};

// The buffered writer: rows gather in memory and go to the file 8 MiB at a time. A full buffer is
// written on a thread of its own while the rows go on into a second one: writing 8 MiB into the
// page cache takes tens of milliseconds, during which nobody would read the server's rows, and a
// server whose socket is full waits.
class ExportWriter {
public:
    explicit ExportWriter(const std::string &path) : file_(path) { buf_.reserve(kExportBufferCapacity); }
    ExportWriter(const ExportWriter &) = delete;
    ExportWriter &operator=(const ExportWriter &) = delete;
    ~ExportWriter() {
        // The temporary file goes with file_: no write may still be running on it.
        if (pending_.valid()) pending_.wait();
    }
    std::string &buf() { return buf_; }
    void maybe_flush() {
        if (buf_.size() >= kExportBufferSize) flush();
    }
    void flush() {
        finish_pending();
        if (buf_.empty()) return;
        bytes_ += buf_.size();
        std::swap(buf_, spare_);
        if (buf_.capacity() < kExportBufferCapacity) buf_.reserve(kExportBufferCapacity);
        try {
            pending_ = std::async(std::launch::async, [this] {
                file_.write(spare_);
                spare_.clear();
            });
        } catch (const std::system_error &) {
            // No thread to be had: written here and now.
            file_.write(spare_);
            spare_.clear();
        }
    }
    std::uint64_t bytes() const { return bytes_ + buf_.size(); }
    void commit() {
        finish_pending();
        bytes_ += buf_.size();
        file_.write(buf_);
        buf_.clear();
        file_.commit();
    }

private:
    static constexpr std::size_t kExportBufferCapacity = kExportBufferSize + 64 * 1024;
    // Waits for the write in flight; its failure is the export's.
    void finish_pending() {
        if (pending_.valid()) pending_.get();
    }
    ExportFile file_;
    std::string buf_;
    std::string spare_; // the bytes being written, owned by the write in flight
    std::future<void> pending_;
    std::uint64_t bytes_ = 0;
};

// One export from its job id to its last event.
struct Job {
    std::string job_id;
    Clock::time_point last_progress = Clock::now();
    ExportFormat format;
    const ExportEmit &emit;
    // Whether a cancel reached the export, and the engine's own text for a stopped statement.
    std::function<bool()> cancelled;
    std::string cancelled_text;
    std::optional<ExportWriter> writer;
    ExportColumns columns;
    NumberCells numbers;
    bool columns_known = false;
    bool first_row = true;
    std::uint64_t rows_written = 0;

    Job(ExportFormat f, const ExportEmit &e, std::string id) : job_id(std::move(id)), format(f), emit(e) {}

    void send(const ExportProgress &p) {
        try {
            emit(p);
        } catch (...) {
            // Nobody listening is no reason to stop an export.
        }
    }
    void progress(std::uint64_t rows) {
        const auto now = Clock::now();
        if (now - last_progress < kExportProgressInterval) return;
        last_progress = now;
        send({job_id, "running", rows, std::nullopt});
    }
    // A server ignores a cancel that arrives while it runs nothing (rows being written), so the
    // export looks for one itself between batches.
    void check_cancel() {
        if (cancelled && cancelled()) throw Error(cancelled_text);
    }
    std::string open(const std::string &sql, const std::string &path, SqlDialect dialect) {
        std::string statement = validate_export_request(sql, path, dialect);
        writer.emplace(path);
        return statement;
    }
    void set_columns(std::vector<std::string> names, NumberCells number_columns) {
        columns = ExportColumns(std::move(names));
        numbers = std::move(number_columns);
        columns_known = true;
    }
    void row(std::span<const ExportCell> cells) {
        format_export_cells(writer->buf(), format, columns, cells, first_row, numbers);
        first_row = false;
        ++rows_written;
        writer->maybe_flush();
        if (rows_written % kExportFetchSize == 0) check_cancel();
        if (rows_written % kExportProgressEvery == 0) progress(rows_written);
    }
    void csv_opening() {
        if (format == ExportFormat::Csv) write_csv_opening(writer->buf(), columns);
    }
    void json_opening() {
        if (format == ExportFormat::Json) write_json_opening(writer->buf());
    }
    void json_closing() {
        if (format == ExportFormat::Json) write_json_closing(writer->buf());
    }
};

// Marks a cancellable run on the connection for the export's length.
class RunScope {
public:
    RunScope(session::CancelRegistry &reg, const std::string &id, Job &job, std::string cancelled_text)
        : reg_(reg), id_(id), run_(reg.begin_run(id)) {
        job.cancelled = [this] { return reg_.cancel_requested(id_, run_); };
        job.cancelled_text = std::move(cancelled_text);
        job_ = &job;
    }
    ~RunScope() {
        job_->cancelled = nullptr;
        reg_.end_run(id_, run_);
    }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

private:
    session::CancelRegistry &reg_;
    const std::string &id_;
    std::uint64_t run_;
    Job *job_ = nullptr;
};

// ---- PostgreSQL ----

void pg_quiet(pg::Conn &c, const std::string &sql) {
    try {
        c.exec_script(sql);
    } catch (const std::exception &) {
    }
}

// A server message can quote the user's text (a URL, a password): sanitised like every database error.
// A cancel may land on any statement of the export (BEGIN, DECLARE, a FETCH): whichever it stops,
// the export ends as cancelled, never as that step's failure.
Error pg_export_error(Job &job, const char *step, const pg::Error &e) {
    if (job.cancelled && job.cancelled()) return Error(job.cancelled_text);
    return Error(session::sanitize_db_error(fmt::format("export {} failed: {}", step, e.message())));
}

// Numbers in their text form: written as they are, never taken for a formula.
bool pg_number_type(unsigned oid) {
    switch (oid) {
    case 20:   // int8
    case 21:   // int2
    case 23:   // int4
    case 26:   // oid
    case 700:  // float4
    case 701:  // float8
    case 790:  // money
    case 1700: // numeric
        return true;
    default:
        return false;
    }
}

const char *const kPgCancelled = "export fetch failed: ERROR: canceling statement due to user request";

std::uint64_t pg_export(pg::Conn &c, Job &job, const std::string &sql, const std::string &path) {
    const std::string statement = job.open(sql, path, SqlDialect::Standard);
    // Inside the user's own transaction a savepoint stands in for BEGIN, so that the export's
    // rollback never takes the user's uncommitted work with it.
    const bool nested = c.in_transaction();
    const std::string begin = nested ? fmt::format("SAVEPOINT {}", kExportCursor) : "BEGIN";
    const std::string rollback =
        nested ? fmt::format("ROLLBACK TO SAVEPOINT {0}; RELEASE SAVEPOINT {0}", kExportCursor) : "ROLLBACK";
    try {
        c.exec_script(begin);
    } catch (const pg::Error &e) {
        throw pg_export_error(job, "begin", e);
    }
    try {
        try {
            // bytea in hex whatever the session's bytea_output says; undone with the rollback.
            c.exec_script("SET LOCAL bytea_output = 'hex'");
        } catch (const pg::Error &e) {
            throw pg_export_error(job, "begin", e);
        }
        try {
            // The line break keeps a trailing line comment from swallowing the parenthesis.
            c.exec_script(fmt::format("DECLARE {} CURSOR FOR ({}\n)", kExportCursor, statement));
        } catch (const pg::Error &e) {
            throw pg_export_error(job, "declare", e);
        }
        job.json_opening();
        const std::string fetch = fmt::format("FETCH FORWARD {} FROM {}", kExportFetchSize, kExportCursor);
        // Several FETCHes are queued ahead, so the server reads the next rows while the program
        // takes and writes these; leaving the scope reads off the ones still queued.
        std::optional<pg::Pipeline> pipe;
        try {
            pipe.emplace(c);
        } catch (const pg::Error &e) {
            throw pg_export_error(job, "fetch", e);
        }
        auto send_fetch = [&] {
            try {
                pipe->send(fetch);
            } catch (const pg::Error &e) {
                throw pg_export_error(job, "fetch", e);
            }
        };
        auto take_fetch = [&] {
            try {
                return pipe->take();
            } catch (const pg::Error &e) {
                throw pg_export_error(job, "fetch", e);
            }
        };
        std::vector<ExportCell> cells;
        job.check_cancel();
        for (int i = 0; i < kExportFetchesAhead; ++i)
            send_fetch();
        for (;;) {
            const pg::Result r = take_fetch();
            const bool tuples = r.status() == pg::Result::Status::Tuples;
            const int rows = tuples ? r.rows() : 0;
            // A full batch may have more behind it: another FETCH joins the queue before this one
            // is written. A short batch is the last.
            if (rows >= kExportFetchSize) {
                job.check_cancel();
                send_fetch();
            }
            if (tuples) {
                if (!job.columns_known) {
                    // The header comes from the cursor's columns, so an empty result has one too.
                    std::vector<std::string> names;
                    NumberCells numbers;
                    for (int col = 0; col < r.cols(); ++col) {
                        names.push_back(r.column_name(col));
                        numbers.push_back(pg_number_type(r.column_type(col)));
                    }
                    job.set_columns(std::move(names), std::move(numbers));
                    job.csv_opening();
                }
                const int n = r.cols();
                cells.resize(static_cast<std::size_t>(n));
                for (int i = 0; i < rows; ++i) {
                    for (int col = 0; col < n; ++col)
                        cells[static_cast<std::size_t>(col)] =
                            r.is_null(i, col) ? ExportCell::null() : ExportCell::of_text(r.raw(i, col));
                    job.row(cells);
                }
            }
            if (rows < kExportFetchSize) break;
        }
        pipe.reset();
        job.json_closing();
    } catch (...) {
        pg_quiet(c, rollback);
        c.take_notices();
        throw;
    }
    pg_quiet(c, fmt::format("CLOSE {}", kExportCursor));
    pg_quiet(c, rollback);
    c.take_notices();
    job.progress(job.rows_written);
    return job.rows_written;
}

// ---- MySQL / MariaDB ----

bool mysql_number_type(int type) {
    switch (type) {
    case 0:   // DECIMAL
    case 1:   // TINY
    case 2:   // SHORT
    case 3:   // LONG
    case 4:   // FLOAT
    case 5:   // DOUBLE
    case 8:   // LONGLONG
    case 9:   // INT24
    case 13:  // YEAR
    case 246: // NEWDECIMAL
        return true;
    default:
        return false;
    }
}

const char *const kMySqlCancelled = "ERROR 1317 (70100): Query execution was interrupted";

std::uint64_t write_export_rows_mysql(mysql::Conn &c, Job &job, const std::string &sql, const std::string &path) {
    const std::string statement = job.open(sql, path, SqlDialect::MySql);
    std::vector<mysql::Field> fields;
    std::vector<bool> json_cols, bytes_cols;
    // Per column, the rare cells that are not the server's text as it is (parsed JSON, BIT, hex).
    std::vector<Json> values;
    std::vector<std::string> hex;
    std::vector<ExportCell> row;
    // Inside a read-only transaction, always rolled back: a function the query calls cannot write.
    try {
        c.query("START TRANSACTION READ ONLY");
    } catch (const mysql::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
    struct RollBack {
        mysql::Conn &c;
        ~RollBack() {
            try {
                c.query("ROLLBACK");
            } catch (...) {
                // The lease is discarded after a failure anyway.
            }
        }
    } roll_back{c};
    try {
        mysql::query_stream_marking_json(
            c, statement,
            [&](const std::vector<mysql::Field> &f, const std::vector<bool> &j) {
                fields = f;
                json_cols = j;
                std::vector<std::string> names;
                NumberCells numbers;
                for (const auto &field : fields) {
                    names.push_back(field.name);
                    numbers.push_back(mysql_number_type(field.type));
                    bytes_cols.push_back(mysql_bytes_column(field));
                }
                job.set_columns(std::move(names), std::move(numbers));
                job.json_opening();
                job.csv_opening();
            },
            [&](const std::vector<std::optional<std::string_view>> &cells) {
                const std::size_t n = cells.size();
                if (values.size() < n) {
                    values.resize(n);
                    hex.resize(n);
                }
                row.resize(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const auto &cell = cells[i];
                    if (!cell) {
                        row[i] = ExportCell::null();
                    } else if (i < bytes_cols.size() && bytes_cols[i]) {
                        hex[i] = hex_bytes_text(*cell);
                        row[i] = ExportCell::of_text(hex[i]);
                    } else if (i < fields.size() && ((i < json_cols.size() && json_cols[i]) || fields[i].type == 245 ||
                                                     fields[i].type == 16)) {
                        values[i] = mysql_cell_to_json(fields[i], i < json_cols.size() && json_cols[i],
                                                       std::optional<std::string>(*cell));
                        row[i] = ExportCell::of_value(values[i]);
                    } else {
                        row[i] = ExportCell::of_text(*cell);
                    }
                }
                job.row(row);
            });
    } catch (const mysql::Error &e) {
        throw Error(session::sanitize_db_error(e.what()));
    }
    // A statement without a result set still gives a well-formed JSON file.
    if (fields.empty()) job.json_opening();
    job.json_closing();
    job.progress(job.rows_written);
    return job.rows_written;
}

// ---- SQLite ----

constexpr int kSqliteInteger = 1, kSqliteFloat = 2, kSqliteText = 3, kSqliteBlob = 4;

std::uint64_t sqlite_export(sqlite::Db &db, Job &job, const std::string &sql, const std::string &path) {
    const std::string statement = job.open(sql, path, SqlDialect::Standard);
    sqlite::Stmt st = db.prepare(statement);
    // The first word is not the whole story here ("WITH c AS (...) DELETE ..."): SQLite itself says.
    if (!sqlite::statement_is_read_only(st)) throw Error(kReadOnlyOnly);
    std::vector<std::string> names;
    // A text whose statement prepares to nothing: no columns, no rows.
    const int n = st.raw() ? st.column_count() : 0;
    for (int i = 0; i < n; ++i) {
        std::string name = st.column_name(i);
        names.push_back(name.empty() ? "?" : std::move(name));
    }
    job.set_columns(std::move(names), NumberCells(static_cast<std::size_t>(n), false));
    job.json_opening();
    job.csv_opening();
    if (!st.raw()) {
        job.json_closing();
        return 0;
    }
    if (int k = st.bind_parameter_count(); k > 0)
        throw Error(fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", k));
    std::vector<ExportCell> row(static_cast<std::size_t>(n));
    std::vector<Json> values(static_cast<std::size_t>(n)); // numbers, no heap behind them
    std::vector<std::string> hex(static_cast<std::size_t>(n));
    while (st.step()) {
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const int type = st.column_type(i);
            if (type == kSqliteText) {
                row[k] = ExportCell::of_text(sqlite::column_text_view(st, i));
            } else if (type == kSqliteBlob) {
                // A blob's bytes in hex, as PostgreSQL writes bytea, so the file loses none of them.
                hex[k] = hex_bytes_text(sqlite::column_blob_view(st, i));
                row[k] = ExportCell::of_text(hex[k]);
            } else if (type == kSqliteInteger || type == kSqliteFloat) {
                values[k] = sqlite_cell_to_json(st, i);
                row[k] = ExportCell::of_value(values[k]);
            } else {
                row[k] = ExportCell::null();
            }
            job.numbers[k] = type == kSqliteInteger || type == kSqliteFloat;
        }
        job.row(row);
    }
    job.json_closing();
    job.progress(job.rows_written);
    return job.rows_written;
}

} // namespace

ExportAnswer export_query_to_file(ExportState s, const std::string &connection_id, const std::string &sql,
                                  const std::string &format, const std::string &path, const ExportEmit &emit,
                                  const std::optional<std::string> &job_id) {
    // Declared first, so it runs last: glibc keeps the freed multi-megabyte buffers in this pool
    // thread's arena, and without handing them back every thread that ever exported holds its own.
    struct ReturnFreedMemory {
        ~ReturnFreedMemory() { ::malloc_trim(0); }
    } return_freed_memory;
    Job job(parse_export_format(format), emit, job_id && !job_id->empty() ? *job_id : new_uuid());
    session::ConnectionTurns turns(s.open_connections);
    session::OpenConnection *conn = &turns.require(connection_id);

    std::optional<mysql::Lease> lease;
    if (auto *mc = std::get_if<session::MySqlConnection>(conn)) {
        try {
            lease.emplace(mc->pool->acquire());
        } catch (const std::exception &e) {
            throw Error(session::sanitize_db_error(e.what()));
        }
    }

    std::optional<std::string> failure;
    std::uint64_t bytes = 0;
    try {
        std::visit(session::overloaded{[&](session::SqliteConnection &c) {
                                           RunScope scope(s.cancel_registry, connection_id, job, "interrupted");
                                           sqlite_export(c.db.db(), job, sql, path);
                                       },
                                       [&](session::PostgresConnection &c) {
                                           RunScope scope(s.cancel_registry, connection_id, job, kPgCancelled);
                                           pg_export(*c.client, job, sql, path);
                                       },
                                       [&](session::MySqlConnection &) {
                                           RunScope scope(s.cancel_registry, connection_id, job, kMySqlCancelled);
                                           std::int64_t tid = -1;
                                           try {
                                               tid = (*lease)->connection_id();
                                           } catch (const std::exception &) {
                                               tid = -1;
                                           }
                                           s.cancel_registry.set_active_mysql_thread(connection_id, tid);
                                           try {
                                               write_export_rows_mysql(**lease, job, sql, path);
                                           } catch (...) {
                                               s.cancel_registry.set_active_mysql_thread(connection_id, std::nullopt);
                                               // The stream may have broken off mid-result.
                                               lease->discard();
                                               throw;
                                           }
                                           s.cancel_registry.set_active_mysql_thread(connection_id, std::nullopt);
                                       }},
                   *conn);
        if (job.writer) {
            job.writer->commit();
            bytes = job.writer->bytes();
        }
    } catch (const std::exception &e) {
        failure = e.what();
    }
    // A failed export's temporary file goes; the file at the path stays as it was.
    job.writer.reset();
    lease.reset();
    if (failure) {
        job.send({job.job_id, "error", 0, failure});
        throw Error(*failure);
    }
    job.send({job.job_id, "done", job.rows_written, std::nullopt});
    return {job.rows_written, path, bytes};
}

} // namespace korvanta::query
