#include "query/export.hpp"

#include "drivers/mysql/json_columns.hpp"
#include "query/sql_split.hpp"
#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "session/open_connection.hpp"
#include "util/error.hpp"
#include "util/pending_files.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>

#include <malloc.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace korvanta::query {

void to_json(Json &j, const ExportProgress &p) {
    j = Json::object();
    j["job_id"] = p.job_id;
    j["status"] = p.status;
    j["rows"] = p.rows;
    if (p.error)
        j["error"] = *p.error;
    else
        j["error"] = nullptr;
}

void to_json(Json &j, const ExportAnswer &a) {
    j = Json::object();
    j["rows_written"] = a.rows_written;
    j["path"] = a.path;
}

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

void validate_export_request(std::string_view sql, std::string_view path) {
    if (path.empty() || !std::filesystem::path(path).is_absolute()) throw Error("Export path must be absolute");
    std::string word;
    for (char c : trim_unicode_whitespace(sql)) {
        if (!is_ascii_alpha(c)) break;
        word.push_back(static_cast<char>(c & ~0x20));
    }
    static const char *const kWriting[] = {"INSERT", "UPDATE",   "DELETE", "DROP",
                                           "ALTER",  "TRUNCATE", "CREATE", "REPLACE"};
    for (const char *w : kWriting)
        if (word == w)
            throw Error("Export accepts read-only queries only "
                        "(INSERT/UPDATE/DELETE/DROP/ALTER/TRUNCATE/CREATE/REPLACE are rejected)");
    if (split_sql_statements(sql).size() != 1) throw Error("Export accepts a single query");
}

