/*
 * Reads a PostgreSQL table's definition from the system catalogues and writes a script that
 * rebuilds the table with its columns in a new order. The query builders return SQL text with $1
 * as schema and, except for the schema-wide index list, $2 as table; nothing is executed here.
 * rebuild_reasons turns the readiness flags into refusals, and the two reorder checks compare a
 * requested column list with the existing one. write_pg_rebuild_script then assembles the
 * statements from a filled RebuildInputs: create a scratch table, copy the rows, drop the old
 * table, rename, and put back what hung on it. The writer calls neither rebuild_reasons nor the
 * reorder checks, so a caller has to run them first.
 */
#include "objects/ddl/pg_rebuild.hpp"

#include "objects/ddl/pg_object_ddl.hpp"
#include "sql/identifiers.hpp"
#include "sql/quote.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace korvanta::objects {

using sql::quote_ident;
using sql::quote_idents;
using sql::validate_identifier;
using sql::validated_quote_qualified;

// The LEFT JOIN from a one-row subquery makes a missing table still return a row, with
// table_exists false and relkind null, instead of an empty result. dependent_views is null when
// there are none, and `v.oid <> c.oid` keeps the relation's own rules out of that list. For
// row_type_used only 'n' dependencies count, because the array type PostgreSQL creates along with
// a table hangs on the row type with an internal one.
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
           "d.refobjid = c.oid AND v.oid <> c.oid) AS dependent_views, "
           "EXISTS (SELECT 1 FROM pg_rewrite r WHERE r.ev_class = c.oid) AS has_rules, "
           "EXISTS (SELECT 1 FROM pg_publication_tables pt WHERE pt.schemaname = n.nspname AND pt.tablename = "
           "c.relname) AS in_publication, "
           "COALESCE(c.reloftype <> 0, false) AS is_typed, "
           "EXISTS (SELECT 1 FROM pg_depend d WHERE d.refclassid = 'pg_type'::regclass AND d.refobjid = c.reltype AND "
           "d.deptype = 'n') AS row_type_used "
           "FROM (SELECT 1) one LEFT JOIN (pg_class c JOIN pg_namespace n ON c.relnamespace = n.oid) ON n.nspname = $1 "
           "AND c.relname = $2";
}

// An empty result means the rebuild may go ahead. The first four checks return alone, since the
// later flags say nothing useful about a relation that is missing or not a table; after them the
// reasons accumulate, so a published table with rules reports both at once.
std::vector<std::string> rebuild_reasons(const RebuildFlags &f) {
    if (!f.exists) return {"table does not exist"};
    if (f.relkind == "v") return {"relation is a view"};
    if (f.relkind == "m") return {"relation is a materialized view"};
    // 'p' passes here on purpose: a partitioned table then gets its own, more exact reason from
    // is_partitioned below.
    if (f.relkind != "r" && f.relkind != "p") return {"relation is not a table"};
    // Triggers, policies, identity and generated columns are carried by the script; what it cannot
    // carry is named here.
    std::vector<std::string> out;
    if (f.is_inherits) out.emplace_back("table participates in inheritance");
    if (f.is_partitioned) out.emplace_back("table is partitioned");
    if (f.has_exclusion) out.emplace_back("table has exclusion constraints");
    if (!f.dependent_views.empty()) out.push_back("views depend on the table: " + join(f.dependent_views, ", "));
    if (f.has_rules) out.emplace_back("table has rules");
    if (f.in_publication) out.emplace_back("table is published");
    if (f.is_typed) out.emplace_back("table is a typed table");
    if (f.row_type_used) out.emplace_back("other objects use the table's row type");
    return out;
}

// data_type and full_type differ where a type has modifiers: a numeric(10,2) column gives
// "numeric" in the first and "numeric(10,2)" in the second. For user-defined types data_type falls
// back to the udt name, because information_schema would only say USER-DEFINED. The join to
// pg_attribute is there solely to feed format_type.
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

// Selects by the owning side (conrelid), so a foreign key from the table to itself is included
// here and has to stay out of the referencing query below.
std::string pg_table_foreign_keys_sql() {
    return "SELECT c.conname, pg_get_constraintdef(c.oid) AS definition FROM pg_constraint c JOIN pg_class cl ON "
           "c.conrelid = cl.oid JOIN pg_namespace n ON cl.relnamespace = n.oid WHERE n.nspname = $1 AND cl.relname = "
           "$2 AND c.contype = 'f'";
}

