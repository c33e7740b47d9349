/*
 * Compares one schema on each of two saved connections and returns the differences.
 * compare_schemas looks up both engine types in the store, refuses a mixed pair, reads a snapshot
 * through each open connection in turn and hands both to diff_snapshots. The lookups and snapshot
 * reads run inside with_prefix, so a failure's text names the side it came from.
 */
#include "schemadiff/compare.hpp"

#include "drivers/sqlite/sqlite.hpp"
#include "schemadiff/diff.hpp"
#include "schemadiff/readers.hpp"
#include "session/db_error.hpp"
#include "store/connections.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <exception>
#include <optional>

namespace korvanta::schemadiff {

std::string load_connection_db_type(Guarded<store::Store> &store, const std::string &connection_id) {
    std::optional<store::SavedConnection> saved;
    {
        auto s = store.lock();
        saved = store::find_connection(s->db(), connection_id);
    }
    if (!saved) throw Error(fmt::format("connection {} not found", connection_id));
    return saved->db_type;
}

std::string normalize_engine_family(std::string_view db_type) {
    // A mariadb source and a mysql target both end up as mysql and so pass the family check.
    if (db_type == "mariadb") return "mysql";
    return std::string(db_type);
}

void check_same_engine_family(std::string_view source_db_type, std::string_view target_db_type) {
    std::string source = normalize_engine_family(source_db_type);
    std::string target = normalize_engine_family(target_db_type);
    if (source != target)
        throw Error(
            fmt::format("Schema diff requires the same engine family — source is {}, target is {}", source, target));
}

namespace {

// Returns what f returns, or rethrows its failure as an Error that starts with the prefix. The
// sqlite handler comes first so that a SQLite failure is formatted from the error object and not
// just from its what() text.
template <class F> auto with_prefix(const char *prefix, F &&f) {
    try {
        return f();
    } catch (const sqlite::Error &e) {
        throw Error(fmt::format("{}{}", prefix, session::format_db_error(e)));
    } catch (const std::exception &e) {
        throw Error(snapshot_failure(prefix, e.what()));
    }
}

} // namespace

std::string snapshot_failure(std::string_view prefix, std::string_view text) {
    return fmt::format("{}{}", prefix, session::sanitize_db_error(text));
}

SchemaDiffResult compare_schemas(Guarded<store::Store> &store, session::OpenConnections &open_connections,
                                 const std::string &source_connection_id, const std::string &source_schema,
                                 const std::string &target_connection_id, const std::string &target_schema) {
    constexpr const char *kSource = "Source connection failed: ";
    constexpr const char *kTarget = "Target connection failed: ";
    const std::string source_type =
        with_prefix(kSource, [&] { return load_connection_db_type(store, source_connection_id); });
    const std::string target_type =
        with_prefix(kTarget, [&] { return load_connection_db_type(store, target_connection_id); });
    // Checked before a connection turn is taken, so a mixed pair fails without a snapshot being
    // read.
    check_same_engine_family(source_type, target_type);

    SchemaDiffResult result;
    {
        // One connection at a time: each snapshot holds only its own connection's turn.
        session::ConnectionTurns source_turn(open_connections);
        session::OpenConnection *source = source_turn.find(source_connection_id);
        if (!source) throw Error("Source connection failed: not connected (open it in the DB viewer first)");
        SchemaSnapshot source_snapshot =
            with_prefix(kSource, [&] { return fetch_schema_snapshot(*source, source_type, source_schema); });
        // The snapshot is a value of its own by now, so the source's turn can end before the
        // target's begins. The source pointer belongs to that turn and must not be used below.
        source_turn.release();
        session::ConnectionTurns target_turn(open_connections);
        session::OpenConnection *target = target_turn.find(target_connection_id);
        if (!target) throw Error("Target connection failed: not connected");
        SchemaSnapshot target_snapshot =
            with_prefix(kTarget, [&] { return fetch_schema_snapshot(*target, target_type, target_schema); });
        result = diff_snapshots(source_snapshot, target_snapshot);
    }
    // diff_snapshots labels a side with schema and engine only; the connection id tells apart two
    // sides that have the same schema name.
    result.source_label = fmt::format("{} · {}", result.source_label, source_connection_id);
    result.target_label = fmt::format("{} · {}", result.target_label, target_connection_id);
    return result;
}

} // namespace korvanta::schemadiff
