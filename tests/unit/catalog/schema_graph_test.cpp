// The pure pieces of the schema graph: schema check, cardinality labels and the PostgreSQL fold.
#include "catalog/schema_graph.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::catalog;

namespace {

std::string error_of(std::string_view schema) {
    try {
        validate_graph_schema(schema);
    } catch (const Error &e) {
        return e.what();
    }
    return "";
}

// One row of the graph query: table, schema, type, column, data type, nullable, attnum, pk, fk,
// ref schema, ref table, ref column, unique, and whether the foreign key is one column that alone is
// a key (here: a fk column that is pk or unique, unless `single_key` says otherwise).
Json row(const char *table, const char *col, bool nullable, bool pk, bool fk = false, const char *ref_table = nullptr,
         const char *ref_col = nullptr, bool unique = false, const char *type = "BASE TABLE",
         std::optional<bool> single_key = std::nullopt) {
    Json r = Json::array({table, "public", type, col, "integer", nullable, 1, pk, fk});
    r.push_back(ref_table ? Json("public") : Json());
    r.push_back(ref_table ? Json(ref_table) : Json());
    r.push_back(ref_col ? Json(ref_col) : Json());
    r.push_back(unique);
    r.push_back(single_key.value_or(fk && (pk || unique)));
    return r;
}

} // namespace

TEST(SchemaGraph, ValidateSchema) {
    struct Case {
        const char *name;
        std::string schema;
        std::string error;
    };
    const Case kCases[] = {
        {"plain", "public", ""},
        {"spaces, dots, capitals and non-ASCII pass untrimmed", " My.Schéma ", ""},
        {"empty", "", "Schema name cannot be empty"},
        {"semicolon", "a;b", "Invalid schema name: a;b"},
        {"two hyphens", "a--b", "Invalid schema name: a--b"},
        {"one hyphen passes", "a-b", ""},
        {"block comment", "a/*", "Invalid schema name: a/*"},
        {"quote", "o'neil", "Invalid schema name: o'neil"},
        {"double quote", "x\"y", "Invalid schema name: x\"y"},
        {"backslash", "x\\y", "Invalid schema name: x\\y"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.schema), c.error);
    }
}

TEST(SchemaGraph, CardinalityLabel) {
    struct Case {
        bool a, b, nullable, m2m;
        const char *label;
    };
    const Case kCases[] = {
        {false, false, false, true, "N:M"},     {true, true, true, true, "N:M"},
        {true, false, false, false, "1:1"},     {false, true, false, false, "1:1"},
        {true, true, true, false, "0..1:0..1"}, {false, false, false, false, "1:N"},
        {false, false, true, false, "0..N"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.a << c.b << c.nullable << c.m2m);
        EXPECT_EQ(cardinality_label(c.a, c.b, c.nullable, c.m2m), c.label);
    }
}

TEST(SchemaGraph, FoldLinkTablesOrderAndCardinalities) {
    std::vector<Json> rows = {
        // apple: id pk; owner_id unique nullable fk; vet_id nullable fk; farm_id not null fk.
        row("apple", "id", false, true),
        row("apple", "owner_id", true, false, true, "owner", "id", true),
        row("apple", "vet_id", true, false, true, "vet", "id"),
        row("apple", "farm_id", false, false, true, "farm", "id"),
        // Zebra: a link table (pk columns all fks).
        row("Zebra", "a", false, true, true, "apple", "id"),
        row("Zebra", "b", false, true, true, "owner", "id"),
        // Apple: one-to-one extension (fk that is the whole pk), but a view-typed entry.
        row("Apple", "id", false, true, true, "apple", "id", false, "VIEW"),
        // no pk: never a link table.
        row("nopk", "x", false, false, true, "apple", "id"),
    };
    SchemaGraph g = fold_pg_schema_graph(rows);

    std::vector<std::string> names;
    for (const auto &t : g.tables)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Apple", "Zebra", "apple", "nopk"}));
    EXPECT_EQ(g.tables[0].table_type, "VIEW");
    ASSERT_EQ(g.tables[2].columns.size(), 4u);
    EXPECT_EQ(g.tables[2].columns[1].name, "owner_id");
    EXPECT_TRUE(g.tables[2].columns[0].is_unique); // a pk column is unique
    EXPECT_EQ(g.tables[2].columns[0].fk_ref, std::nullopt);

    struct Want {
        const char *table, *column, *cardinality;
    };
    const Want kWant[] = {
        {"apple", "owner_id", "0..1:0..1"},
        {"apple", "vet_id", "0..N"},
        {"apple", "farm_id", "1:N"},
        {"Zebra", "a", "N:M"},
        {"Zebra", "b", "N:M"},
        {"Apple", "id", "1:1"},
        {"nopk", "x", "1:N"},
    };
    ASSERT_EQ(g.relationships.size(), std::size(kWant));
    for (std::size_t i = 0; i < std::size(kWant); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g.relationships[i].source_table, kWant[i].table);
        EXPECT_EQ(g.relationships[i].source_column, kWant[i].column);
        EXPECT_EQ(g.relationships[i].cardinality, kWant[i].cardinality);
        EXPECT_EQ(g.relationships[i].target_schema, "public");
    }
}