// The other direction: foreign keys of other tables that point at this one. `conrelid <>
// confrelid` leaves out self-references, which pg_table_foreign_keys_sql already returns; with
// them in both lists the script would add the same constraint twice.
std::string pg_referencing_foreign_keys_sql() {
    return "SELECT c.conname::text, own_ns.nspname::text AS own_schema, own.relname::text AS own_table, "
           "pg_get_constraintdef(c.oid) AS definition FROM pg_constraint c JOIN pg_class own ON c.conrelid = own.oid "
           "JOIN pg_namespace own_ns ON own.relnamespace = own_ns.oid JOIN pg_class ref ON c.confrelid = ref.oid JOIN "
           "pg_namespace ref_ns ON ref.relnamespace = ref_ns.oid WHERE c.contype = 'f' AND ref_ns.nspname = $1 AND "
           "ref.relname = $2 AND c.conrelid <> c.confrelid ORDER BY c.conname";
}

// From the table's ACL, leaving out the owner's own entries: the new table gives them to its owner
// by itself, and written out they would stand in the ACL as grants of their own.
std::string pg_table_grants_sql() {
    // A null relacl means default privileges, and aclexplode then yields no rows, so an untouched
    // table has no grants to replay. Grouping by is_grantable splits one grantee into two rows
    // when only some privileges carry the grant option, as WITH GRANT OPTION applies to a whole
    // GRANT statement. The privileges come as one comma-separated string, such as "INSERT,SELECT".
    return "SELECT CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE pg_get_userbyid(g.grantee)::text END AS grantee, "
           "string_agg(g.privilege_type, ',' ORDER BY g.privilege_type) AS privileges, g.is_grantable AS grantable "
           "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace CROSS JOIN LATERAL aclexplode(c.relacl) g "
           "WHERE n.nspname = $1 AND c.relname = $2 AND g.grantee <> c.relowner GROUP BY 1, g.is_grantable ORDER BY 1, "
           "g.is_grantable";
}

std::string pg_table_owner_sql() {
    return "SELECT pg_get_userbyid(c.relowner)::text FROM pg_class c JOIN pg_namespace n ON c.relnamespace = n.oid "
           "WHERE n.nspname = $1 AND c.relname = $2";
}

namespace {
// The table of $1.$2, for the queries below.
constexpr const char *kRebuildTableOid =
    "(SELECT c.oid FROM pg_class c JOIN pg_namespace n ON c.relnamespace = n.oid WHERE n.nspname = $1 AND c.relname = "
    "$2)";
} // namespace

// One row per live column in attnum order, the source for live_column_clause. Defaults and
// generation expressions both live in pg_attrdef, so they share one result column and attgenerated
// tells which it is. The collation is returned, already quoted, only where it differs from the
// type's own. Identity sequences are found by dependency type 'i', while pg_owned_sequences_sql
// looks for 'a'; a sequence therefore never lands in both lists. The text goes through
// fmt::format, so a literal brace added to it must be doubled.
std::string pg_rebuild_columns_sql() {
    return fmt::format(
        "SELECT a.attname::text, format_type(a.atttypid, a.atttypmod), CASE WHEN a.attcollation <> 0 AND "
        "a.attcollation <> t.typcollation THEN format('%I.%I', cn.nspname, co.collname) END, a.attnotnull, "
        "a.attidentity::text, a.attgenerated::text, pg_get_expr(ad.adbin, ad.adrelid), isq.nspname::text, "
        "isq.relname::text, CASE WHEN ps.seqrelid IS NOT NULL THEN format('START WITH %s INCREMENT BY %s MINVALUE %s "
        "MAXVALUE %s CACHE %s %s', ps.seqstart, ps.seqincrement, ps.seqmin, ps.seqmax, ps.seqcache, CASE WHEN "
        "ps.seqcycle THEN 'CYCLE' ELSE 'NO CYCLE' END) END "
        "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid LEFT JOIN pg_collation co ON co.oid = "
        "a.attcollation LEFT JOIN pg_namespace cn ON cn.oid = co.collnamespace LEFT JOIN pg_attrdef ad ON ad.adrelid "
        "= a.attrelid AND ad.adnum = a.attnum LEFT JOIN LATERAL (SELECT s.oid, sn.nspname, s.relname FROM pg_depend d "
        "JOIN pg_class s ON s.oid = d.objid JOIN pg_namespace sn ON sn.oid = s.relnamespace WHERE d.classid = "
        "'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass AND d.refobjid = a.attrelid AND d.refobjsubid = "
        "a.attnum AND d.deptype = 'i' AND s.relkind = 'S') isq ON a.attidentity <> '' LEFT JOIN pg_sequence ps ON "
        "ps.seqrelid = isq.oid WHERE a.attrelid = {} AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
        kRebuildTableOid);
}

