/*
 * Turns driver errors into display text in three steps: render, blank credentials, shorten. A
 * PostgreSQL error is first written out with its kind and the server's fields, while a SQLite
 * error contributes its message alone; both then go through sanitize_db_error. The functions share
 * no state, so the order of the steps within a call is what matters.
 */
#include "session/db_error.hpp"

#include "drivers/pg/pg.hpp"
#include "drivers/sqlite/sqlite.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <array>

namespace korvanta::session {

// One pass from left to right: at each position the URL schemes are tried first, then "password=",
// and otherwise one whole UTF-8 character is copied.
std::string redact_db_error(std::string_view text) {
    // Credentials of every engine's URL are blanked, not only PostgreSQL's.
    static constexpr std::array<std::string_view, 6> kSchemes = {"postgresql://", "postgres://", "mysql://",
                                                                 "mariadb://",    "rediss://",   "redis://"};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::string_view rest = text.substr(i);
        bool matched = false;
        for (auto scheme : kSchemes) {
            if (starts_with_ci(rest, scheme)) {
                out += "[redacted-url://";
                std::size_t j = i + scheme.size();
                while (j < text.size() && text[j] != '/' && text[j] != '?')
                    ++j;
                i = j;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (starts_with_ci(rest, "password=")) {
            out += "[redacted]";
            // 9 is the length of "password=". The value runs to the next white space, so
            // "password=abc host=db" becomes "[redacted] host=db".
            std::size_t j = i + 9, len = 0;
            while (j < text.size() && !is_unicode_space_at(text, j, len))
                j += utf8_char_len(text, j);
            i = j;
            continue;
        }
        std::size_t n = utf8_char_len(text, i);
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string truncate_error(std::string_view text) {
    if (text.size() <= 400) return std::string(text);
    // 397 bytes and three dots make 400; the prefix comes out shorter when the cut would split a
    // character.
    return utf8_prefix(text, 397) + "...";
}

std::string sanitize_db_error(std::string_view text) {
    return truncate_error(redact_db_error(text));
}

namespace {

std::string opt(const std::optional<std::string> &v) {
    if (!v) return "None";
    std::string q = "Some(\"";
    for (char c : *v) {
        // Escaping quotes and backslashes keeps the end of a value recognisable, and the newline
        // escape below keeps the rendering on one line.
        if (c == '"' || c == '\\') q += '\\';
        if (c == '\n') {
            q += "\\n";
            continue;
        }
        q += c;
    }
    q += "\")";
    return q;
}

const char *kind_name(pg::ErrorKind k) {
    switch (k) {
    case pg::ErrorKind::Db:
        return "Db";
    case pg::ErrorKind::Connect:
        return "Connect";
    case pg::ErrorKind::Io:
        return "Io";
    case pg::ErrorKind::Closed:
        return "Closed";
    case pg::ErrorKind::Timeout:
        return "Timeout";
    case pg::ErrorKind::Protocol:
        return "UnexpectedMessage";
    }
    // Reached only by a value outside the cases above, since the switch has no default.
    return "Db";
}

} // namespace

std::string render_pg_error(const pg::Error &e) {
    if (const auto &r = e.report()) {
        // Kind, severity, code, message, detail and hint first: long texts are cut at 400 bytes.
        return fmt::format("Error {{ kind: {}, cause: Some(DbError {{ severity: {}, code: {}, message: {}, detail: {}, "
                           "hint: {}, position: {}, where_: {}, schema: {}, table: {}, column: {}, datatype: {}, "
                           "constraint: {}, file: {}, line: {}, routine: {} }}) }}",
                           kind_name(e.kind()), opt(r->severity), opt(r->code), opt(r->message), opt(r->detail),
                           opt(r->hint), opt(r->position), opt(r->where), opt(r->schema), opt(r->table), opt(r->column),
                           opt(r->datatype), opt(r->constraint), opt(r->file), opt(r->line), opt(r->routine));
    }
    // Without a server report the cause is the client's own text, or None when there is none.
    if (e.cause().empty()) return fmt::format("Error {{ kind: {}, cause: None }}", kind_name(e.kind()));
    return fmt::format("Error {{ kind: {}, cause: {} }}", kind_name(e.kind()), opt(e.cause()));
}

std::string format_db_error(const pg::Error &e) {
    return sanitize_db_error(render_pg_error(e));
}

std::string format_db_error(const sqlite::Error &e) {
    return sanitize_db_error(e.message());
}

} // namespace korvanta::session