namespace {

using Clock = std::chrono::steady_clock;

std::string os_error(int err) {
    return std::strerror(err);
}

// The user's file, written as a temporary file beside it and renamed over it on success, so a
// failed export leaves whatever was at the path untouched.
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
        bool existing = false;
        if (::stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) fail_create(EISDIR);
            // Renaming over a device or pipe would replace it instead of writing to it.
            if (!S_ISREG(st.st_mode)) throw Error("cannot create file: not a regular file");
            if (::access(target.c_str(), W_OK) != 0) fail_create(errno);
            existing = true;
        } else if (errno != ENOENT) {
            fail_create(errno);
        }
        target_ = target;
        std::random_device rd;
        for (int attempt = 0; attempt < 16; ++attempt) {
            // A short stem keeps the temporary name within the file system's name limit.
            temp_ = target.parent_path() / fmt::format(".{}.{:08x}.part", target.filename().string().substr(0, 200),
                                                       static_cast<unsigned>(rd()));
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) fail_create(errno);
        PendingFiles::instance().add(temp_);
        if (existing) (void)::fchmod(fd_, st.st_mode & 07777);
    }
    ~ExportFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temp_.c_str());
        PendingFiles::instance().forget(temp_);
    }
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    void write(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error(os_error(errno));
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Makes the file durable and puts it at the path.
    void commit() {
        if (::fsync(fd_) != 0) throw Error(os_error(errno));
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw Error(os_error(errno));
        if (::rename(temp_.c_str(), target_.c_str()) != 0) throw Error(os_error(errno));
        committed_ = true;
    }

private:
    [[noreturn]] static void fail_create(int err) { throw Error(fmt::format("cannot create file: {}", os_error(err))); }
    std::filesystem::path target_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// The buffered writer: rows gather in memory and go to the file 8 MiB at a time.
class ExportWriter {
public:
    explicit ExportWriter(const std::string &path) : file_(path) { buf_.reserve(kExportBufferSize + 64 * 1024); }
    std::string &buf() { return buf_; }
    void maybe_flush() {
        if (buf_.size() >= kExportBufferSize) flush();
    }
    void flush() {
        file_.write(buf_);
        buf_.clear();
    }
    void commit() {
        flush();
        file_.commit();
    }

private:
    ExportFile file_;
    std::string buf_;
};

// One export from its job id to its last event.
struct Job {
    std::string job_id = new_uuid();
    Clock::time_point last_progress = Clock::now();
    ExportFormat format;
    const ExportEmit &emit;
    std::optional<ExportWriter> writer;
    ExportColumns columns;
    bool columns_known = false;
    bool first_row = true;
    std::uint64_t rows_written = 0;

    Job(ExportFormat f, const ExportEmit &e) : format(f), emit(e) {}

    void send(ExportProgress p) {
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
    void open(const std::string &sql, const std::string &path) {
        validate_export_request(sql, path);
        writer.emplace(path);
    }
    void set_columns(const std::vector<ColumnInfo> &cols) {
        std::vector<std::string> names;
        names.reserve(cols.size());
        for (const auto &c : cols)
            names.push_back(c.name);
        columns = ExportColumns(std::move(names));
        columns_known = true;
    }
    void row(const Json &cells) {
        format_export_row(writer->buf(), format, columns, cells, first_row);
        first_row = false;
        ++rows_written;
        writer->maybe_flush();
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
    RunScope(session::CancelRegistry &reg, const std::string &id) : reg_(reg), id_(id), run_(reg.begin_run(id)) {}
    ~RunScope() { reg_.end_run(id_, run_); }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

private:
    session::CancelRegistry &reg_;
    const std::string &id_;
    std::uint64_t run_;
};

// ---- PostgreSQL ----

void pg_quiet(pg::Conn &c, const std::string &sql) {
    try {
        c.exec_script(sql);
    } catch (const std::exception &) {
    }
}

std::uint64_t pg_export(pg::Conn &c, Job &job, const std::string &sql, const std::string &path) {
    job.open(sql, path);
    const std::string trimmed(trim_unicode_whitespace(sql));
    // Inside the user's own transaction a savepoint stands in for BEGIN, so that the export's
    // rollback never takes the user's uncommitted work with it.
    const bool nested = c.in_transaction();
    const std::string begin = nested ? fmt::format("SAVEPOINT {}", kExportCursor) : "BEGIN";
    const std::string rollback =
        nested ? fmt::format("ROLLBACK TO SAVEPOINT {0}; RELEASE SAVEPOINT {0}", kExportCursor) : "ROLLBACK";
    try {
        c.exec_script(begin);
    } catch (const pg::Error &e) {
        throw Error(fmt::format("export begin failed: {}", e.message()));
    }
    try {
        try {
            // The line break keeps a trailing line comment from swallowing the parenthesis.
            c.exec_script(fmt::format("DECLARE {} CURSOR FOR ({}\n)", kExportCursor, trimmed));
        } catch (const pg::Error &e) {
            throw Error(fmt::format("export declare failed: {}", e.message()));
        }
        job.json_opening();
        const std::string fetch = fmt::format("FETCH FORWARD {} FROM {}", kExportFetchSize, kExportCursor);
        for (;;) {
            std::vector<pg::Result> results;
            try {
                results = c.exec_script(fetch);
            } catch (const pg::Error &e) {
                throw Error(fmt::format("export fetch failed: {}", e.message()));
            }
            bool any = false;
            for (const auto &r : results) {
                if (r.status() != pg::Result::Status::Tuples || r.rows() == 0) continue;
                if (!job.columns_known) job.set_columns(pg_text_column_info(r));
                if (!any && job.rows_written == 0) job.csv_opening();
                any = true;
                for (int i = 0; i < r.rows(); ++i)
                    job.row(pg_text_row_to_json(r, i));
            }
            if (!any) break;
        }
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

std::uint64_t write_export_rows_mysql(mysql::Conn &c, Job &job, const std::string &sql, const std::string &path) {
    job.open(sql, path);
    std::vector<mysql::Field> fields;
    std::vector<bool> json_cols;
    try {
        mysql::query_stream_marking_json(
            c, sql,
            [&](const std::vector<mysql::Field> &f, const std::vector<bool> &j) {
                fields = f;
                json_cols = j;
                job.json_opening();
            },
            [&](const std::vector<std::optional<std::string>> &cells) {
                if (!job.columns_known) {
                    job.set_columns(mysql_column_info(fields));
                    job.csv_opening();
                }
                job.row(mysql_row_to_json(fields, json_cols, cells));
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

std::uint64_t sqlite_export(sqlite::Db &db, Job &job, const std::string &sql, const std::string &path) {
    job.open(sql, path);
    sqlite::Stmt st = db.prepare(sql);
    std::vector<ColumnInfo> cols;
    // A text whose first statement is empty (a leading ";") prepares to nothing: no columns, no rows.
    const int n = st.raw() ? st.column_count() : 0;
    for (int i = 0; i < n; ++i) {
        std::string name = st.column_name(i);
        cols.push_back(result_column(name.empty() ? "?" : std::move(name), "TEXT"));
    }
    job.set_columns(cols);
    job.json_opening();
    job.csv_opening();
    if (!st.raw()) {
        job.json_closing();
        return 0;
    }
    if (int k = st.bind_parameter_count(); k > 0)
        throw Error(fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", k));
    while (st.step())
        job.row(sqlite_row_to_json(st, n));
    job.json_closing();
    job.progress(job.rows_written);
    return job.rows_written;
}

} // namespace

ExportAnswer export_query_to_file(ExportState s, const std::string &connection_id, const std::string &sql,
                                  const std::string &format, const std::string &path, const ExportEmit &emit) {
    // Declared first, so it runs last: glibc keeps the freed multi-megabyte buffers in this pool
    // thread's arena, and without handing them back every thread that ever exported holds its own.
    struct ReturnFreedMemory {
        ~ReturnFreedMemory() { ::malloc_trim(0); }
    } return_freed_memory;
    Job job(parse_export_format(format), emit);
    auto reg = s.open_connections.lock();
    session::OpenConnection *conn = &reg->require(connection_id);

    std::optional<mysql::Lease> lease;
    if (auto *mc = std::get_if<session::MySqlConnection>(conn)) {
        try {
            lease.emplace(mc->pool->acquire());
        } catch (const std::exception &e) {
            throw Error(session::sanitize_db_error(e.what()));
        }
    }

    std::optional<std::string> failure;
    try {
        std::visit(session::overloaded{[&](session::SqliteConnection &c) {
                                           RunScope scope(s.cancel_registry, connection_id);
                                           sqlite_export(c.db.db(), job, sql, path);
                                       },
                                       [&](session::PostgresConnection &c) {
                                           RunScope scope(s.cancel_registry, connection_id);
                                           pg_export(*c.client, job, sql, path);
                                       },
                                       [&](session::MySqlConnection &) {
                                           RunScope scope(s.cancel_registry, connection_id);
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
        if (job.writer) job.writer->commit();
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
    return {job.rows_written, path};
}

} // namespace korvanta::query