// Settings that belong in CREATE TABLE itself. Each stored option is split at its first '=' and
// its value quoted, so fillfactor=70 becomes fillfactor='70'; options of the TOAST table get the
// "toast." prefix that CREATE TABLE expects. Tablespace and access method are null for the
// database default and for heap, which lets the script leave those clauses out.
std::string pg_rebuild_table_sql() {
    return fmt::format(
        "SELECT c.relpersistence = 'u', (SELECT string_agg(format('%s=%L', split_part(o, '=', 1), substr(o, "
        "strpos(o, '=') + 1)), ', ') FROM (SELECT unnest(c.reloptions) AS o UNION ALL SELECT 'toast.' || "
        "unnest(tc.reloptions)) opts), ts.spcname::text, CASE WHEN am.amname <> 'heap' THEN am.amname::text END, "
        "c.relforcerowsecurity FROM pg_class c LEFT JOIN pg_class tc ON tc.oid = c.reltoastrelid LEFT JOIN "
        "pg_tablespace ts ON ts.oid = c.reltablespace LEFT JOIN pg_am am ON am.oid = c.relam WHERE c.oid = {}",
        kRebuildTableOid);
}

// Each branch writes finished statements for the table as it will be named again; the sort key keeps
// the order of the kinds: column settings, clustering, replica identity, triggers and their state,
// row-level security and policies, extended statistics, comments, column grants.
std::string pg_rebuild_restore_sql() {
    // The statements use the table's final name and refer to indexes and constraints by name, so
    // they can only run after the rename and once those exist. Within a kind, n, m and s fix the
    // order: all triggers are created (m = 1) before any state is changed (m = 2), and row-level
    // security is switched on (n = 0) before the policies (n = 1). A policy without USING or WITH
    // CHECK relies on null || text being null, which %s prints as nothing. Constraint comments
    // also cover foreign keys of other tables, since dropping and re-adding those loses their
    // comments.
    return fmt::format(
        "WITH tbl AS (SELECT c.*, format('%I.%I', n.nspname, c.relname) AS q FROM pg_class c JOIN pg_namespace n ON "
        "n.oid = c.relnamespace WHERE c.oid = {0}), cols AS (SELECT a.* FROM pg_attribute a, tbl WHERE a.attrelid = "
        "tbl.oid AND a.attnum > 0 AND NOT a.attisdropped) "
        "SELECT stmt FROM ("
        "SELECT 1 AS k, a.attnum AS n, 1 AS m, '' AS s, format('ALTER TABLE %s ALTER COLUMN %I SET STATISTICS %s', "
        "tbl.q, a.attname, a.attstattarget) AS stmt FROM tbl, cols a WHERE a.attstattarget >= 0 "
        "UNION ALL SELECT 1, a.attnum, 2, '', format('ALTER TABLE %s ALTER COLUMN %I SET STORAGE %s', tbl.q, "
        "a.attname, CASE a.attstorage WHEN 'p' THEN 'PLAIN' WHEN 'e' THEN 'EXTERNAL' WHEN 'm' THEN 'MAIN' ELSE "
        "'EXTENDED' END) FROM tbl, cols a JOIN pg_type t ON t.oid = a.atttypid WHERE a.attstorage <> t.typstorage "
        "UNION ALL SELECT 1, a.attnum, 3, '', format('ALTER TABLE %s ALTER COLUMN %I SET COMPRESSION %s', tbl.q, "
        "a.attname, CASE a.attcompression WHEN 'l' THEN 'lz4' ELSE 'pglz' END) FROM tbl, cols a WHERE "
        "a.attcompression <> '' "
        "UNION ALL SELECT 1, a.attnum, 4, '', format('ALTER TABLE %s ALTER COLUMN %I SET (%s)', tbl.q, a.attname, "
        "(SELECT string_agg(format('%s=%L', split_part(o, '=', 1), substr(o, strpos(o, '=') + 1)), ', ') FROM "
        "unnest(a.attoptions) o)) FROM tbl, cols a WHERE a.attoptions IS NOT NULL "
        "UNION ALL SELECT 2, 0, 0, i.relname, format('ALTER TABLE %s CLUSTER ON %I', tbl.q, i.relname) FROM tbl JOIN "
        "pg_index x ON x.indrelid = tbl.oid JOIN pg_class i ON i.oid = x.indexrelid WHERE x.indisclustered "
        "UNION ALL SELECT 3, 0, 0, '', format('ALTER TABLE %s REPLICA IDENTITY %s', tbl.q, CASE tbl.relreplident "
        "WHEN 'n' THEN 'NOTHING' WHEN 'f' THEN 'FULL' ELSE (SELECT format('USING INDEX %I', i.relname) FROM pg_index "
        "x JOIN pg_class i ON i.oid = x.indexrelid WHERE x.indrelid = tbl.oid AND x.indisreplident) END) FROM tbl "
        "WHERE tbl.relreplident <> 'd' "
        "UNION ALL SELECT 4, 0, 1, tg.tgname, pg_get_triggerdef(tg.oid) FROM tbl JOIN pg_trigger tg ON tg.tgrelid = "
        "tbl.oid WHERE NOT tg.tgisinternal "
        "UNION ALL SELECT 4, 0, 2, tg.tgname, format('ALTER TABLE %s %s TRIGGER %I', tbl.q, CASE tg.tgenabled WHEN "
        "'D' THEN 'DISABLE' WHEN 'R' THEN 'ENABLE REPLICA' ELSE 'ENABLE ALWAYS' END, tg.tgname) FROM tbl JOIN "
        "pg_trigger tg ON tg.tgrelid = tbl.oid WHERE NOT tg.tgisinternal AND tg.tgenabled <> 'O' "
        "UNION ALL SELECT 5, 0, 0, '', format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', tbl.q) FROM tbl WHERE "
        "tbl.relrowsecurity "
        "UNION ALL SELECT 5, 0, 1, '', format('ALTER TABLE %s FORCE ROW LEVEL SECURITY', tbl.q) FROM tbl WHERE "
        "tbl.relforcerowsecurity "
        "UNION ALL SELECT 5, 1, 0, p.polname, format('CREATE POLICY %I ON %s AS %s FOR %s TO %s%s%s', p.polname, "
        "tbl.q, CASE WHEN p.polpermissive THEN 'PERMISSIVE' ELSE 'RESTRICTIVE' END, CASE p.polcmd WHEN 'r' THEN "
        "'SELECT' WHEN 'a' THEN 'INSERT' WHEN 'w' THEN 'UPDATE' WHEN 'd' THEN 'DELETE' ELSE 'ALL' END, (SELECT "
        "string_agg(CASE WHEN r.oid = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(r.oid)) END, ', ' ORDER BY "
        "r.ord) FROM unnest(p.polroles) WITH ORDINALITY AS r(oid, ord)), ' USING (' || pg_get_expr(p.polqual, "
        "p.polrelid) || ')', ' WITH CHECK (' || pg_get_expr(p.polwithcheck, p.polrelid) || ')') FROM tbl JOIN "
        "pg_policy p ON p.polrelid = tbl.oid "
        "UNION ALL SELECT 6, 0, 0, st.stxname, pg_get_statisticsobjdef(st.oid) FROM tbl JOIN pg_statistic_ext st ON "
        "st.stxrelid = tbl.oid "
        "UNION ALL SELECT 7, d.objsubid, 0, '', CASE WHEN d.objsubid = 0 THEN format('COMMENT ON TABLE %s IS %L', "
        "tbl.q, d.description) ELSE format('COMMENT ON COLUMN %s.%I IS %L', tbl.q, (SELECT a.attname FROM cols a WHERE "
        "a.attnum = d.objsubid), d.description) END FROM tbl JOIN pg_description d ON d.classoid = "
        "'pg_class'::regclass AND d.objoid = tbl.oid "
        "UNION ALL SELECT 8, 0, 0, co.conname, format('COMMENT ON CONSTRAINT %I ON %I.%I IS %L', co.conname, "
        "own_n.nspname, own.relname, d.description) FROM tbl JOIN pg_constraint co ON co.conrelid = tbl.oid OR "
        "co.confrelid = tbl.oid JOIN pg_class own ON own.oid = co.conrelid JOIN pg_namespace own_n ON own_n.oid = "
        "own.relnamespace JOIN pg_description d ON d.classoid = 'pg_constraint'::regclass AND d.objoid = co.oid "
        "UNION ALL SELECT 9, 0, 0, i.relname, format('COMMENT ON INDEX %I.%I IS %L', n.nspname, i.relname, "
        "d.description) FROM tbl JOIN pg_index x ON x.indrelid = tbl.oid JOIN pg_class i ON i.oid = x.indexrelid "
        "JOIN pg_namespace n ON n.oid = i.relnamespace JOIN pg_description d ON d.classoid = 'pg_class'::regclass AND "
        "d.objoid = i.oid AND d.objsubid = 0 "
        "UNION ALL SELECT 10, 0, 0, tg.tgname, format('COMMENT ON TRIGGER %I ON %s IS %L', tg.tgname, tbl.q, "
        "d.description) FROM tbl JOIN pg_trigger tg ON tg.tgrelid = tbl.oid JOIN pg_description d ON d.classoid = "
        "'pg_trigger'::regclass AND d.objoid = tg.oid "
        "UNION ALL SELECT 11, 0, 0, p.polname, format('COMMENT ON POLICY %I ON %s IS %L', p.polname, tbl.q, "
        "d.description) FROM tbl JOIN pg_policy p ON p.polrelid = tbl.oid JOIN pg_description d ON d.classoid = "
        "'pg_policy'::regclass AND d.objoid = p.oid "
        "UNION ALL SELECT 12, 0, 0, st.stxname, format('COMMENT ON STATISTICS %I.%I IS %L', n.nspname, st.stxname, "
        "d.description) FROM tbl JOIN pg_statistic_ext st ON st.stxrelid = tbl.oid JOIN pg_namespace n ON n.oid = "
        "st.stxnamespace JOIN pg_description d ON d.classoid = 'pg_statistic_ext'::regclass AND d.objoid = st.oid "
        "UNION ALL SELECT 13, a.attnum, CASE WHEN g.is_grantable THEN 1 ELSE 0 END, CASE WHEN g.grantee = 0 THEN "
        "'PUBLIC' ELSE pg_get_userbyid(g.grantee) END, format('GRANT %s (%I) ON %s TO %s%s', "
        "string_agg(g.privilege_type, "
        "', ' ORDER BY g.privilege_type), a.attname, tbl.q, CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE "
        "quote_ident(pg_get_userbyid(g.grantee)) END, CASE WHEN g.is_grantable THEN ' WITH GRANT OPTION' ELSE '' END) "
        "FROM tbl, cols a, aclexplode(a.attacl) g GROUP BY tbl.q, a.attnum, a.attname, g.grantee, g.is_grantable"
        ") r ORDER BY k, n, m, s, stmt",
        kRebuildTableOid);
}

