#include "objects/ddl/pg_rebuild.hpp"

#include "objects/ddl/pg_object_ddl.hpp"
#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace korvanta::objects {

using sql::quote_ident;
using sql::quote_idents;
using sql::validate_identifier;
using sql::validated_quote_qualified;

std::string pg_rebuild_readiness_sql() {
    return "SELECT "
           "EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid AND NOT t.tgisinternal) AS has_triggers, "
           "EXISTS (SELECT 1 FROM pg_policy p WHERE p.polrelid = c.oid) AS has_policies, "
           "EXISTS (SELECT 1 FROM pg_inherits i WHERE i.inhrelid = c.oid) AS is_inherits, "
           "EXISTS (SELECT 1 FROM pg_partitioned_table pt WHERE pt.partrelid = c.oid) AS is_partitioned, "
           "EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
           "AND (a.attgenerated <> '' OR a.attidentity <> '')) AS has_generated, "
           "c.oid IS NOT NULL AS table_exists, c.relkind::text, "
           "EXISTS (SELECT 1 FROM pg_constraint x WHERE x.conrelid = c.oid AND x.contype = 'x') AS has_exclusion, "
           "(SELECT string_agg(DISTINCT format('%s.%s', vn.nspname, v.relname), ', ') FROM pg_depend d JOIN "
           "pg_rewrite rw ON d.classid = 'pg_rewrite'::regclass AND d.objid = rw.oid JOIN pg_class v ON v.oid = "
           "rw.ev_class JOIN pg_namespace vn ON v.relnamespace = vn.oid WHERE d.refclassid = 'pg_class'::regclass AND "
           "d.refobjid = c.oid AND v.oid <> c.oid) AS dependent_views "
           "FROM (SELECT 1) one LEFT JOIN (pg_class c JOIN pg_namespace n ON c.relnamespace = n.oid) ON n.nspname = $1 "
           "AND c.relname = $2";
}

std::vector<std::string> rebuild_reasons(const RebuildFlags &f) {
    if (!f.exists) return {"table does not exist"};
    if (f.relkind == "v") return {"relation is a view"};
    if (f.relkind == "m") return {"relation is a materialized view"};
    if (f.relkind != "r" && f.relkind != "p") return {"relation is not a table"};
    std::vector<std::string> out;
    if (f.has_triggers) out.emplace_back("table has triggers");
    if (f.has_policies) out.emplace_back("table has RLS policies");
    if (f.is_inherits) out.emplace_back("table participates in inheritance");
    if (f.is_partitioned) out.emplace_back("table is partitioned");
    if (f.has_generated) out.emplace_back("table has generated/identity columns");
    if (f.has_exclusion) out.emplace_back("table has exclusion constraints");
    if (!f.dependent_views.empty()) out.push_back("views depend on the table: " + join(f.dependent_views, ", "));
    return out;
}

std::string pg_table_columns_sql() {
    return "SELECT c.column_name::text, CASE WHEN c.data_type = 'USER-DEFINED' THEN c.udt_name::text ELSE "
           "c.data_type::text END AS data_type, c.is_nullable::text, c.character_maximum_length, c.numeric_precision, "
           "c.numeric_scale, c.column_default::text, c.ordinal_position, "
           "EXISTS (SELECT 1 FROM information_schema.table_constraints tc JOIN "
           "information_schema.key_column_usage k ON k.constraint_name = tc.constraint_name AND k.table_schema = "
           "tc.table_schema AND k.table_name = tc.table_name WHERE tc.constraint_type = 'PRIMARY KEY' AND "
           "tc.table_schema = c.table_schema AND tc.table_name = c.table_name AND k.column_name = c.column_name) AS "
           "is_pk, "
           "EXISTS (SELECT 1 FROM information_schema.table_constraints tc JOIN "
           "information_schema.key_column_usage k ON k.constraint_name = tc.constraint_name AND k.table_schema = "
           "tc.table_schema AND k.table_name = tc.table_name WHERE tc.constraint_type = 'FOREIGN KEY' AND "
           "tc.table_schema = c.table_schema AND tc.table_name = c.table_name AND k.column_name = c.column_name) AS "
           "is_fk, "
           "format_type(pa.atttypid, pa.atttypmod) AS full_type "
           "FROM information_schema.columns c JOIN pg_namespace pn ON pn.nspname = c.table_schema JOIN pg_class pc ON "
           "pc.relnamespace = pn.oid AND pc.relname = c.table_name JOIN pg_attribute pa ON pa.attrelid = pc.oid AND "
           "pa.attname = c.column_name WHERE c.table_schema = $1 AND c.table_name = $2 ORDER BY c.ordinal_position";
}