TEST(SchemaGraph, FoldOneToOneOnlyForAOneColumnKey) {
    // Members of a wider key are unique as columns, but their foreign keys are not one-to-one.
    std::vector<Json> rows = {
        row("t", "id", false, true),
        row("t", "a", false, false, true, "p", "x", true, "BASE TABLE", false),
        row("t", "b", true, false, true, "p", "y", true, "BASE TABLE", false),
        row("t", "c", true, false, true, "p", "x", true, "BASE TABLE", true),
    };
    SchemaGraph g = fold_pg_schema_graph(rows);
    ASSERT_EQ(g.relationships.size(), 3u);
    EXPECT_EQ(g.relationships[0].cardinality, "1:N");
    EXPECT_EQ(g.relationships[1].cardinality, "0..N");
    EXPECT_EQ(g.relationships[2].cardinality, "0..1:0..1");
    EXPECT_TRUE(g.tables[0].columns[1].is_unique); // the column flag itself is unchanged
}

TEST(SchemaGraph, FoldReadsOddCellsAsEmptyAndFalse) {
    // A fk flag without a complete reference gives no relationship and no fk_ref.
    Json odd =
        Json::array({"t", "public", "BASE TABLE", "c", nullptr, "yes", 1, 1, true, "public", nullptr, "id", nullptr});
    SchemaGraph g = fold_pg_schema_graph({odd, Json::array()});
    ASSERT_EQ(g.tables.size(), 2u); // a short row still makes an entry, under empty names
    const GraphTable &t = g.tables[1];
    EXPECT_EQ(t.name, "t");
    ASSERT_EQ(t.columns.size(), 1u);
    EXPECT_EQ(t.columns[0].data_type, "");
    EXPECT_FALSE(t.columns[0].is_nullable);
    EXPECT_FALSE(t.columns[0].is_pk);
    EXPECT_FALSE(t.columns[0].is_fk);
    EXPECT_EQ(t.columns[0].fk_ref, std::nullopt);
    EXPECT_TRUE(g.relationships.empty());
}

TEST(SchemaGraph, WireForm) {
    SchemaGraph g;
    g.tables.push_back(GraphTable{
        "t",
        "s",
        "BASE TABLE",
        {GraphColumn{"c", "integer", false, true, false, true, std::array<std::string, 3>{"s", "u", "id"}}}});
    g.relationships.push_back(GraphRelationship{"s", "t", "c", "s", "u", "id", "0..N"});
    EXPECT_EQ(
        dump_json(Json(g)),
        R"({"tables":[{"name":"t","schema":"s","table_type":"BASE TABLE","columns":[{"name":"c","data_type":"integer","is_pk":false,"is_fk":true,"is_unique":false,"is_nullable":true,"fk_ref":["s","u","id"]}]}],)"
        R"("relationships":[{"source_schema":"s","source_table":"t","source_column":"c","target_schema":"s","target_table":"u","target_column":"id","cardinality":"0..N"}]})");
}