// Lists the default owner privileges that the table's ACL no longer holds. A new table gives its
// owner the full default set, so an owner who had given up DELETE would get it back unless it is
// revoked again. With a null relacl nothing was ever taken away, and no row comes back.
std::string pg_owner_revoked_sql() {
    return fmt::format(
        "SELECT d.privilege_type FROM pg_class c, aclexplode(acldefault('r', c.relowner)) d WHERE c.oid = {} AND "
        "c.relacl IS NOT NULL AND NOT EXISTS (SELECT 1 FROM aclexplode(c.relacl) g WHERE g.grantee = c.relowner AND "
        "g.privilege_type = d.privilege_type) ORDER BY 1",
        kRebuildTableOid);
}

// Dependency type 'a' marks sequences tied to a column by serial or OWNED BY. The script unties
// them before the drop and ties them again at the end, so the sequence object and its current
// value survive.
std::string pg_owned_sequences_sql() {
    return "SELECT sn.nspname::text AS seq_schema, s.relname::text AS seq_name, a.attname::text AS column FROM "
           "pg_class s JOIN pg_namespace sn ON s.relnamespace = sn.oid JOIN pg_depend d ON d.objid = s.oid AND "
           "d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass AND d.deptype = 'a' JOIN pg_class "
           "t "
           "ON d.refobjid = "
           "t.oid JOIN pg_namespace tn ON t.relnamespace = tn.oid JOIN pg_attribute a ON a.attrelid = t.oid AND "
           "a.attnum = d.refobjsubid WHERE s.relkind = 'S' AND tn.nspname = $1 AND t.relname = $2 ORDER BY s.relname";
}