std::string pg_table_foreign_keys_sql() {
    return "SELECT c.conname, pg_get_constraintdef(c.oid) AS definition FROM pg_constraint c JOIN pg_class cl ON "
           "c.conrelid = cl.oid JOIN pg_namespace n ON cl.relnamespace = n.oid WHERE n.nspname = $1 AND cl.relname = "
           "$2 AND c.contype = 'f'";
}

std::string pg_referencing_foreign_keys_sql() {
    return "SELECT c.conname::text, own_ns.nspname::text AS own_schema, own.relname::text AS own_table, "
           "pg_get_constraintdef(c.oid) AS definition FROM pg_constraint c JOIN pg_class own ON c.conrelid = own.oid "
           "JOIN pg_namespace own_ns ON own.relnamespace = own_ns.oid JOIN pg_class ref ON c.confrelid = ref.oid JOIN "
           "pg_namespace ref_ns ON ref.relnamespace = ref_ns.oid WHERE c.contype = 'f' AND ref_ns.nspname = $1 AND "
           "ref.relname = $2 AND c.conrelid <> c.confrelid ORDER BY c.conname";
}

std::string pg_table_grants_sql() {
    return "SELECT grantee::text, string_agg(privilege_type::text, ',' ORDER BY privilege_type) AS privileges, "
           "is_grantable = 'YES' AS grantable FROM information_schema.table_privileges WHERE table_schema = "
           "$1 AND table_name = $2 AND grantee <> 'PUBLIC' GROUP BY grantee, is_grantable ORDER BY grantee, "
           "is_grantable";
}

std::string pg_table_owner_sql() {
    return "SELECT pg_get_userbyid(c.relowner)::text FROM pg_class c JOIN pg_namespace n ON c.relnamespace = n.oid "
           "WHERE n.nspname = $1 AND c.relname = $2";
}

std::string pg_owned_sequences_sql() {
    return "SELECT sn.nspname::text AS seq_schema, s.relname::text AS seq_name, a.attname::text AS column FROM "
           "pg_class s JOIN pg_namespace sn ON s.relnamespace = sn.oid JOIN pg_depend d ON d.objid = s.oid AND "
           "d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass JOIN pg_class t ON d.refobjid = "
           "t.oid JOIN pg_namespace tn ON t.relnamespace = tn.oid JOIN pg_attribute a ON a.attrelid = t.oid AND "
           "a.attnum = d.refobjsubid WHERE s.relkind = 'S' AND tn.nspname = $1 AND t.relname = $2 ORDER BY s.relname";
}

std::string pg_schema_indexes_sql() {
    return "SELECT i.indexname::text AS index_name, i.schemaname::text AS schema, i.tablename::text AS table_name, "
           "i.indexdef AS definition FROM pg_indexes i WHERE i.schemaname = $1 ORDER BY i.indexname";
}

std::string pg_table_constraints_sql() {
    return "SELECT c.conname::text AS name, n.nspname::text AS schema, cl.relname::text AS table, c.contype::text, "
           "pg_get_constraintdef(c.oid) AS definition FROM pg_constraint c JOIN pg_class cl ON c.conrelid = cl.oid "
           "JOIN pg_namespace n ON cl.relnamespace = n.oid WHERE n.nspname = $1 AND cl.relname = $2 AND c.contype IN "
           "('p', 'u', 'c') ORDER BY c.conname";
}

void check_reorder_preserves_columns(const std::vector<std::pair<std::string, std::string>> &current,
                                     const std::vector<TableColumn> &new_columns) {
    auto now = current;
    for (auto &p : now)
        p.second = trim_unicode_whitespace(p.second);
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto &c : new_columns)
        wanted.emplace_back(c.name, trim_unicode_whitespace(c.type));
    std::sort(now.begin(), now.end());
    std::sort(wanted.begin(), wanted.end());
    if (now != wanted)
        throw Error("Reorder must preserve column names and types; undo attribute changes or stage a diff");
}

