/*
 * Covers three steps of rebuilding a PostgreSQL table to change its column order: the reasons that
 * rule a rebuild out, the comparison of requested with existing columns, and the SQL script
 * itself. The calls take plain structs and strings, so the script is compared as text and never
 * run. A refusal becomes a string starting with "error: ", which lets one EXPECT_EQ serve results
 * and failures alike. The statement order in the expected scripts matters, because PostgreSQL
 * would refuse some statements, or drop objects for good, in another order.
 */
#include "objects/ddl/pg_rebuild.hpp"
#include "support/error_text.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace korvanta;
using namespace korvanta::objects;

namespace {

// The six members are filled by position, so a change in their declaration order must be followed
// here. The last two stay false and empty, as the tests pass keys in through
// RebuildInputs::constraints. With nullable true the script writes no NOT NULL.
TableColumn col(std::string name, std::string type, bool nullable = true, std::optional<std::string> def = {}) {
    return TableColumn{std::move(name), std::move(type), nullable, std::move(def), false, std::nullopt};
}

const auto attempt = test::result_or_error;

} // namespace

TEST(PgRebuild, ReasonsOfWhatIsNotARebuildableTable) {
    struct Case {
        const char *name;
        RebuildFlags flags;
        std::vector<std::string> want;
    };
    RebuildFlags missing;
    missing.exists = false;
    RebuildFlags view;
    view.relkind = "v";
    RebuildFlags matview;
    matview.relkind = "m";
    RebuildFlags foreign;
    foreign.relkind = "f";
    RebuildFlags excl;
    excl.has_triggers = true; // carried by the script: no reason of its own
    excl.has_exclusion = true;
    // Both views end up in one reason, joined with a comma and a space, and it comes after the one
    // for exclusion constraints.
    excl.dependent_views = {"public.v1", "other.v2"};
    const Case kCases[] = {
        {"missing", missing, {"table does not exist"}},
        {"view", view, {"relation is a view"}},
        {"materialized view", matview, {"relation is a materialized view"}},
        {"foreign table", foreign, {"relation is not a table"}},
        {"exclusion and views after the flags",
         excl,
         {"table has exclusion constraints", "views depend on the table: public.v1, other.v2"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rebuild_reasons(c.flags), c.want);
    }
}

TEST(PgRebuild, ReorderAgainstLiveColumnsTakesTheFullTypes) {
    // An entry holds a name, a short type and the full type. A request may give either type and
    // gets the full one back: "numeric" alone would lose the (10,2), "ARRAY" names no element
    // type, and "feeling" lacks its schema.
    const std::vector<LiveColumn> live = {{"code", "character", "character(3)"},
                                          {"price", "numeric", "numeric(10,2)"},
                                          {"tags", "ARRAY", "text[]"},
                                          {"mood", "feeling", "other.feeling"}};
    auto check = [&](std::vector<TableColumn> cols) {
        return attempt([&] {
            std::string out;
            for (const auto &c : check_reorder_against_live(live, cols))
                out += (out.empty() ? "" : ",") + c.name + ":" + c.type;
            return out;
        });
    };
    const std::string refused =
        "error: Reorder must preserve column names and types; undo attribute changes or stage a diff";
    struct Case {
        const char *name;
        std::vector<TableColumn> cols;
        std::string want;
    };
    // Blanks around a type do not count: " numeric " resolves to numeric(10,2), while "integer"
    // matches neither form of price and is refused. A name the live table lacks keeps its type as
    // given, provided the live columns are still there. Counting columns would not be enough: with
    // price twice and code absent the number is right, yet the request is refused.
    const Case kCases[] = {
        {"bare names",
         {col("tags", "ARRAY"), col("mood", "feeling"), col("price", " numeric "), col("code", "character")},
         "tags:text[],mood:other.feeling,price:numeric(10,2),code:character(3)"},
        {"full types",
         {col("price", "numeric(10,2)"), col("code", "character(3)"), col("mood", "other.feeling"),
          col("tags", "text[]")},
         "price:numeric(10,2),code:character(3),mood:other.feeling,tags:text[]"},
        {"another type",
         {col("price", "integer"), col("code", "character"), col("mood", "feeling"), col("tags", "ARRAY")},
         refused},
        {"a column missing", {col("price", "numeric"), col("code", "character"), col("mood", "feeling")}, refused},
        {"a name twice",
         {col("price", "numeric"), col("price", "numeric"), col("mood", "feeling"), col("tags", "ARRAY")},
         refused},
        {"a new column first, the live ones after",
         {col("note", "text"), col("price", "numeric"), col("code", "character"), col("mood", "feeling"),
          col("tags", "ARRAY")},
         "note:text,price:numeric(10,2),code:character(3),mood:other.feeling,tags:text[]"},
        {"a new column in place of a live one",
         {col("note", "text"), col("price", "numeric"), col("code", "character"), col("mood", "feeling")},
         refused},
        {"a new name twice",
         {col("note", "text"), col("note", "text"), col("price", "numeric"), col("code", "character"),
          col("mood", "feeling"), col("tags", "ARRAY")},
         refused},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.cols), c.want);
    }
}