// Takes only the schema and returns the indexes of all its tables. write_pg_rebuild_script doesn't
// look at the table name of an index, so the rows have to be narrowed to the rebuilt table before
// they reach it.
std::string pg_schema_indexes_sql() {
    return "SELECT i.indexname::text AS index_name, i.schemaname::text AS schema, i.tablename::text AS table_name, "
           "i.indexdef AS definition FROM pg_indexes i WHERE i.schemaname = $1 ORDER BY i.indexname";
}

// Primary key, unique and check constraints only. Foreign keys have their own queries because they
// must be added after the keys they may refer to, and exclusion constraints make rebuild_reasons
// refuse the table.
std::string pg_table_constraints_sql() {
    return "SELECT c.conname::text AS name, n.nspname::text AS schema, cl.relname::text AS table, c.contype::text, "
           "pg_get_constraintdef(c.oid) AS definition FROM pg_constraint c JOIN pg_class cl ON c.conrelid = cl.oid "
           "JOIN pg_namespace n ON cl.relnamespace = n.oid WHERE n.nspname = $1 AND cl.relname = $2 AND c.contype IN "
           "('p', 'u', 'c') ORDER BY c.conname";
}

// Strict comparison on names and types alone: both lists are copied, trimmed and sorted, so
// position doesn't matter but duplicates count. (id, integer), (name, text) equals (name, text),
// (id, integer), while an additional column is refused, unlike in check_reorder_against_live.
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