std::vector<TableColumn> check_reorder_against_live(const std::vector<LiveColumn> &live,
                                                    const std::vector<TableColumn> &new_columns) {
    const char *refusal = "Reorder must preserve column names and types; undo attribute changes or stage a diff";
    if (live.size() != new_columns.size()) throw Error(refusal);
    std::vector<TableColumn> out = new_columns;
    std::vector<bool> used(live.size(), false);
    for (auto &c : out) {
        const std::string type(trim_unicode_whitespace(c.type));
        bool found = false;
        for (std::size_t i = 0; i < live.size() && !found; ++i) {
            const auto &l = live[i];
            if (used[i] || l.name != c.name) continue;
            if (type != trim_unicode_whitespace(l.full_type) && type != trim_unicode_whitespace(l.data_type)) continue;
            used[i] = found = true;
            c.type = l.full_type;
        }
        if (!found) throw Error(refusal);
    }
    return out;
}

std::string write_pg_rebuild_script(const RebuildInputs &in, const std::vector<TableColumn> &new_columns) {
    validate_identifier(in.schema);
    validate_identifier(in.table);
    for (const auto &c : new_columns) {
        validate_identifier(c.name);
        validate_column_type(c.type);
    }
    const std::string q = validated_quote_qualified(in.schema, in.table);
    const std::string scratch = fmt::format("_korvanta_rb_{}", in.table);
    const std::string sq = validated_quote_qualified(in.schema, scratch);

    std::string out;
    auto emit = [&](const std::string &stmt) {
        out += stmt;
        out += ";\n";
    };
    for (const auto &s : in.owned_sequences) {
        validate_identifier(s.seq_schema);
        validate_identifier(s.seq_name);
        emit(fmt::format("ALTER SEQUENCE \"{}\".\"{}\" OWNED BY NONE", s.seq_schema, s.seq_name));
    }
    for (const auto &fk : in.referencing_foreign_keys) {
        validate_identifier(fk.own_schema);
        validate_identifier(fk.own_table);
        validate_identifier(fk.conname);
        emit(fmt::format("ALTER TABLE \"{}\".\"{}\" DROP CONSTRAINT \"{}\"", fk.own_schema, fk.own_table, fk.conname));
    }
    std::vector<std::string> clauses;
    std::vector<std::string> names;
    for (const auto &c : new_columns) {
        clauses.push_back(pg_column_definition(c));
        names.push_back(c.name);
    }
    emit(fmt::format("CREATE TABLE {} (\n  {}\n)", sq, join(clauses, ",\n  ")));
    const std::string list = join(quote_idents(names), ", ");
    emit(fmt::format("INSERT INTO {} ({}) SELECT {} FROM {}", sq, list, list, q));
    emit("DROP TABLE " + q);
    emit(fmt::format("ALTER TABLE {} RENAME TO \"{}\"", sq, in.table));
    for (const auto &c : in.constraints) {
        validate_identifier(c.name);
        emit(fmt::format("ALTER TABLE {} ADD CONSTRAINT \"{}\" {}", q, c.name, c.definition));
    }
    for (const auto &ix : in.indexes) {
        bool made_by_constraint = std::any_of(in.constraints.begin(), in.constraints.end(), [&](const auto &c) {
            return c.name == ix.index_name &&
                   (c.definition.rfind("PRIMARY KEY", 0) == 0 || c.definition.rfind("UNIQUE", 0) == 0);
        });
        if (!made_by_constraint) emit(ix.definition);
    }
    for (const auto &fk : in.table_foreign_keys) {
        validate_identifier(fk.conname);
        emit(fmt::format("ALTER TABLE {} ADD CONSTRAINT \"{}\" {}", q, fk.conname, fk.definition));
    }
    for (const auto &fk : in.referencing_foreign_keys)
        emit(fmt::format("ALTER TABLE \"{}\".\"{}\" ADD CONSTRAINT \"{}\" {}", fk.own_schema, fk.own_table, fk.conname,
                         fk.definition));
    for (const auto &g : in.grants) {
        validate_identifier(g.grantee);
        emit(fmt::format("GRANT {} ON {} TO {}{}", join(g.privileges, ", "), q, quote_ident(g.grantee),
                         g.grantable ? " WITH GRANT OPTION" : ""));
    }
    if (!in.owner.empty()) {
        // Before the sequences: OWNED BY needs the table and the sequence to share their owner.
        validate_identifier(in.owner);
        emit(fmt::format("ALTER TABLE {} OWNER TO {}", q, quote_ident(in.owner)));
    }
    for (const auto &s : in.owned_sequences) {
        validate_identifier(s.column);
        emit(fmt::format("ALTER SEQUENCE \"{}\".\"{}\" OWNED BY {}.\"{}\"", s.seq_schema, s.seq_name, q, s.column));
    }
    return out;
}

} // namespace korvanta::objects
