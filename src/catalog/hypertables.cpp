/*
 * Answers which TimescaleDB hypertables a schema holds, or why the question does not apply. The
 * engine is settled first, then a probe of pg_extension, and only after a yes the listing, because
 * the timescaledb_information views come with the extension. Another engine or a missing extension
 * is an ordinary result with available false, while a failure of the listing is thrown as an
 * Error.
 */
#include "catalog/hypertables.hpp"

#include "session/open_connection.hpp"

#include <fmt/format.h>

#include <charconv>
#include <variant>

namespace korvanta::catalog {

namespace {

constexpr const char *kProbe = "SELECT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'timescaledb')";
constexpr const char *kList =
    "SELECT h.hypertable_name, h.hypertable_schema, h.num_dimensions, COALESCE(h.compression_enabled, false), "
    "(SELECT COUNT(*) FROM timescaledb_information.chunks c WHERE c.hypertable_schema = h.hypertable_schema AND "
    "c.hypertable_name = h.hypertable_name), pg_total_relation_size(format('%I.%I', h.hypertable_schema, "
    "h.hypertable_name)::regclass)::bigint FROM timescaledb_information.hypertables h WHERE h.hypertable_schema = "
    "$1 ORDER BY h.hypertable_name";

HypertablesResult unavailable(const char *reason) {
    return HypertablesResult{false, std::string(reason), {}};
}

// The client's display text: the kind, and for a server report its severity and message.
std::string display_text(const pg::Error &e) {
    if (const auto &r = e.report())
        return fmt::format("{}: {}: {}", e.what(), r->severity.value_or("ERROR"), r->message.value_or(""));
    // Reached without a server report: the cause is added when there is one, otherwise the kind
    // stands alone.
    if (!e.cause().empty()) return fmt::format("{}: {}", e.what(), e.cause());
    return e.what();
}

// A whole number of any width in its text form; a cell that is not one fails in order.
std::optional<std::int64_t> whole(const pg::Result &r, int row, int col) {
    auto v = r.text(row, col);
    // NULL is no error here; the caller chooses what it means, 0 for dimensions and chunks, no
    // value for the size.
    if (!v) return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    // The number must fit 64 bits and use up the whole cell: "12" passes, "12.5" stops at the
    // point and 9223372036854775808 is out of range, so both throw.
    if (ec != std::errc() || end != v->data() + v->size())
        throw Error(fmt::format("TimescaleDB introspection failed: error retrieving column {}: not a whole number: {}",
                                col, *v));
    return n;
}

HypertablesResult pg_hypertables(session::PostgresConnection &c, const std::string &schema) {
    try {
        pg::Result probe = c.client->exec_params(kProbe);
        if (!(probe.rows() == 1 && pg_bool_text(probe, 0, 0))) return unavailable(kTimescaleMissing);
    } catch (const pg::Error &) {
        // A probe that fails is answered like one that says no, so the caller gets a result and
        // not an exception.
        return unavailable(kTimescaleMissing);
    }
    pg::Result r;
    try {
        r = c.client->exec_params(kList, {schema});
    } catch (const pg::Error &e) {
        throw Error(fmt::format("TimescaleDB introspection failed: {}", display_text(e)));
    }
    // Available stays true with zero rows: empty items then mean that the extension is there but
    // the schema has no hypertables.
    HypertablesResult out{true, std::nullopt, {}};
    out.items.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.items.push_back(HypertableInfo{pg_text_or_empty(r, i, 0), pg_text_or_empty(r, i, 1),
                                           whole(r, i, 2).value_or(0), pg_bool_text(r, i, 3),
                                           whole(r, i, 4).value_or(0), whole(r, i, 5)});
    return out;
}

} // namespace

void to_json(Json &j, const HypertableInfo &h) {
    j = Json::object();
    j["name"] = h.name;
    j["schema"] = h.schema;
    j["num_dimensions"] = h.num_dimensions;
    j["compression_enabled"] = h.compression_enabled;
    j["num_chunks"] = h.num_chunks;
    // Null marks an unknown size, which a reader must be able to tell from a size of 0.
    j["total_size_bytes"] = h.total_size_bytes ? Json(*h.total_size_bytes) : Json();
}

void to_json(Json &j, const HypertablesResult &r) {
    j = Json::object();
    j["available"] = r.available;
    j["reason"] = r.reason ? Json(*r.reason) : Json();
    // Made an array before the loop, so an empty list is written as [] and not as null.
    Json items = Json::array();
    for (const auto &h : r.items)
        items.push_back(h);
    j["items"] = std::move(items);
}

HypertablesResult get_hypertables(OpenConnections &open, const std::string &connection_id,
                                  const std::optional<std::string> &schema) {
    session::ConnectionTurns turns(open);
    auto *pg_conn = std::get_if<session::PostgresConnection>(&turns.require(connection_id));
    // An unknown id has already thrown in require; a known connection on another engine gets an
    // answer instead.
    if (!pg_conn) return unavailable(kHypertablesNotPostgres);
    return pg_hypertables(*pg_conn, schema.value_or("public"));
}

} // namespace korvanta::catalog