// Returns the requested columns in the requested order, with the type of each existing column
// replaced by the catalogue's full type. Names the table doesn't have are accepted as additions
// and keep their requested type. Everything else that doesn't pair up one to one with a live
// column throws the same message.
std::vector<TableColumn> check_reorder_against_live(const std::vector<LiveColumn> &live,
                                                    const std::vector<TableColumn> &new_columns) {
    const char *refusal = "Reorder must preserve column names and types; undo attribute changes or stage a diff";
    if (new_columns.size() < live.size()) throw Error(refusal);
    std::vector<TableColumn> out = new_columns;
    std::vector<bool> used(live.size(), false);
    std::set<std::string> added;
    for (auto &c : out) {
        const std::string type(trim_unicode_whitespace(c.type));
        // A name the table does not have is a column the rebuild adds, written from the request.
        const bool is_live =
            std::any_of(live.begin(), live.end(), [&](const LiveColumn &l) { return l.name == c.name; });
        if (!is_live) {
            // Two additions with one name would otherwise pass, since they never reach the `used`
            // bookkeeping that catches repeated live columns.
            if (!added.insert(c.name).second) throw Error(refusal);
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < live.size() && !found; ++i) {
            const auto &l = live[i];
            // `used` lets each live column be matched once, so naming an existing column twice
            // leaves the second entry without a partner and is refused.
            if (used[i] || l.name != c.name) continue;
            // Either spelling is accepted, because the request may carry the short data_type: for
            // a live "character varying(50)", both that text and "character varying" match.
            if (type != trim_unicode_whitespace(l.full_type) && type != trim_unicode_whitespace(l.data_type)) continue;
            if (l.compare_attributes) {
                // A reorder moves columns and nothing else: a changed NOT NULL or default would be
                // written silently into the new table.
                auto trimmed = [](const std::optional<std::string> &d) {
                    return d ? std::optional<std::string>(trim_unicode_whitespace(*d)) : std::nullopt;
                };
                // Surrounding whitespace in a default is ignored, but no default and an empty one
                // count as different. Without compare_attributes only the name and type are
                // compared.
                if (c.nullable != l.nullable || trimmed(c.default_value) != trimmed(l.default_value))
                    throw Error(refusal);
            }
            used[i] = found = true;
            // Writes the modifiers back: a request that said "character varying" leaves here as
            // "character varying(50)", so the length limit isn't lost.
            c.type = l.full_type;
        }
        if (!found) throw Error(refusal);
    }
    // Every live column stays: one that is gone would be a drop, which a reorder never makes.
    if (std::find(used.begin(), used.end(), false) != used.end()) throw Error(refusal);
    return out;
}

namespace {

// Returns a pointer into in.columns, valid as long as the inputs are, or null when the catalogue
// has no such column; the caller then builds the clause from the request.
const RebuildColumn *live_column(const RebuildInputs &in, const std::string &name) {
    for (const auto &c : in.columns)
        if (c.name == name) return &c;
    return nullptr;
}

// The old identity sequence still exists while the new table is created, and both live in the same
// schema, so the new one needs a temporary name: t_id_seq becomes _korvanta_rb_t_id_seq until the
// old table is dropped.
std::string identity_scratch_name(const RebuildColumn &c) {
    return "_korvanta_rb_" + c.identity_seq_name;
}

// The column as the catalogue defines it: type, collation, identity or generation, NOT NULL, default.
std::string live_column_clause(const RebuildColumn &c) {
    validate_identifier(c.name);
    std::string s = quote_ident(c.name) + " " + validate_column_type(c.type);
    // Appended as it stands, because the columns query already returns the collation
    // schema-qualified and quoted; quoting it again would turn it into a single wrong name.
    if (!c.collation.empty()) s += " COLLATE " + c.collation;
    // Generation, identity and default exclude each other in PostgreSQL, and `expression` serves
    // both the first and the last. That is why DEFAULT is written below only when the column is
    // neither generated nor identity.
    if (!c.generated.empty()) {
        s += fmt::format(" GENERATED ALWAYS AS ({}) STORED", c.expression.value_or(""));
    } else if (!c.identity.empty()) {
        validate_identifier(c.identity_seq_schema);
        validate_identifier(c.identity_seq_name);
        s +=
            fmt::format(" GENERATED {} AS IDENTITY (SEQUENCE NAME {} {})", c.identity == "a" ? "ALWAYS" : "BY DEFAULT",
                        validated_quote_qualified(c.identity_seq_schema, identity_scratch_name(c)), c.identity_options);
    }
    if (c.not_null) s += " NOT NULL";
    if (c.generated.empty() && c.identity.empty() && c.expression) s += " DEFAULT " + *c.expression;
    return s;
}

} // namespace

