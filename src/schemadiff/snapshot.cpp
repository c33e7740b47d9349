/*
 * Helpers for filling a snapshot: one limits its size, the others turn catalogue texts into the
 * forms the model stores.
 */
#include "schemadiff/snapshot.hpp"

#include "session/db_error.hpp"
#include "util/strings.hpp"

#include <algorithm>

namespace korvanta::schemadiff {

// Each list takes what room the earlier ones left: 4990 tables, 20 views and 5 sequences become
// 4990 tables, 10 views and no sequences. Shrinking a list before subtracting its size keeps the
// unsigned room from wrapping.
void cap_snapshot(SchemaSnapshot &s) {
    const std::size_t total = s.tables.size() + s.views.size() + s.sequences.size() + s.enums.size();
    if (total <= kMaxSnapshotObjects) {
        s.object_count = total;
        s.truncated = false;
        return;
    }
    std::size_t room = kMaxSnapshotObjects;
    auto cut = [&room](auto &list) {
        if (list.size() > room) list.resize(room);
        room -= list.size();
    };
    cut(s.tables);
    cut(s.views);
    cut(s.sequences);
    cut(s.enums);
    s.object_count = kMaxSnapshotObjects;
    s.truncated = true;
}

std::string trim(std::string_view s) {
    return std::string(trim_unicode_whitespace(s));
}

std::vector<std::string> split_column_list(const std::optional<std::string> &text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::string_view rest = *text;
    while (true) {
        std::size_t at = rest.find(", ");
        std::string part = trim(rest.substr(0, at));
        if (!part.empty()) out.push_back(std::move(part));
        // The last part ends the loop here, before npos + 2 could wrap around. "a, , b" gives a
        // and b.
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 2);
    }
    return out;
}

// An absent letter, or a text not exactly one character long, also gives NO ACTION.
std::string referential_action_text(const std::optional<std::string> &letter) {
    if (!letter || letter->size() != 1) return "NO ACTION";
    switch ((*letter)[0]) {
    case 'r':
        return "RESTRICT";
    case 'c':
        return "CASCADE";
    case 'n':
        return "SET NULL";
    case 'd':
        return "SET DEFAULT";
    default:
        return "NO ACTION";
    }
}

} // namespace korvanta::schemadiff