TEST(PgRebuild, Reasons) {
    EXPECT_TRUE(rebuild_reasons({}).empty());
    // Triggers, policies, generated and identity columns go with the script.
    RebuildFlags carried;
    carried.has_triggers = true;
    carried.has_policies = true;
    carried.has_generated = true;
    EXPECT_TRUE(rebuild_reasons(carried).empty());
    // The five positional values follow the declaration order of RebuildFlags, and just two of
    // them give a reason, inheritance and partitioning. The four flags set by name account for the
    // rest.
    RebuildFlags all{true, true, true, true, true};
    all.has_rules = all.in_publication = all.is_typed = all.row_type_used = true;
    EXPECT_EQ(rebuild_reasons(all),
              (std::vector<std::string>{"table participates in inheritance", "table is partitioned", "table has rules",
                                        "table is published", "table is a typed table",
                                        "other objects use the table's row type"}));
}

TEST(PgRebuild, ReorderCheck) {
    const std::vector<std::pair<std::string, std::string>> current = {{"id", "integer"}, {"name", "text"}};
    struct Case {
        const char *name;
        std::vector<TableColumn> cols;
        bool ok;
    };
    // Order is free but the set of columns is not: " text " and "integer\t" still match, whereas
    // varchar for text, key for id, or a missing name is refused.
    const Case cases[] = {
        {"pure reorder with blanks", {col("name", " text "), col("id", "integer\t")}, true},
        {"rename", {col("name", "text"), col("key", "integer")}, false},
        {"type change", {col("name", "varchar"), col("id", "integer")}, false},
        {"column removed", {col("id", "integer")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = attempt([&] {
            check_reorder_preserves_columns(current, c.cols);
            return std::string("ok");
        });
        EXPECT_EQ(got, c.ok ? "ok"
                            : "error: Reorder must preserve column names and types; undo attribute changes or stage "
                              "a diff");
    }
}

TEST(PgRebuild, ScriptWithKeyIndexAndGrant) {
    RebuildInputs in;
    in.schema = "public";
    in.table = "orders";
    in.constraints = {{"orders_pkey", "PRIMARY KEY (id)"}, {"orders_total_check", "CHECK ((total >= 0))"}};
    // This index shares its name with the primary key, and ADD CONSTRAINT already creates it. The
    // expected script leaves it out, since a second CREATE would fail on the taken name.
    in.indexes = {{"orders_pkey", "CREATE UNIQUE INDEX orders_pkey ON public.orders USING btree (id)"},
                  {"orders_total_idx", "CREATE INDEX orders_total_idx ON public.orders USING btree (total)"}};
    in.grants = {{"app", {"INSERT", "SELECT"}, true}};
    const std::vector<TableColumn> cols = {col("total", "numeric"), col("id", "integer", false)};
    // The new table is filled before the old one is dropped, and the rename has to wait for the
    // drop because the name is taken until then. Constraints, indexes and grants follow the
    // rename, since their text refers to orders. INSERT and SELECT both spell out the columns in
    // the new order, so values cannot land in the wrong one.
    EXPECT_EQ(write_pg_rebuild_script(in, cols),
              "CREATE TABLE \"public\".\"_korvanta_rb_orders\" (\n  \"total\" numeric,\n  \"id\" integer NOT NULL\n);\n"
              "INSERT INTO \"public\".\"_korvanta_rb_orders\" (\"total\", \"id\") SELECT \"total\", \"id\" FROM "
              "\"public\".\"orders\";\n"
              "DROP TABLE \"public\".\"orders\";\n"
              "ALTER TABLE \"public\".\"_korvanta_rb_orders\" RENAME TO \"orders\";\n"
              "ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"orders_pkey\" PRIMARY KEY (id);\n"
              "ALTER TABLE \"public\".\"orders\" ADD CONSTRAINT \"orders_total_check\" CHECK ((total >= 0));\n"
              "CREATE INDEX orders_total_idx ON public.orders USING btree (total);\n"
              "GRANT INSERT, SELECT ON \"public\".\"orders\" TO \"app\" WITH GRANT OPTION;\n");
}

// A column the table does not have yet is written from the request and never read from the old table.
TEST(PgRebuild, ScriptAddsANewColumnWithoutCopyingIt) {
    RebuildInputs in;
    in.schema = "public";
    in.table = "t";
    // With note absent from the INSERT list, existing rows get the column's default for it, which
    // is NULL here.
    in.added = {"note"};
    const std::vector<TableColumn> cols = {col("note", "text"), col("id", "integer", false)};
    EXPECT_EQ(write_pg_rebuild_script(in, cols),
              "CREATE TABLE \"public\".\"_korvanta_rb_t\" (\n  \"note\" text,\n  \"id\" integer NOT NULL\n);\n"
              "INSERT INTO \"public\".\"_korvanta_rb_t\" (\"id\") SELECT \"id\" FROM \"public\".\"t\";\n"
              "DROP TABLE \"public\".\"t\";\n"
              "ALTER TABLE \"public\".\"_korvanta_rb_t\" RENAME TO \"t\";\n");
}

TEST(PgRebuild, ScriptWithSequencesAndForeignKeys) {
    RebuildInputs in;
    in.schema = "s";
    in.table = "t";
    // DROP TABLE takes an owned sequence with it, so the script first sets OWNED BY NONE and ties
    // the sequence to the new id column at the end.
    in.owned_sequences = {{"s", "t_id_seq", "id"}};
    in.table_foreign_keys = {{"t_c_fkey", "FOREIGN KEY (c) REFERENCES s.c(id)"}};
    // A plain DROP TABLE fails while another table's foreign key refers to the table, hence s.u
    // loses its constraint up front and gets it back after the rename. The table's own foreign key
    // simply goes with the old table.
    in.referencing_foreign_keys = {{"u_t_fkey", "s", "u", "FOREIGN KEY (t_id) REFERENCES s.t(id)"}};
    const std::vector<TableColumn> cols = {col("c", "int"),
                                           col("id", "integer", false, "nextval('s.t_id_seq'::regclass)")};
    EXPECT_EQ(write_pg_rebuild_script(in, cols),
              "ALTER SEQUENCE \"s\".\"t_id_seq\" OWNED BY NONE;\n"
              "ALTER TABLE \"s\".\"u\" DROP CONSTRAINT \"u_t_fkey\";\n"
              "CREATE TABLE \"s\".\"_korvanta_rb_t\" (\n  \"c\" int,\n  \"id\" integer NOT NULL DEFAULT "
              "nextval('s.t_id_seq'::regclass)\n);\n"
              "INSERT INTO \"s\".\"_korvanta_rb_t\" (\"c\", \"id\") SELECT \"c\", \"id\" FROM \"s\".\"t\";\n"
              "DROP TABLE \"s\".\"t\";\n"
              "ALTER TABLE \"s\".\"_korvanta_rb_t\" RENAME TO \"t\";\n"
              "ALTER TABLE \"s\".\"t\" ADD CONSTRAINT \"t_c_fkey\" FOREIGN KEY (c) REFERENCES s.c(id);\n"
              "ALTER TABLE \"s\".\"u\" ADD CONSTRAINT \"u_t_fkey\" FOREIGN KEY (t_id) REFERENCES s.t(id);\n"
              "ALTER SEQUENCE \"s\".\"t_id_seq\" OWNED BY \"s\".\"t\".\"id\";\n");
}

// The new table goes back to its owner before the sequences return to it (OWNED BY needs one owner).
TEST(PgRebuild, OwnerIsRestoredBeforeTheSequences) {
    RebuildInputs in;
    in.schema = "s";
    in.table = "t";
    in.owner = "app owner";
    in.owned_sequences = {{"s", "t_id_seq", "id"}};
    // Two grants to the same role stay two statements, because the grant option covers SELECT but
    // not INSERT.
    in.grants = {{"app", {"SELECT"}, true}, {"app", {"INSERT"}, false}};
    // The four statements are searched for as one contiguous run, so another statement slipped in
    // between them would fail the test too.
    std::string script = write_pg_rebuild_script(in, {col("id", "integer")});
    EXPECT_NE(script.find("GRANT SELECT ON \"s\".\"t\" TO \"app\" WITH GRANT OPTION;\n"
                          "GRANT INSERT ON \"s\".\"t\" TO \"app\";\n"
                          "ALTER TABLE \"s\".\"t\" OWNER TO \"app owner\";\n"
                          "ALTER SEQUENCE \"s\".\"t_id_seq\" OWNED BY \"s\".\"t\".\"id\";\n"),
              std::string::npos)
        << script;
    in.owner = "we\"ird";
    EXPECT_EQ(attempt([&] { return write_pg_rebuild_script(in, {col("id", "integer")}); }),
              "error: Name contains forbidden character(s): \"");
}

TEST(PgRebuild, CatalogueNamesAreChecked) {
    const std::string dq = "error: Name contains forbidden character(s): \"";
    const std::vector<TableColumn> cols = {col("id", "int")};
    // Starts from inputs that give a valid script and lets edit change one field, so an error can
    // be traced to that field. A new RebuildInputs per call keeps the cases independent.
    auto with = [&](const std::function<void(RebuildInputs &)> &edit) {
        RebuildInputs in;
        in.schema = "public";
        in.table = "t";
        edit(in);
        return attempt([&] { return write_pg_rebuild_script(in, cols); });
    };
    EXPECT_EQ(with([](RebuildInputs &in) { in.constraints = {{"a\"b", "CHECK (true)"}}; }), dq);
    EXPECT_EQ(with([](RebuildInputs &in) { in.grants = {{"we\"ird", {"SELECT"}, false}}; }), dq);
    EXPECT_EQ(with([](RebuildInputs &in) { in.owned_sequences = {{"public", "s\"q", "id"}}; }), dq);
    EXPECT_EQ(with([](RebuildInputs &in) { in.table = ""; }), "error: Name must not be empty");
    // The names are fine in this case. What is refused is the trailing semicolon of the type,
    // which goes into CREATE TABLE without quotes.
    EXPECT_EQ(attempt([&] {
                  RebuildInputs in{"public", "t", {}, {}, {}, {}, {}, {}};
                  return write_pg_rebuild_script(in, {col("id", "int;")});
              }),
              "error: Column type must not end with ';'");
}