// Returns the whole script as text, each statement ending in a semicolon and newline. The order of
// the blocks is what makes it work, so a new step has to go where the names it uses exist. The
// text contains no BEGIN or COMMIT: whether a failure halfway undoes the earlier statements
// depends on how it is run. Throws when an identifier or column type fails validation.
std::string write_pg_rebuild_script(const RebuildInputs &in, const std::vector<TableColumn> &new_columns) {
    validate_identifier(in.schema);
    validate_identifier(in.table);
    for (const auto &c : new_columns) {
        validate_identifier(c.name);
        validate_column_type(c.type);
    }
    // `q` names the old table up to DROP TABLE and the new one after the rename, while `sq` is
    // valid only between CREATE and the rename. Statements moved across that point must switch
    // between the two.
    const std::string q = validated_quote_qualified(in.schema, in.table);
    const std::string scratch = fmt::format("_korvanta_rb_{}", in.table);
    const std::string sq = validated_quote_qualified(in.schema, scratch);

    std::string out;
    // Adds the terminator itself, so index definitions, restore statements and the rest must come
    // without a trailing semicolon.
    auto emit = [&](const std::string &stmt) {
        out += stmt;
        out += ";\n";
    };
    // DROP TABLE would take sequences owned by its columns along, and defaults in the new table
    // may still call nextval on them. Detaching them first keeps them alive.
    for (const auto &s : in.owned_sequences) {
        validate_identifier(s.seq_schema);
        validate_identifier(s.seq_name);
        emit(fmt::format("ALTER SEQUENCE \"{}\".\"{}\" OWNED BY NONE", s.seq_schema, s.seq_name));
    }
    // PostgreSQL refuses a plain DROP TABLE while another table's foreign key refers to it. These
    // constraints are removed here and added again from their saved definitions once the new table
    // has its keys.
    for (const auto &fk : in.referencing_foreign_keys) {
        validate_identifier(fk.own_schema);
        validate_identifier(fk.own_table);
        validate_identifier(fk.conname);
        emit(fmt::format("ALTER TABLE \"{}\".\"{}\" DROP CONSTRAINT \"{}\"", fk.own_schema, fk.own_table, fk.conname));
    }
    std::vector<std::string> clauses;
    std::vector<std::string> copied;
    std::vector<const RebuildColumn *> identities;
    for (const auto &c : new_columns) {
        const RebuildColumn *live = live_column(in, c.name);
        // An existing column is written from the catalogue and not from the request, which keeps
        // details such as collation, identity options and generation that TableColumn may not
        // carry. The request decides only the position, and the full definition of columns the
        // catalogue lacks.
        clauses.push_back(live ? live_column_clause(*live) : pg_column_definition(c));
        // Generated columns are computed again by the new table; an added one starts from its default.
        const bool added = std::find(in.added.begin(), in.added.end(), c.name) != in.added.end();
        // `copied` serves as both the target and the select list of the INSERT. A generated column
        // can't be given a value, and an added one has no counterpart in the old table to select
        // from.
        if (!added && (!live || live->generated.empty())) copied.push_back(c.name);
        if (live && !live->identity.empty()) identities.push_back(live);
    }
    std::string create =
        fmt::format("CREATE {}TABLE {} (\n  {}\n)", in.unlogged ? "UNLOGGED " : "", sq, join(clauses, ",\n  "));
    if (!in.access_method.empty()) create += " USING " + quote_ident(in.access_method);
    if (!in.table_options.empty()) create += " WITH (" + in.table_options + ")";
    if (!in.tablespace.empty()) create += " TABLESPACE " + quote_ident(in.tablespace);
    emit(create);
    // Forced row-level security would hide rows from the owner's copy; the table goes anyway.
    if (in.force_rls) emit(fmt::format("ALTER TABLE {} NO FORCE ROW LEVEL SECURITY", q));
    const std::string list = join(quote_idents(copied), ", ");
    // Identity columns are copied with their existing values, which PostgreSQL rejects for
    // GENERATED ALWAYS unless OVERRIDING SYSTEM VALUE is given. Naming the columns on both sides
    // makes the copy independent of their order.
    emit(fmt::format("INSERT INTO {} ({}){} SELECT {} FROM {}", sq, list,
                     identities.empty() ? "" : " OVERRIDING SYSTEM VALUE", list, q));
    // Identity sequences go with their table: the new ones continue where the old ones stood.
    for (const auto *c : identities)
        emit(fmt::format(
            "SELECT setval({}, last_value, is_called) FROM {}",
            sql::quote_literal(validated_quote_qualified(c->identity_seq_schema, identity_scratch_name(*c))),
            validated_quote_qualified(c->identity_seq_schema, c->identity_seq_name)));
    // Without CASCADE, so the drop fails if something not handled above still depends on the
    // table, instead of removing it silently. It also frees the names of the table, its indexes
    // and its identity sequences for the steps that follow.
    emit("DROP TABLE " + q);
    // RENAME TO takes a bare name, as the table stays in its schema.
    emit(fmt::format("ALTER TABLE {} RENAME TO \"{}\"", sq, in.table));
    for (const auto *c : identities)
        emit(fmt::format("ALTER SEQUENCE {} RENAME TO {}",
                         validated_quote_qualified(c->identity_seq_schema, identity_scratch_name(*c)),
                         quote_ident(c->identity_seq_name)));
    // Added only now because a primary key or unique constraint creates an index of the same name,
    // and index names are unique within a schema: before the drop, the old table's index would
    // still hold it.
    for (const auto &c : in.constraints) {
        validate_identifier(c.name);
        emit(fmt::format("ALTER TABLE {} ADD CONSTRAINT \"{}\" {}", q, c.name, c.definition));
    }
    // A primary key or unique constraint has just built its own index, so creating it again would
    // fail on the duplicate name. With a constraint t_pkey defined as "PRIMARY KEY (id)", the
    // index t_pkey is skipped; an index sharing its name with a check constraint is still created.
    for (const auto &ix : in.indexes) {
        bool made_by_constraint = std::any_of(in.constraints.begin(), in.constraints.end(), [&](const auto &c) {
            return c.name == ix.index_name &&
                   (c.definition.rfind("PRIMARY KEY", 0) == 0 || c.definition.rfind("UNIQUE", 0) == 0);
        });
        if (!made_by_constraint) emit(ix.definition);
    }
    // After the table's own keys, because a self-referencing foreign key needs the primary key or
    // unique constraint it points at to exist already.
    for (const auto &fk : in.table_foreign_keys) {
        validate_identifier(fk.conname);
        emit(fmt::format("ALTER TABLE {} ADD CONSTRAINT \"{}\" {}", q, fk.conname, fk.definition));
    }
    // These also point at keys of the rebuilt table. Their names were validated when the
    // constraints were dropped at the top of the script.
    for (const auto &fk : in.referencing_foreign_keys)
        emit(fmt::format("ALTER TABLE \"{}\".\"{}\" ADD CONSTRAINT \"{}\" {}", fk.own_schema, fk.own_table, fk.conname,
                         fk.definition));
    // Emitted unchanged and in the given order. By now the table has its final name, and the
    // indexes and constraints these statements may refer to are in place.
    for (const auto &stmt : in.restore)
        emit(stmt);
    for (const auto &g : in.grants) {
        validate_identifier(g.grantee);
        // information_schema names the everyone-grantee PUBLIC; no role can take that name.
        const std::string grantee = g.grantee == "PUBLIC" ? "PUBLIC" : quote_ident(g.grantee);
        emit(fmt::format("GRANT {} ON {} TO {}{}", join(g.privileges, ", "), q, grantee,
                         g.grantable ? " WITH GRANT OPTION" : ""));
    }
    // An empty owner leaves the table with whichever role runs the script, and the revokes are
    // then skipped too.
    if (!in.owner.empty()) {
        // Before the sequences: OWNED BY needs the table and the sequence to share their owner.
        validate_identifier(in.owner);
        emit(fmt::format("ALTER TABLE {} OWNER TO {}", q, quote_ident(in.owner)));
        // Follows the change of owner so that it trims the privileges of the role that now owns
        // the table.
        if (!in.owner_revoked.empty())
            emit(fmt::format("REVOKE {} ON {} FROM {}", join(in.owner_revoked, ", "), q, quote_ident(in.owner)));
    }
    // Last, so that the table has its final name and owner. Schema and sequence name were
    // validated in the first loop; the column is used only here and is checked here.
    for (const auto &s : in.owned_sequences) {
        validate_identifier(s.column);
        emit(fmt::format("ALTER SEQUENCE \"{}\".\"{}\" OWNED BY {}.\"{}\"", s.seq_schema, s.seq_name, q, s.column));
    }
    return out;
}

} // namespace korvanta::objects
