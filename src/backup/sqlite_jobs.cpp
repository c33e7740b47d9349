#include "backup/sqlite_jobs.hpp"

#include "results/cells.hpp"
#include "sql/quote.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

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
    explicit FileSink(UniqueFd &fd) : fd_(fd) { buf_.reserve(kChunk); }
    void write(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= kChunk) flush();
    }
    void flush() {
        std::size_t off = 0;
        while (off < buf_.size()) {
            ssize_t n = ::write(fd_.get(), buf_.data() + off, buf_.size() - off);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error(os_error_text(errno));
            }
            off += static_cast<std::size_t>(n);
        }
        buf_.clear();
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    UniqueFd &fd_;
    std::string buf_;
};

sqlite::Db open_job_db(const std::string &path, sqlite::OpenMode mode) {
    // SQLite opens a private temporary database for the empty name; a source must be a real file.
    if (mode == sqlite::OpenMode::ReadWrite && path.empty()) throw Error("unable to open database file");
    return sqlite::Db::open(path, mode);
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

void write_sqlite_dump(sqlite::Db &db, const TextSink &sink) {
    sink("PRAGMA foreign_keys=OFF;\n");
    sink("BEGIN TRANSACTION;\n");

    std::vector<std::string> tables;
    {
        auto st = db.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND sql "
                             "IS NOT NULL ORDER BY name");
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
        if (to_lower(create).find("create virtual table") != std::string::npos)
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

    for (const char *kind : {"index", "trigger", "view"}) {
        auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type=?1 AND sql IS NOT NULL AND name NOT LIKE "
                             "'sqlite_%' ORDER BY name");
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
    } catch (const Error &) {
        has_sequence = false;
    }
    if (has_sequence) {
        sink("DELETE FROM sqlite_sequence;\n");
        auto st = db.prepare("SELECT name, seq FROM sqlite_sequence");
        while (st.step())
            sink(fmt::format("INSERT INTO sqlite_sequence VALUES ({}, {});\n", sql::quote_literal(st.get_text(0)),
                             st.get_int(1)));
    }
    sink("COMMIT;\n");
}

void run_sqlite_script(sqlite::Db &db, const std::string &script, bool clean) {
    if (clean) {
        std::vector<std::string> names;
        {
            auto st = db.prepare("SELECT name FROM sqlite_master WHERE type IN ('table','view','index','trigger') AND "
                                 "name NOT LIKE 'sqlite_%' ORDER BY type DESC");
            while (true) {
                try {
                    if (!st.step()) break;
                    names.push_back(st.get_text(0));
                } catch (const Error &) {
                    break;
                }
            }
        }
        db.exec("PRAGMA foreign_keys=OFF;");
        for (const auto &n : names) {
            std::string q = sql::quote_ident(n);
            for (const char *what : {"TABLE", "VIEW", "INDEX", "TRIGGER"}) {
                try {
                    db.exec(fmt::format("DROP {} IF EXISTS {}", what, q));
                } catch (const Error &) {
                    // The statement of the wrong kind for this name fails; the right one removes it.
                }
            }
        }
    }
    try {
        db.exec(script);
    } catch (const Error &e) {
        throw Error(fmt::format("restore failed: {}", e.what()));
    }
}

JobResult dump_sqlite_file(const std::string &source_path, const std::string &dump_path) {
    sqlite::Db db;
    try {
        db = open_job_db(source_path, sqlite::OpenMode::ReadWriteCreate);
    } catch (const Error &e) {
        return fmt::format("open source: {}", e.what());
    }
    std::optional<PendingOutput> out;
    try {
        out.emplace(dump_path, PendingOutput::Kind::File);
    } catch (const Error &e) {
        return create_dump_error(e.what());
    }
    try {
        FileSink file(out->fd());
        write_sqlite_dump(db, [&](std::string_view s) { file.write(s); });
        file.flush();
        out->commit();
    } catch (const Error &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

JobResult restore_sqlite_file(const std::string &target_path, const std::string &script_path, bool clean) {
    sqlite::Db db;
    try {
        db = open_job_db(target_path, sqlite::OpenMode::ReadWriteCreate);
    } catch (const Error &e) {
        return fmt::format("open target: {}", e.what());
    }
    std::string script;
    {
        std::ifstream in(script_path, std::ios::binary);
        if (!in) return fmt::format("read dump: {}", os_error_text(errno));
        std::ostringstream ss;
        ss << in.rdbuf();
        if (in.bad()) return fmt::format("read dump: {}", os_error_text(errno));
        script = std::move(ss).str();
    }
    if (!is_valid_utf8(script)) return std::string("read dump: stream did not contain valid UTF-8");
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
        source = open_job_db(source_path, sqlite::OpenMode::ReadWrite);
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
