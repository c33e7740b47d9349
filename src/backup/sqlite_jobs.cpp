#include "backup/sqlite_jobs.hpp"

#include "results/cells.hpp"
#include "session/db_error.hpp"
#include "sql/quote.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace korvanta::backup {

namespace {

// Shortest round-trip digits in plain positional notation: 100.0 → "100", 1e-7 → "0.0000001".
std::string real_literal(double d) {
    if (std::isnan(d)) return "NULL";
    // SQLite reads 1e999 back as infinity; no positional form exists for it.
    if (std::isinf(d)) return d < 0 ? "-1e999" : "1e999";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    auto e = sci.find('e');
    std::string mant = sci.substr(0, e);
    int exp = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    // digits = d1 d2 ... dn, value = 0.d1..dn × 10^(exp+1)
    int point = exp + 1; // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    if (std::signbit(d)) out = "-" + out;
    return out;
}

// The dump's text file, written in chunks so memory stays flat.
class FileSink {
public:
    explicit FileSink(AtomicFile &file) : file_(file) { buf_.reserve(kChunk); }
    void write(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= kChunk) flush();
    }
    void flush() {
        file_.write(buf_);
        buf_.clear();
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    AtomicFile &file_;
    std::string buf_;
};

// Runs `fn` with SQLite's failures turned into Error with their user text, so every job below
// handles the one error type.
template <class F> auto in_user_text(F &&fn) {
    try {
        return fn();
    } catch (const sqlite::Error &e) {
        throw Error(session::format_db_error(e));
    }
}

sqlite::Db open_job_db(const std::string &path, sqlite::OpenMode mode) {
    // SQLite opens a private temporary database for the empty name; a source must be a real file.
    if (mode == sqlite::OpenMode::ReadWrite && path.empty()) throw Error("unable to open database file");
    return in_user_text([&] { return sqlite::Db::open(path, mode); });
}

// A dump source must exist (never created by the dump) and be an SQLite file: SQLite opens any
// file lazily, so the header is read here, before anything is written.
sqlite::Db open_source_db(const std::string &path) {
    sqlite::Db db = open_job_db(path, sqlite::OpenMode::ReadWrite);
    in_user_text([&] { return db.prepare("SELECT count(*) FROM sqlite_master").step(); });
    return db;
}

// Stored CREATE texts begin with their keywords in SQLite's normalised form.
bool is_virtual_table(std::string_view create) {
    constexpr std::string_view kPrefix = "create virtual table";
    return create.size() >= kPrefix.size() && to_lower(create.substr(0, kPrefix.size())) == kPrefix;
}

// The whole dump reads one snapshot: a read transaction from the first catalogue query to the end.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite::Db &db) : db_(db) { db_.exec("BEGIN"); }
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;
    ~ReadSnapshot() {
        try {
            if (db_.in_transaction()) db_.exec("ROLLBACK");
        } catch (...) {
        }
    }

private:
    sqlite::Db &db_;
};

std::size_t nul_offset(std::string_view script) {
    return script.find('\0');
}

// The script file whole, refused before any database is touched when it is not a readable
// regular file of UTF-8 text.
std::string read_script(const std::string &path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw Error(fmt::format("read dump: {}", os_error_text(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw Error(fmt::format("read dump: {}", os_error_text(errno)));
    if (S_ISDIR(st.st_mode)) throw Error(fmt::format("read dump: {}", os_error_text(EISDIR)));
    if (!S_ISREG(st.st_mode)) throw Error("read dump: not a regular file");
    std::string script;
    try {
        script = read_to_end(fd.get());
    } catch (const Error &e) {
        throw Error(fmt::format("read dump: {}", e.what()));
    }
    if (!is_valid_utf8(script)) throw Error("read dump: stream did not contain valid UTF-8");
    return script;
}

} // namespace

std::string sqlite_value_literal(const sqlite::Value &v) {
    return std::visit(
        [](const auto &x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "NULL";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                return real_literal(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return sql::quote_literal(utf8_lossy(x));
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                std::string out = "X'";
                out.reserve(x.size() * 2 + 3);
                for (std::uint8_t b : x) {
                    out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                }
                out += '\'';
                return out;
            }
        },
        v);
}

namespace {

void write_dump(sqlite::Db &db, const TextSink &sink) {
    ReadSnapshot snapshot(db);
    sink("PRAGMA foreign_keys=OFF;\n");
    sink("BEGIN TRANSACTION;\n");

    // The ESCAPE keeps user tables such as "sqlitefoo" in the dump; only SQLite's own are left out.
    std::vector<std::string> tables;
    {
        auto st = db.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' "
                             "ESCAPE '\\' AND sql IS NOT NULL ORDER BY name");
        while (st.step())
            tables.push_back(st.get_text(0));
    }

    for (const auto &t : tables) {
        std::string create;
        {
            auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
            st.bind(1, t);
            if (!st.step()) throw Error("Query returned no rows");
            create = st.get_text(0);
        }
        if (is_virtual_table(create))
            throw Error(fmt::format("SQLite virtual tables are not supported for .dump in v0.7.8 (table: {})", t));
        sink(create);
        sink(";\n");

        std::vector<std::string> cols;
        {
            auto st = db.prepare("SELECT name, hidden FROM pragma_table_xinfo(?1)");
            st.bind(1, t);
            while (st.step())
                if (st.get_int(1) == 0) cols.push_back(st.get_text(0));
        }
        std::vector<std::string> quoted;
        quoted.reserve(cols.size());
        for (const auto &c : cols)
            quoted.push_back(sql::quote_ident(c));
        std::string list = join(quoted, ", ");
        std::string qt = sql::quote_ident(t);
        std::string prefix = fmt::format("INSERT INTO {} ({}) VALUES (", qt, list);

        auto rows = db.prepare(fmt::format("SELECT {} FROM {}", list, qt));
        std::string line;
        while (rows.step()) {
            line = prefix;
            for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
                if (i) line += ", ";
                line += sqlite_value_literal(rows.get_value(i));
            }
            line += ");\n";
            sink(line);
        }
    }

    // Views before triggers: a trigger on a view cannot be created before its view.
    for (const char *kind : {"index", "view", "trigger"}) {
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type=?1 AND sql IS NOT NULL AND name NOT LIKE "
                             "'sqlite\\_%' ESCAPE '\\' ORDER BY name");
        st.bind(1, kind);
        while (st.step()) {
            sink(st.get_text(0));
            sink(";\n");
        }
    }

    bool has_sequence = false;
    try {
        auto st = db.prepare("SELECT name FROM sqlite_master WHERE name='sqlite_sequence'");
        has_sequence = st.step();
    } catch (const sqlite::Error &) {
        has_sequence = false;
    }
    if (has_sequence) {
        sink("DELETE FROM sqlite_sequence;\n");
        auto st = db.prepare("SELECT name, seq FROM sqlite_sequence");
        while (st.step())
            sink(fmt::format("INSERT INTO sqlite_sequence VALUES ({}, {});\n", sql::quote_literal(st.get_text(0)),
                             st.get_int(1)));
    }
    // The version an application keeps in the file's header belongs to its schema.
    {
        auto st = db.prepare("PRAGMA user_version");
        if (st.step() && st.get_int(0) != 0) sink(fmt::format("PRAGMA user_version={};\n", st.get_int(0)));
    }
    sink("COMMIT;\n");
}

} // namespace

