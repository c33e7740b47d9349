/*
 * Turns the filter and sort rules of a data page into WHERE and ORDER BY text, with the filter
 * values kept apart for binding. PostgreSQL and SQLite share one path: a rule with an unusable
 * name or operator is skipped, and the rest are formatted from a table of templates indexed by
 * operator. MySQL/MariaDB takes another path, in which each rule yields a condition, so the clause
 * and its value list are built by two functions that must agree rule by rule. Placeholders and
 * values correspond by order, so text and values have to come from the same rule list.
 */
#include "tabledata/rules.hpp"

#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace korvanta::tabledata {

namespace {

// The values serve as indexes into the condition tables, and Unknown, being last, gives their
// length. A new operator goes before Unknown, with its template at the same place in both tables.
enum class Op { Eq, Neq, Contains, Starts, Ends, Gt, Lt, Null, NotNull, Unknown };

// Operator words match in exact case; "EQ" is Unknown.
Op op_of(const std::string &w) {
    if (w == "eq") return Op::Eq;
    if (w == "neq") return Op::Neq;
    if (w == "contains") return Op::Contains;
    if (w == "starts") return Op::Starts;
    if (w == "ends") return Op::Ends;
    if (w == "gt") return Op::Gt;
    if (w == "lt") return Op::Lt;
    if (w == "null") return Op::Null;
    if (w == "notnull") return Op::NotNull;
    return Op::Unknown;
}

// Unknown counts as binding. On MySQL such a rule becomes an equality with a "?", so leaving its
// value out would shift the values that follow.
bool binds_value(Op op) {
    return op != Op::Null && op != Op::NotNull;
}

// Each dialect's condition per operator, in the order of Op: {0} is the column's name, {1} the
// placeholder of the bound value.
using Conditions = std::array<std::string_view, static_cast<std::size_t>(Op::Unknown)>;

// The column is cast to text so that a bound text can be compared with a column of any type.
// Comparing with NULL gives no match, so neither the equality nor the inequality finds rows where
// the column is NULL.
constexpr Conditions kPgConditions = {
    R"( AND "{0}"::text = {1})",
    R"( AND "{0}"::text != {1})",
    R"( AND "{0}"::text ILIKE '%' || {1} || '%')",
    R"( AND "{0}"::text ILIKE {1} || '%')",
    R"( AND "{0}"::text ILIKE '%' || {1})",
    R"( AND "{0}"::numeric > {1}::numeric)",
    R"( AND "{0}"::numeric < {1}::numeric)",
    R"( AND "{0}" IS NULL)",
    R"( AND "{0}" IS NOT NULL)",
};

// The casts to REAL make the comparison numeric. The values are bound as text, and as text "10"
// sorts before "9".
constexpr Conditions kSqliteConditions = {
    R"( AND "{0}" = {1})",
    R"( AND "{0}" != {1})",
    R"( AND "{0}" LIKE '%' || {1} || '%')",
    R"( AND "{0}" LIKE {1} || '%')",
    R"( AND "{0}" LIKE '%' || {1})",
    R"( AND CAST("{0}" AS REAL) > CAST({1} AS REAL))",
    R"( AND CAST("{0}" AS REAL) < CAST({1} AS REAL))",
    R"( AND "{0}" IS NULL)",
    R"( AND "{0}" IS NOT NULL)",
};

// `op` is never Unknown here: such rules are skipped before.
std::string fragment(const Conditions &conditions, Op op, const std::string &col, const std::string &placeholder) {
    // The name is set between the quotes without escaping, so it must have passed
    // is_safe_identifier. The two NULL templates have no {1}, and the placeholder passed for them
    // is simply not used.
    return fmt::format(fmt::runtime(conditions[static_cast<std::size_t>(op)]), col, placeholder);
}

// Takes the name already in backticks. Eq and Unknown both leave the switch and end as an
// equality.
std::string mysql_condition(Op op, const std::string &quoted) {
    switch (op) {
    case Op::Neq:
        return quoted + " <> ?";
    case Op::Contains:
        return quoted + " LIKE CONCAT('%', ?, '%')";
    case Op::Starts:
        return quoted + " LIKE CONCAT(?, '%')";
    case Op::Ends:
        return quoted + " LIKE CONCAT('%', ?)";
    case Op::Gt:
        return quoted + " > ?";
    case Op::Lt:
        return quoted + " < ?";
    case Op::Null:
        return quoted + " IS NULL";
    case Op::NotNull:
        return quoted + " IS NOT NULL";
    case Op::Eq:
    case Op::Unknown:
        break;
    }
    return quoted + " = ?";
}

} // namespace

// The numbers are positions in the name list above them, so the list and the reads must be changed
// together: 2 is "operator", stored as op.
FilterRule FilterRule::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct FilterRule", {"id", "column", "operator", "value"});
    FilterRule f;
    f.id = r.required<std::string>(0);
    f.column = r.required<std::string>(1);
    f.op = r.required<std::string>(2);
    f.value = r.required<std::string>(3);
    r.finish();
    return f;
}

