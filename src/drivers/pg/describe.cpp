/*
 * Finds a statement's result columns without running it, and looks up the names of their types.
 * describe_statement yields a Result with column metadata only; TypeCache::load fetches names for
 * type oids in one catalogue query, and find then answers from memory, so load has to come first.
 */
#include "drivers/pg/describe.hpp"

#include <libpq-fe.h>

#include <fmt/format.h>

namespace korvanta::pg {

Result describe_statement(Conn &c, const std::string &sql) {
    PGconn *conn = c.raw();
    if (PQstatus(conn) == CONNECTION_BAD) throw Error(ErrorKind::Closed, PQerrorMessage(conn));
    {
        // The empty name means the unnamed statement, which the next unnamed prepare replaces, so
        // the describe has to follow directly.
        Result prep(PQprepare(conn, "", sql.c_str(), 0, nullptr));
        if (!prep || PQresultStatus(prep.raw_result()) != PGRES_COMMAND_OK) throw c.result_error(prep.raw_result());
    }
    Result desc(PQdescribePrepared(conn, ""));
    if (!desc || PQresultStatus(desc.raw_result()) != PGRES_COMMAND_OK) throw c.result_error(desc.raw_result());
    return desc;
}

const TypeInfo *TypeCache::find(unsigned oid) const {
    auto it = types_.find(oid);
    // An empty optional marks a type the server does not have.
    if (it == types_.end() || !it->second) return nullptr;
    return &*it->second;
}

void TypeCache::load(Conn &c, const std::vector<unsigned> &oids) {
    std::string list;
    std::vector<unsigned> wanted;
    for (unsigned o : oids) {
        if (types_.count(o)) continue;
        wanted.push_back(o);
        if (!list.empty()) list += ',';
        // Oids 16385 and 16390 end up as the array literal {16385,16390}.
        list += std::to_string(o);
    }
    if (wanted.empty()) return;
    Result r = c.exec_params("SELECT t.oid::int8::text, t.typname::text, n.nspname::text, t.typtype::text, "
                             "(t.typcategory = 'A')::text FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n "
                             "ON n.oid = t.typnamespace WHERE t.oid = ANY($1::oid[])",
                             {"{" + list + "}"});
    // Marked absent first, so an oid without a row is not queried again. This follows the query,
    // so a failed one caches nothing.
    for (unsigned o : wanted)
        types_[o] = std::nullopt;
    for (int i = 0; i < r.rows(); ++i) {
        TypeInfo t;
        unsigned o = static_cast<unsigned>(std::stoul(r.text(i, 0).value_or("0")));
        t.name = r.text(i, 1).value_or("");
        t.schema = r.text(i, 2).value_or("");
        auto k = r.text(i, 3).value_or("b");
        t.kind = k.empty() ? 'b' : k[0];
        t.is_array = r.text(i, 4).value_or("false") == "true";
        types_[o] = std::move(t);
    }
}

} // namespace korvanta::pg