void write_sqlite_dump(sqlite::Db &db, const TextSink &sink) {
    in_user_text([&] { write_dump(db, sink); });
}

void run_sqlite_script(sqlite::Db &db, const std::string &script, bool clean) {
    // SQLite reads SQL text up to a NUL byte; what followed it would be skipped without a word.
    if (auto at = nul_offset(script); at != std::string::npos)
        throw Error(fmt::format("restore failed: the script holds a NUL byte at offset {}", at));
    if (!clean) {
        try {
            db.exec(script);
        } catch (const sqlite::Error &e) {
            throw Error(fmt::format("restore failed: {}", session::format_db_error(e)));
        }
        return;
    }
    // Clean and restore: the script runs into a private scratch database, which replaces the
    // target in one step only once every statement succeeded, so a failing script leaves the
    // target as it was.
    sqlite::Db scratch = in_user_text([] { return sqlite::Db::open("", sqlite::OpenMode::ReadWriteCreate); });
    try {
        // Same page size as the target, which the copy cannot change on a WAL database.
        auto st = db.prepare("PRAGMA page_size");
        if (st.step()) scratch.exec(fmt::format("PRAGMA page_size={}", st.get_int(0)));
        scratch.exec(script);
        // A transaction the script left open is rolled back, as closing the target would do.
        if (scratch.in_transaction()) scratch.exec("ROLLBACK");
        scratch.copy_into(db);
    } catch (const sqlite::Error &e) {
        throw Error(fmt::format("restore failed: {}", session::format_db_error(e)));
    }
}

JobResult dump_sqlite_file(const std::string &source_path, const std::string &dump_path) {
    sqlite::Db db;
    try {
        db = open_source_db(source_path);
    } catch (const Error &e) {
        return fmt::format("open source: {}", e.what());
    }
    std::optional<AtomicFile> out;
    try {
        out.emplace(dump_path, AtomicFile::Kind::File, AtomicFile::Mode::Private);
    } catch (const Error &e) {
        return create_dump_error(e.what());
    }
    try {
        FileSink file(*out);
        write_sqlite_dump(db, [&](std::string_view s) { file.write(s); });
        file.flush();
        out->commit();
    } catch (const Error &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

JobResult restore_sqlite_file(const std::string &target_path, const std::string &script_path, bool clean) {
    std::string script;
    try {
        script = read_script(script_path);
    } catch (const Error &e) {
        return std::string(e.what());
    }
    sqlite::Db db;
    try {
        db = open_job_db(target_path, sqlite::OpenMode::ReadWriteCreate);
    } catch (const Error &e) {
        return fmt::format("open target: {}", e.what());
    }
    try {
        run_sqlite_script(db, script, clean);
    } catch (const Error &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

JobResult sync_sqlite_files(const std::string &source_path, const std::string &target_path) {
    sqlite::Db source;
    try {
        source = open_source_db(source_path);
    } catch (const Error &e) {
        return fmt::format("open source: {}", e.what());
    }
    std::string text;
    try {
        write_sqlite_dump(source, [&](std::string_view s) { text.append(s); });
    } catch (const Error &e) {
        return std::string(e.what());
    }
    sqlite::Db target;
    try {
        target = open_job_db(target_path, sqlite::OpenMode::ReadWriteCreate);
    } catch (const Error &e) {
        return fmt::format("open target: {}", e.what());
    }
    try {
        run_sqlite_script(target, text, true);
    } catch (const Error &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace korvanta::backup