SortRule SortRule::read_json(const json::Node &n) {
    json::RecordReader r(n, "struct SortRule", {"id", "column", "order"});
    SortRule s;
    s.id = r.required<std::string>(0);
    s.column = r.required<std::string>(1);
    s.order = r.required<std::string>(2);
    r.finish();
    return s;
}

// Starting from a counter of 0, the rules a eq, b null and c gt use $1, nothing and $2, and leave
// the counter at 2. The caller's next placeholder is then $3.
FilterClause build_pg_filters(const std::vector<FilterRule> &filters, int &counter) {
    FilterClause out;
    for (const auto &f : filters) {
        if (!sql::is_safe_identifier(f.column)) continue;
        Op op = op_of(f.op);
        if (op == Op::Unknown) continue;
        if (binds_value(op)) {
            // Raised before use, because the counter holds the last number taken. Skipped rules
            // must not get this far: a number without a value would break the binding.
            ++counter;
            out.values.push_back(f.value);
        }
        out.clause += fragment(kPgConditions, op, f.column, fmt::format("${}", counter));
    }
    return out;
}

FilterClause build_sqlite_filters(const std::vector<FilterRule> &filters) {
    FilterClause out;
    for (const auto &f : filters) {
        if (!sql::is_safe_identifier(f.column)) continue;
        Op op = op_of(f.op);
        if (op == Op::Unknown) continue;
        if (binds_value(op)) out.values.push_back(f.value);
        out.clause += fragment(kSqliteConditions, op, f.column, "?");
    }
    return out;
}

// Accepts the directions in all-lower or all-upper case; a rule with another spelling such as
// "Asc" is left out, not sorted upwards.
std::string build_order_by(const std::vector<SortRule> &sorts, const std::string &from) {
    std::string terms;
    for (const auto &s : sorts) {
        if (!sql::is_safe_identifier(s.column)) continue;
        const char *dir = nullptr;
        if (s.order == "asc" || s.order == "ASC")
            dir = "ASC";
        else if (s.order == "desc" || s.order == "DESC")
            dir = "DESC";
        else
            continue;
        if (!terms.empty()) terms += ", ";
        // With `from` as "s"."t", column a and "desc" this adds "s"."t"."a" DESC. The name check
        // above is what allows quoting without escaping.
        terms += fmt::format("{}{}\"{}\" {}", from, from.empty() ? "" : ".", s.column, dir);
    }
    return terms.empty() ? std::string() : " ORDER BY " + terms;
}

// No rule is skipped here. Names are escaped by quote_backtick rather than checked, so a column
// that does not exist reaches the server.
std::string build_mysql_where(const std::vector<FilterRule> &filters) {
    std::string out;
    for (const auto &f : filters) {
        out += out.empty() ? " WHERE " : " AND ";
        out += mysql_condition(op_of(f.op), sql::quote_backtick(f.column));
    }
    return out;
}

std::vector<std::string> mysql_filter_values(const std::vector<FilterRule> &filters) {
    std::vector<std::string> out;
    for (const auto &f : filters)
        if (binds_value(op_of(f.op))) out.push_back(f.value);
    return out;
}

// The tie clause must start with exactly " ORDER BY ", since its first ten characters are cut off
// unchecked. " ORDER BY a" and " ORDER BY b" give " ORDER BY a, b".
std::string with_tie_breaker(const std::string &order, const std::string &tie) {
    static const std::string kHead = " ORDER BY ";
    if (order.empty()) return tie;
    if (tie.empty()) return order;
    return order + ", " + tie.substr(kHead.size());
}

// The values to bind are those of mysql_filter_values, then the page size, then the offset, in the
// order of the placeholders.
std::string build_mysql_page_query(const std::string &schema, const std::string &table,
                                   const std::vector<FilterRule> &filters, const std::vector<SortRule> &sorts,
                                   const std::string &default_order_column,
                                   const std::vector<std::string> &tie_breaker) {
    std::string order;
    // A direction other than "desc" in any case sorts upwards, so unlike build_order_by no sort
    // rule is lost.
    for (const auto &s : sorts) {
        order += order.empty() ? " ORDER BY " : ", ";
        order += sql::quote_backtick(s.column) + (ascii_iequals(s.order, "desc") ? " DESC" : " ASC");
    }
    if (order.empty() && !default_order_column.empty())
        order = " ORDER BY " + sql::quote_backtick(default_order_column);
    // The terms are finished SQL and are added unquoted. A column that is already sorted by may
    // appear again; the repeat has no effect on the order.
    for (const auto &term : tie_breaker) {
        order += order.empty() ? " ORDER BY " : ", ";
        order += term;
    }
    return fmt::format("SELECT * FROM {}{}{} LIMIT ? OFFSET ?", sql::quote_mysql_qualified(schema, table),
                       build_mysql_where(filters), order);
}

} // namespace korvanta::tabledata
