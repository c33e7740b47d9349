// The diff over plain snapshots: every item with its rows and exact statements, by dialect.
#include "schemadiff/diff.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

using namespace korvanta;
using namespace korvanta::schemadiff;

namespace {

// One expected item in plain values. Each row is a field name, the target's value and the source's
// value, in that order: a source of bigint against a target of integer reads type, integer,
// bigint. sql holds the statements that bring the target to the source's state and is empty where
// the difference is only reported. The tables below fill the members by position, so their order
// must not change.
struct Want {
    std::string object_type, name, kind;
    std::vector<std::array<std::string, 3>> rows;
    std::vector<std::string> sql;
    bool destructive;
};

// The wanted items are built with make_diff_item and compared as JSON with the diff's result, so
// the order of items, rows and statements counts. Starting from an array makes an empty want an
// empty list, the result of a diff that finds nothing.
Json as_json(const std::vector<Want> &want) {
    Json out = Json::array();
    for (const auto &w : want) {
        std::vector<DiffDetail> rows;
        for (const auto &r : w.rows)
            rows.push_back(make_diff_detail(r[0], r[1], r[2]));
        out.push_back(Json(make_diff_item(w.object_type, w.name, w.kind, rows, w.sql, w.destructive)));
    }
    return out;
}

// A column is nullable and has no default unless a test says otherwise. No default is
// std::nullopt, which is not the same as the text NULL: the JSON column further down passes the
// latter and expects DEFAULT NULL in its definition.
SnapshotColumn col(std::string name, std::string type, bool nullable = true,
                   std::optional<std::string> def = std::nullopt) {
    // SnapshotColumn takes the default before the nullable flag, the reverse of the parameters
    // here, so the two change places.
    return SnapshotColumn{std::move(name), std::move(type), std::move(def), nullable};
}

SnapshotTable table(std::string name, std::vector<SnapshotColumn> cols, std::vector<std::string> pk = {}) {
    SnapshotTable t;
    // Tables carry the schema app even when a test puts them into a snapshot with another name.
    // The statements follow the target snapshot instead: the table gone, built here, is expected
    // as DROP TABLE "tgt"."gone" where the target is tgt.
    t.schema = "app";
    t.name = std::move(name);
    t.columns = std::move(cols);
    t.primary_key = std::move(pk);
    return t;
}

// Both actions default to NO ACTION, and the expected statements spell them out even then, so a
// key built with the defaults still ends in ON DELETE NO ACTION ON UPDATE NO ACTION.
SnapshotForeignKey fk(std::string name, std::vector<std::string> cols, std::string ref_schema, std::string ref_table,
                      std::vector<std::string> ref_cols, std::string on_delete = "NO ACTION",
                      std::string on_update = "NO ACTION") {
    return SnapshotForeignKey{std::move(name),     std::move(cols),      std::move(ref_schema), std::move(ref_table),
                              std::move(ref_cols), std::move(on_delete), std::move(on_update)};
}

// PostgreSQL statements that carry catalogue texts, as they run on the target schema.
std::vector<std::string> in_app(std::vector<std::string> sql, const char *schema = "app") {
    // The pair goes around the whole list, so a DROP and the CREATE after it run under one
    // search_path. Statements such as SET NOT NULL or the adding of a unique constraint carry no
    // catalogue text and are expected without the pair; wrapping them would fail the comparison.
    sql.insert(sql.begin(), fmt::format("SET search_path TO \"{}\";", schema));
    sql.emplace_back("RESET search_path;");
    return sql;
}

// Starts without any objects. Left empty on one side, it turns the other side's objects into added
// ones (found in the source only) or removed ones (found in the target only).
SchemaSnapshot snap(std::string engine, std::string schema) {
    SchemaSnapshot s;
    s.engine = std::move(engine);
    s.schema = std::move(schema);
    return s;
}

// Runs the diff of one table pair without the steps diff_snapshots takes around it, so added
// foreign keys stay in the table's own list instead of waiting for new tables. diff_table appends
// to items, hence a fresh vector for each call. The schema handed over, app, is the one the
// statements name.
Json table_items(const char *dialect, const SnapshotTable &source, const SnapshotTable &target) {
    std::vector<DiffItem> items;
    diff_table(items, dialect, "app", source, target);
    return Json(items);
}

} // namespace

// The source is the wanted state and the target the one to be changed: a column found only in the
// source is added, one found only in the target is removed. Removing a column loses its data and
// is marked destructive.
TEST(TableDiff, Columns) {
    const SnapshotTable base = table("t", {col("id", "integer", false), col("c", "integer")}, {"id"});
    // Replaces the whole column list and keeps the table's name and primary key. Both sides thus
    // have the key id even where no id column is listed, and no primary key item can turn up among
    // the column items.
    auto with = [&](std::vector<SnapshotColumn> extra) {
        SnapshotTable t = base;
        t.columns = std::move(extra);
        return t;
    };
    struct Case {
        const char *name;
        const char *dialect;
        SnapshotTable source, target;
        std::vector<Want> want;
    };
    // A column that differs in type, nullability and default gives three items in that order.
    // MySQL restates the whole column in a MODIFY, so the type item and the nullability item carry
    // the same statement. PostgreSQL casts the old values with USING, which is marked destructive,
    // while SET NOT NULL is not: it fails on a NULL instead of changing it. For SQLite a type
    // change is reported without a statement, and a difference in nullability or default gives no
    // item at all.
    const Case kCases[] = {
        {"identical", "postgresql", base, base, {}},
        {"added NOT NULL with default",
         "postgresql",
         with({col("id", "integer", false), col("n", "integer", false, "0")}),
         with({col("id", "integer", false)}),
         {{"column",
           "t.n",
           "added",
           {},
           in_app({"ALTER TABLE \"app\".\"t\" ADD COLUMN \"n\" integer NOT NULL DEFAULT 0;"}),
           false}}},
        {"sqlite NOT NULL without default is added nullable",
         "sqlite",
         with({col("id", "INTEGER", false), col("n", "TEXT", false)}),
         with({col("id", "INTEGER", false)}),
         {{"column",
           "t.n",
           "added",
           {{"nullable", "false", "true (SQLite cannot ADD COLUMN NOT NULL without DEFAULT)"}},
           {"ALTER TABLE \"t\" ADD COLUMN \"n\" TEXT;"},
           false}}},
        {"sqlite NOT NULL with default",
         "sqlite",
         with({col("id", "INTEGER", false), col("n", "TEXT", false, "'x'")}),
         with({col("id", "INTEGER", false)}),
         {{"column", "t.n", "added", {}, {"ALTER TABLE \"t\" ADD COLUMN \"n\" TEXT NOT NULL DEFAULT 'x';"}, false}}},
        {"removed",
         "mysql",
         with({col("id", "int(11)", false)}),
         with({col("id", "int(11)", false), col("old", "text")}),
         {{"column", "t.old", "removed", {}, {"ALTER TABLE `app`.`t` DROP COLUMN `old`;"}, true}}},
        {"sqlite drops too",
         "sqlite",
         with({col("id", "INTEGER", false)}),
         with({col("id", "INTEGER", false), col("old", "TEXT")}),
         {{"column", "t.old", "removed", {}, {"ALTER TABLE \"t\" DROP COLUMN \"old\";"}, true}}},
        {"pg type",
         "postgresql",
         with({col("c", "bigint")}),
         with({col("c", "integer")}),
         {{"column",
           "t.c",
           "changed",
           {{"type", "integer", "bigint"}},
           in_app({"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"c\" TYPE bigint USING \"c\"::bigint;"}),
           true}}},
        {"mysql type and NOT NULL: same MODIFY twice",
         "mysql",
         with({col("c", "bigint(20)", false)}),
         with({col("c", "int(11)", true)}),
         {{"column",
           "t.c",
           "changed",
           {{"type", "int(11)", "bigint(20)"}},
           {"ALTER TABLE `app`.`t` MODIFY COLUMN `c` bigint(20) NOT NULL;"},
           true},
          {"column",
           "t.c",
           "changed",
           {{"nullable", "true", "false"}},
           {"ALTER TABLE `app`.`t` MODIFY COLUMN `c` bigint(20) NOT NULL;"},
           true}}}, // outside strict mode the server rewrites the NULLs
        {"sqlite type: no statement",
         "sqlite",
         with({col("c", "TEXT")}),
         with({col("c", "INTEGER")}),
         {{"column", "t.c", "changed", {{"type", "INTEGER", "TEXT"}}, {}, true}}},
        {"sqlite nullability and default: nothing",
         "sqlite",
         with({col("c", "TEXT", false, "'a'")}),
         with({col("c", "TEXT", true)}),
         {}},
        {"pg nullability both ways",
         "postgresql",
         with({col("a", "text", false), col("b", "text", true)}),
         with({col("a", "text", true), col("b", "text", false)}),
         {{"column",
           "t.a",
           "changed",
           {{"nullable", "true", "false"}},
           {"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"a\" SET NOT NULL;"},
           false},
          {"column",
           "t.b",
           "changed",
           {{"nullable", "false", "true"}},
           {"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"b\" DROP NOT NULL;"},
           false}}},
        {"defaults",
         "postgresql",
         with({col("a", "integer", true, "1"), col("b", "integer"), col("c", "integer", true, "3")}),
         with({col("a", "integer", true, "2"), col("b", "integer", true, "0"), col("c", "integer")}),
         {{"column",
           "t.a",
           "changed",
           {{"default", "2", "1"}},
           in_app({"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"a\" SET DEFAULT 1;"}),
           false},
          {"column",
           "t.b",
           "changed",
           {{"default", "0", ""}},
           in_app({"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"b\" DROP DEFAULT;"}),
           false},
          {"column",
           "t.c",
           "changed",
           {{"default", "", "3"}},
           in_app({"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"c\" SET DEFAULT 3;"}),
           false}}},
        {"type, nullability, default of one column in that order; columns by name",
         "postgresql",
         with({col("z", "text"), col("b", "bigint", false, "7")}),
         with({col("b", "integer", true), col("z", "text")}),
         {{"column",
           "t.b",
           "changed",
           {{"type", "integer", "bigint"}},
           in_app({"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"b\" TYPE bigint USING \"b\"::bigint;"}),
           true},
          {"column",
           "t.b",
           "changed",
           {{"nullable", "true", "false"}},
           {"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"b\" SET NOT NULL;"},
           false},
          {"column",
           "t.b",
           "changed",
           {{"default", "", "7"}},
           in_app({"ALTER TABLE \"app\".\"t\" ALTER COLUMN \"b\" SET DEFAULT 7;"}),
           false}}},
        {"quote inside a column name",
         "postgresql",
         with({col("we\"ird", "text")}),
         with({}),
         {{"column",
           "t.we\"ird",
           "added",
           {},
           in_app({"ALTER TABLE \"app\".\"t\" ADD COLUMN \"we\"\"ird\" text;"}),
           false}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so an extra item fails a row just as a missing one does. The
        // rows that want an empty list depend on this.
        EXPECT_EQ(table_items(c.dialect, c.source, c.target), as_json(c.want));
    }
}

// Each case changes one kind of key, constraint or index on base, so it gives one item, or none
// where the difference does not count. A changed primary key is reported under the table's own
// name with no statement to run.
TEST(TableDiff, KeysConstraintsAndIndexes) {
    const SnapshotTable base = table("t", {col("id", "integer", false)}, {"id"});
    // Works on a copy of base, so one case cannot leak into the next. change may be any callable
    // that takes the table by reference; none is the one that leaves the side as it is.
    auto with = [&](auto change) {
        SnapshotTable t = base;
        change(t);
        return t;
    };
    // The returned lambda is called after this helper has ended, so it must hold copies of the
    // arguments; captured references would dangle. The helpers below do the same.
    auto pk = [](std::vector<std::string> k) { return [k](SnapshotTable &t) { t.primary_key = k; }; };
    // The definition of a unique constraint is the bare column list, such as a, b. The statement
    // quotes each column by itself, giving UNIQUE ("a", "b"), so the text has to be taken apart at
    // its commas.
    auto uniq = [](std::string n, std::string def) {
        return [n, def](SnapshotTable &t) { t.uniques.push_back({n, "unique", def}); };
    };
    // The definition of a check is the whole expression with the parentheses it came with. The
    // statement trims it and adds one more pair: ((price > 0)) becomes CHECK (((price > 0))).
    auto check = [](std::string n, std::string def) {
        return [n, def](SnapshotTable &t) { t.checks.push_back({n, "check", def}); };
    };
    auto key = [](SnapshotForeignKey k) { return [k](SnapshotTable &t) { t.foreign_keys.push_back(k); }; };
    // Two indexes differ when their columns or their uniqueness do. There is no row for
    // uniqueness, so an index that only becomes unique shows the columns row with a on both sides,
    // and just the statement tells the difference.
    auto index = [](std::string n, std::vector<std::string> cols, bool u) {
        return [n, cols, u](SnapshotTable &t) { t.indexes.push_back({n, cols, u}); };
    };
    auto none = [](SnapshotTable &) {};
    // The referenced table is in app, the schema being compared. A difference in the referenced
    // schema alone is ignored, for that schema differs by nature when two schemas are compared,
    // but a difference in an action such as RESTRICT against CASCADE counts.
    const auto fk_a = fk("t_p_fkey", {"p"}, "app", "parent", {"id"}, "CASCADE", "NO ACTION");
    struct Case {
        const char *name;
        const char *dialect;
        SnapshotTable source, target;
        std::vector<Want> want;
    };
    // A changed constraint or index is dropped and made again, and is marked destructive; the DROP
    // has to come first because the new one has the same name. Definitions are trimmed before they
    // are compared, while the rows show them untrimmed: ((price > 1)) keeps its trailing blank.
    // MySQL names the kind of thing it drops, INDEX for a unique constraint and FOREIGN KEY for a
    // key. Its added key names parent alone, but the one made again after a DROP names app.parent.
    const Case kCases[] = {
        {"primary key changed",
         "postgresql",
         with(pk({"id", "tenant"})),
         with(pk({"id"})),
         {{"table", "t", "changed", {{"primary key", "id", "id, tenant"}}, {}, true}}},
        {"unique added",
         "postgresql",
         with(uniq("t_ab", "a, b")),
         with(none),
         {{"constraint",
           "t.t_ab",
           "added",
           {},
           {"ALTER TABLE \"app\".\"t\" ADD CONSTRAINT \"t_ab\" UNIQUE (\"a\", \"b\");"},
           false}}},
        {"unique removed (sqlite too)",
         "sqlite",
         with(none),
         with(uniq("u", "a")),
         {{"constraint", "t.u", "removed", {}, {"ALTER TABLE \"t\" DROP CONSTRAINT \"u\";"}, true}}},
        {"unique changed",
         "mysql",
         with(uniq("u", "a, b")),
         with(uniq("u", "a")),
         {{"constraint",
           "t.u",
           "changed",
           {{"definition", "a", "a, b"}},
           {"ALTER TABLE `app`.`t` DROP INDEX `u`;", "ALTER TABLE `app`.`t` ADD CONSTRAINT `u` UNIQUE (`a`, `b`);"},
           true}}},
        {"check added, definition trimmed",
         "postgresql",
         with(check("pos", " ((price > 0)) ")),
         with(none),
         {{"constraint",
           "t.pos",
           "added",
           {},
           in_app({"ALTER TABLE \"app\".\"t\" ADD CONSTRAINT \"pos\" CHECK (((price > 0)));"}),
           false}}},
        {"check differing only in white space",
         "postgresql",
         with(check("pos", "((price > 0))")),
         with(check("pos", "  ((price > 0))\n")),
         {}},
        {"check changed, rows untrimmed",
         "postgresql",
         with(check("pos", "((price > 1)) ")),
         with(check("pos", "((price > 0))")),
         {{"constraint",
           "t.pos",
           "changed",
           {{"definition", "((price > 0))", "((price > 1)) "}},
           in_app({"ALTER TABLE \"app\".\"t\" DROP CONSTRAINT \"pos\";",
                   "ALTER TABLE \"app\".\"t\" ADD CONSTRAINT \"pos\" CHECK (((price > 1)));"}),
           true}}},
        {"sqlite constraint added: note",
         "sqlite",
         with(check("pos", "(x > 0)")),
         with(none),
         {{"constraint",
           "t.pos",
           "added",
           {{"note", "", "SQLite cannot add constraints to existing tables — table rebuild required"}},
           {},
           false}}},
        {"fk added pg",
         "postgresql",
         with(key(fk_a)),
         with(none),
         {{"constraint",
           "t.t_p_fkey",
           "added",
           {},
           {"ALTER TABLE \"app\".\"t\" ADD CONSTRAINT \"t_p_fkey\" FOREIGN KEY (\"p\") REFERENCES \"app\".\"parent\" "
            "(\"id\") ON DELETE CASCADE ON UPDATE NO ACTION;"},
           false}}},
        {"fk added mysql names the referenced table alone",
         "mysql",
         with(key(fk_a)),
         with(none),
         {{"constraint",
           "t.t_p_fkey",
           "added",
           {},
           {"ALTER TABLE `app`.`t` ADD CONSTRAINT `t_p_fkey` FOREIGN KEY (`p`) REFERENCES `parent` (`id`) ON DELETE "
            "CASCADE ON UPDATE NO ACTION;"},
           false}}},
        {"fk added sqlite: note",
         "sqlite",
         with(key(fk_a)),
         with(none),
         {{"constraint",
           "t.t_p_fkey",
           "added",
           {{"note", "", "SQLite cannot add foreign keys to existing tables — table rebuild required"}},
           {},
           false}}},
        {"fk removed",
         "sqlite",
         with(none),
         with(key(fk_a)),
         {{"constraint", "t.t_p_fkey", "removed", {}, {"ALTER TABLE \"t\" DROP CONSTRAINT \"t_p_fkey\";"}, true}}},
        {"fk whose only difference is the referenced schema",
         "postgresql",
         with(key(fk_a)),
         with(key(fk("t_p_fkey", {"p"}, "other", "parent", {"id"}, "CASCADE", "NO ACTION"))),
         {}},
        {"fk changed",
         "mysql",
         with(key(fk_a)),
         with(key(fk("t_p_fkey", {"p"}, "app", "parent", {"id"}, "RESTRICT", "NO ACTION"))),
         {{"constraint",
           "t.t_p_fkey",
           "changed",
           {{"definition", "(p) REFERENCES app.parent (id) ON DELETE RESTRICT ON UPDATE NO ACTION",
             "(p) REFERENCES app.parent (id) ON DELETE CASCADE ON UPDATE NO ACTION"}},
           {"ALTER TABLE `app`.`t` DROP FOREIGN KEY `t_p_fkey`;",
            "ALTER TABLE `app`.`t` ADD CONSTRAINT `t_p_fkey` FOREIGN KEY (`p`) REFERENCES `app`.`parent` (`id`) ON "
            "DELETE CASCADE ON UPDATE NO ACTION;"},
           true}}},
        {"index added",
         "postgresql",
         with(index("ix", {"a", "b"}, true)),
         with(none),
         {{"index",
           "t.ix",
           "added",
           {},
           in_app({"CREATE UNIQUE INDEX \"ix\" ON \"app\".\"t\" (\"a\", \"b\");"}),
           false}}},
        {"index removed pg: qualified by the target schema",
         "postgresql",
         with(none),
         with(index("ix", {"a"}, false)),
         {{"index", "t.ix", "removed", {}, {"DROP INDEX \"app\".\"ix\";"}, true}}},
        {"index removed mysql: names its table",
         "mysql",
         with(none),
         with(index("ix", {"a"}, false)),
         {{"index", "t.ix", "removed", {}, {"DROP INDEX `ix` ON `app`.`t`;"}, true}}},
        {"index removed sqlite",
         "sqlite",
         with(none),
         with(index("ix", {"a"}, false)),
         {{"index", "t.ix", "removed", {}, {"DROP INDEX \"ix\";"}, true}}},
        {"index becomes unique",
         "postgresql",
         with(index("ix", {"a"}, true)),
         with(index("ix", {"a"}, false)),
         {{"index",
           "t.ix",
           "changed",
           {{"columns", "a", "a"}},
           in_app({"DROP INDEX \"app\".\"ix\";", "CREATE UNIQUE INDEX \"ix\" ON \"app\".\"t\" (\"a\");"}),
           true}}},
        {"index columns changed sqlite",
         "sqlite",
         with(index("ix", {"a", "b"}, false)),
         with(index("ix", {"a"}, false)),
         {{"index",
           "t.ix",
           "changed",
           {{"columns", "a", "a, b"}},
           {"DROP INDEX \"ix\";", "CREATE INDEX \"ix\" ON \"t\" (\"a\", \"b\");"},
           true}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table_items(c.dialect, c.source, c.target), as_json(c.want));
    }
}

// The columns come first because the constraints and indexes behind them may name a new column:
// the constraint u needs the column a and the index i needs b. Run in another order, those
// statements would fail on the target.
TEST(TableDiff, GroupsComeInFixedOrder) {
    SnapshotTable source = table("t", {col("a", "text"), col("b", "text")}, {"a", "b"});
    source.uniques.push_back({"u", "unique", "a"});
    source.checks.push_back({"c", "check", "(a <> '')"});
    source.foreign_keys.push_back(fk("f", {"b"}, "app", "p", {"id"}));
    source.indexes.push_back({"i", {"b"}, false});
    // Without columns and with a shorter key, the target differs from the source in all six
    // groups: columns, primary key, unique constraints, checks, foreign keys and indexes. The
    // primary key shows up as an item of the table itself.
    SnapshotTable target = table("t", {}, {"a"});
    std::vector<DiffItem> items;
    diff_table(items, "postgresql", "app", source, target);
    std::vector<std::string> got;
    for (const auto &i : items)
        got.push_back(i.object_type + " " + i.name);
    EXPECT_EQ(got, (std::vector<std::string>{"column t.a", "column t.b", "table t", "constraint t.u", "constraint t.c",
                                             "constraint t.f", "index t.i"}));
}

TEST(SnapshotDiff, EnumsAndSequences) {
    // Labels can only be appended in place. When the source list starts with the whole target
    // list, each further label gets its own ADD VALUE: a, b against a, b, c, d adds c and then d.
    // An insertion, a removal or a new order shows both full lists and is reported as destructive
    // without a statement.
    auto with_enum = [](std::vector<std::string> labels) {
        SchemaSnapshot s = snap("postgresql", "app");
        s.enums.push_back({"app", "mood", std::move(labels)});
        return s;
    };
    // The two fixed values between start and maximum are the increment and the minimum. They are
    // equal on both sides, so only the start, the maximum and the cycle flag can differ. The
    // numbers are held as text, as they go into the statement.
    auto with_seq = [](std::string start, std::string max, bool cycle) {
        SchemaSnapshot s = snap("postgresql", "app");
        s.sequences.push_back({"app", "s", start, "1", "1", max, cycle});
        return s;
    };
    struct Case {
        const char *name;
        SchemaSnapshot source, target;
        std::vector<Want> want;
    };
    // The differences of one sequence are gathered in one item with one ALTER that names just the
    // changed clauses, in the order of the rows: start 1 to 10 and maximum 9 to 99 give START WITH
    // 10 MAXVALUE 99. A new sequence spells out its clauses, the unchanged defaults too. Enum
    // labels are written as SQL literals, so it's becomes 'it''s'.
    const Case kCases[] = {
        {"enum added",
         with_enum({"a", "it's"}),
         snap("postgresql", "app"),
         {{"enum", "mood", "added", {}, {"CREATE TYPE \"app\".\"mood\" AS ENUM ('a', 'it''s');"}, false}}},
        {"enum removed",
         snap("postgresql", "app"),
         with_enum({"a"}),
         {{"enum", "mood", "removed", {}, {"DROP TYPE \"app\".\"mood\";"}, true}}},
        {"labels appended",
         with_enum({"a", "b", "c", "d"}),
         with_enum({"a", "b"}),
         {{"enum",
           "mood",
           "changed",
           {{"added labels", "", "c, d"}},
           {"ALTER TYPE \"app\".\"mood\" ADD VALUE 'c';", "ALTER TYPE \"app\".\"mood\" ADD VALUE 'd';"},
           false}}},
        {"same labels", with_enum({"a", "b"}), with_enum({"a", "b"}), {}},
        {"label inserted in the middle",
         with_enum({"a", "x", "b"}),
         with_enum({"a", "b"}),
         {{"enum", "mood", "changed", {{"labels", "a, b", "a, x, b"}}, {}, true}}},
        {"label only in the target",
         with_enum({"a"}),
         with_enum({"a", "b"}),
         {{"enum", "mood", "changed", {{"labels", "a, b", "a"}}, {}, true}}},
        {"labels reordered",
         with_enum({"b", "a"}),
         with_enum({"a", "b"}),
         {{"enum", "mood", "changed", {{"labels", "a, b", "b, a"}}, {}, true}}},
        {"sequence added",
         with_seq("5", "100", true),
         snap("postgresql", "app"),
         {{"sequence",
           "s",
           "added",
           {},
           {"CREATE SEQUENCE \"app\".\"s\" START WITH 5 INCREMENT BY 1 MINVALUE 1 MAXVALUE 100 CYCLE;"},
           false}}},
        {"sequence removed",
         snap("postgresql", "app"),
         with_seq("1", "9", false),
         {{"sequence", "s", "removed", {}, {"DROP SEQUENCE \"app\".\"s\";"}, true}}},
        {"cycle only",
         with_seq("1", "9", true),
         with_seq("1", "9", false),
         {{"sequence", "s", "changed", {{"cycle", "false", "true"}}, {"ALTER SEQUENCE \"app\".\"s\" CYCLE;"}, false}}},
        {"start and maximum",
         with_seq("10", "99", false),
         with_seq("1", "9", false),
         {{"sequence",
           "s",
           "changed",
           {{"start", "1", "10"}, {"maximum", "9", "99"}},
           {"ALTER SEQUENCE \"app\".\"s\" START WITH 10 MAXVALUE 99;"},
           false}}},
        {"start and no cycle",
         with_seq("2", "9", false),
         with_seq("1", "9", true),
         {{"sequence",
           "s",
           "changed",
           {{"start", "1", "2"}, {"cycle", "true", "false"}},
           {"ALTER SEQUENCE \"app\".\"s\" START WITH 2 NO CYCLE;"},
           false}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Json(diff_snapshots(c.source, c.target).items), as_json(c.want));
    }
}

TEST(SnapshotDiff, SequenceBoundsTypesAndPosition) {
    // last is the position the sequence has reached, std::nullopt for one never used; in the cases
    // below only a target passes one. The type comes last with bigint as its default, so cases
    // about bounds have no type difference.
    auto seq = [](std::string min, std::string max, std::optional<std::string> last, std::string type = "bigint") {
        SchemaSnapshot s = snap("postgresql", "app");
        SnapshotSequence q{"app", "s", "1", "1", std::move(min), std::move(max), false};
        q.data_type = std::move(type);
        q.last_value = std::move(last);
        s.sequences.push_back(std::move(q));
        return s;
    };
    struct Case {
        const char *name;
        SchemaSnapshot source, target;
        std::vector<std::string> sql;
    };
    // New bounds are held against the target's position. A minimum of 10 lies above 5 and a
    // maximum of 50 lies below 70, so both statements gain RESTART. With a minimum of 3 the
    // position 5 is still inside, and a RESTART would throw it away for nothing, so there is none.
    // A sequence never used has no position to keep and also gets RESTART when its minimum rises
    // from 1 to 10.
    const Case kCases[] = {
        {"minimum above the position",
         seq("10", "99", std::nullopt),
         seq("1", "99", "5"),
         {"ALTER SEQUENCE \"app\".\"s\" MINVALUE 10 RESTART;"}},
        {"minimum above a sequence never used",
         seq("10", "99", std::nullopt),
         seq("1", "99", std::nullopt),
         {"ALTER SEQUENCE \"app\".\"s\" MINVALUE 10 RESTART;"}},
        {"maximum below the position",
         seq("1", "50", std::nullopt),
         seq("1", "99", "70"),
         {"ALTER SEQUENCE \"app\".\"s\" MAXVALUE 50 RESTART;"}},
        {"position still inside",
         seq("3", "99", std::nullopt),
         seq("1", "99", "5"),
         {"ALTER SEQUENCE \"app\".\"s\" MINVALUE 3;"}},
        {"type",
         seq("1", "2147483647", std::nullopt, "integer"),
         seq("1", "2147483647", std::nullopt),
         {"ALTER SEQUENCE \"app\".\"s\" AS integer;"}},
        {"added with its type",
         seq("1", "32767", std::nullopt, "smallint"),
         snap("postgresql", "app"),
         {"CREATE SEQUENCE \"app\".\"s\" AS smallint START WITH 1 INCREMENT BY 1 MINVALUE 1 MAXVALUE 32767 NO "
          "CYCLE;"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto items = diff_snapshots(c.source, c.target).items;
        // Stops the test before items[0] is read from an empty list.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].sync_sql, c.sql);
        // Even a RESTART is not marked destructive; no row or object is dropped by it.
        EXPECT_FALSE(items[0].destructive);
    }
}

TEST(SnapshotDiff, PartitionsAfterTheirParentAndFixedOnceMade) {
    SnapshotTable parent = table("z_parent", {col("k", "integer", false)});
    parent.partition_by = "RANGE (k)";
    // The snapshot lists the column k for the partition as well, but its CREATE names no columns,
    // since PostgreSQL takes them from the parent.
    SnapshotTable part = table("a_part", {col("k", "integer", false)});
    // The statement names the parent without quotes or schema, PARTITION OF z_parent, so it finds
    // the right table only under the search_path set in front of it.
    part.partition_of = "z_parent";
    part.partition_parent = "z_parent";
    part.partition_bound = "FOR VALUES FROM (0) TO (10)";
    SnapshotTable sub = table("a_a_sub", {col("k", "integer", false)}); // before its parent by name
    sub.partition_of = "a_part";
    sub.partition_parent = "a_part";
    sub.partition_bound = "DEFAULT";
    SchemaSnapshot source = snap("postgresql", "app"), target = snap("postgresql", "app");
    // The partitions stand before the parent in the list and also sort before it by name. Neither
    // order would work, for a partition cannot be made before its parent, so the result has to
    // follow the parent links over two levels: z_parent, a_part, a_a_sub.
    source.tables = {part, sub, parent};
    std::vector<std::string> made;
    // Element 0 is the statement that sets the search_path, so the CREATE is element 1. at()
    // throws if an item has fewer statements, where an index in brackets would read past the end.
    for (const auto &item : diff_snapshots(source, target).items)
        made.push_back(item.sync_sql.at(1));
    EXPECT_EQ(made, (std::vector<std::string>{
                        "CREATE TABLE \"app\".\"z_parent\" (\"k\" integer NOT NULL) PARTITION BY RANGE (k);",
                        "CREATE TABLE \"app\".\"a_part\" PARTITION OF z_parent FOR VALUES FROM (0) TO (10);",
                        "CREATE TABLE \"app\".\"a_a_sub\" PARTITION OF a_part DEFAULT;",
                    }));

    // Dropping the parent drops its partitions with it.
    EXPECT_EQ(Json(diff_snapshots(target, source).items),
              as_json({{"table", "z_parent", "removed", {}, {"DROP TABLE \"app\".\"z_parent\";"}, true}}));

    // A partition whose bound differs cannot be changed in place: reported, never staged. Its
    // columns are its parent's and give no items of their own.
    SnapshotTable moved = part;
    moved.partition_bound = "FOR VALUES FROM (0) TO (20)";
    // On an ordinary table this column would give an added item; on a partition it must give none.
    moved.columns.push_back(col("extra", "text"));
    // The parent is the same on both sides, so the one item left is that of the partition. The
    // subpartition is gone from both lists and cannot appear as removed.
    source.tables = {moved, parent};
    target.tables = {part, parent};
    EXPECT_EQ(Json(diff_snapshots(source, target).items),
              as_json({{"table",
                        "a_part",
                        "changed",
                        {{"partition bound", "FOR VALUES FROM (0) TO (10)", "FOR VALUES FROM (0) TO (20)"}},
                        {},
                        true}}));
}

TEST(ColumnSql, DefinitionsKeepWhatTheColumnIs) {
    // Takes the column by value, changes that copy and returns it, so a case can set members that
    // col has no parameter for.
    auto with = [](SnapshotColumn c, auto change) {
        change(c);
        return c;
    };
    struct Case {
        const char *name, *dialect;
        SnapshotColumn column;
        const char *want;
    };
    // The clauses follow a fixed order: type, collation, generation or identity, nullability,
    // default, check. A generation expression gets one pair of parentheses around whatever the
    // snapshot holds, so (id * 2) ends up in two pairs and `id` + 1 in one. The SQLite default
    // datetime('now') is no literal and is wrapped too, because SQLite takes an expression after
    // DEFAULT only in parentheses.
    const Case kCases[] = {
        {"pg generated", "postgresql", with(col("g", "integer"), [](auto &c) { c.generation_expression = "(id * 2)"; }),
         "\"g\" integer GENERATED ALWAYS AS ((id * 2)) STORED"},
        {"pg identity and collation", "postgresql",
         with(col("i", "text", false),
              [](auto &c) {
                  // The text goes between GENERATED and AS IDENTITY as it stands, so it must be BY
                  // DEFAULT or ALWAYS.
                  c.identity = "BY DEFAULT";
                  // The PostgreSQL collation carries its own quotes and is copied unchanged, while
                  // the MySQL one below is a bare name.
                  c.collation = "\"C\"";
              }),
         "\"i\" text COLLATE \"C\" GENERATED BY DEFAULT AS IDENTITY NOT NULL"},
        {"mysql virtual", "mysql",
         with(col("h", "int(11)"),
              [](auto &c) {
                  c.generation_expression = "`id` + 1";
                  // Decides the word at the end of the definition: VIRTUAL GENERATED gives
                  // VIRTUAL.
                  c.extra = "VIRTUAL GENERATED";
              }),
         "`h` int(11) AS (`id` + 1) VIRTUAL"},
        {"mysql json", "mysql",
         with(col("j", "longtext", true, "NULL"),
              [](auto &c) {
                  c.collation = "utf8mb4_bin";
                  // MariaDB keeps a JSON column as longtext with this check. Without it in the
                  // definition the new column would take any text.
                  c.check = "json_valid(`j`)";
              }),
         "`j` longtext COLLATE utf8mb4_bin NULL DEFAULT NULL CHECK (json_valid(`j`))"},
        {"sqlite expression default", "sqlite", col("at", "TEXT", true, "datetime('now')"),
         "\"at\" TEXT DEFAULT (datetime('now'))"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(column_definition_sql(c.dialect, c.column), c.want);
    }
    // True means the text may follow DEFAULT as it stands: a number with or without a sign, a text
    // or blob literal, a keyword in either case, or one expression already in parentheses, such as
    // (1 + 1).
    for (const char *literal :
         {"0", "-1.5e3", "0x1F", "'it''s'", "X'00ff'", "NULL", "current_timestamp", "TRUE", "(1 + 1)", ".5"})
        EXPECT_TRUE(sqlite_literal_default(literal)) << literal;
    // Some of these look like literals at both ends. (1) + (2) starts and ends with a parenthesis,
    // but the first one closes before the end, so it is not a single group; 'a' || 'b' is two
    // texts, not one; 1e has no digits in its exponent. Taken for literals, they would be written
    // without the parentheses SQLite needs.
    for (const char *expression : {"datetime('now')", "1 + 1", "random()", "abc", "'a' || 'b'", "1e", "(1) + (2)"})
        EXPECT_FALSE(sqlite_literal_default(expression)) << expression;
}

TEST(SnapshotDiff, NewTablesAndTheirKeys) {
    // orders sorts before users but refers to it, so a key made together with its table would name
    // a table that does not exist yet.
    SnapshotTable orders = table(
        "orders",
        {col("id", "integer", false), col("user_id", "integer", false), col("note", "text", true, "''::text")}, {"id"});
    // The reference names app, the source's schema. In the PostgreSQL statements it must turn into
    // tgt, or the copied table would point back at the source's users.
    orders.foreign_keys.push_back(fk("orders_user_fkey", {"user_id"}, "app", "users", {"id"}, "CASCADE"));
    orders.uniques.push_back({"orders_note_key", "unique", "note"});
    orders.checks.push_back({"orders_id_check", "check", "((id > 0))"});
    orders.indexes.push_back({"orders_user_idx", {"user_id"}, false});
    SnapshotTable users = table("users", {col("id", "integer", false)}, {"id"});
    // Found only in the target, so it is dropped.
    SnapshotTable gone = table("gone", {col("x", "text")});

    struct Case {
        const char *name;
        const char *engine;
        std::vector<Want> want;
    };
    // Tables come by name whether they are added or removed: gone, orders, users. The primary key
    // is part of CREATE TABLE, whereas unique constraints, checks and indexes follow as items of
    // their own right behind their table. In PostgreSQL the foreign key moves to the very end; the
    // SQLite note has no statement to run and stays with its table. The default ''::text is no
    // SQLite literal, so it is written in parentheses there.
    const Case kCases[] = {
        {"postgresql: keys run after every table exists; a key into the compared schema points at the target's table",
         "postgresql",
         {{"table", "gone", "removed", {}, {"DROP TABLE \"tgt\".\"gone\";"}, true},
          {"table",
           "orders",
           "added",
           {},
           in_app({"CREATE TABLE \"tgt\".\"orders\" (\"id\" integer NOT NULL, \"user_id\" integer NOT NULL, \"note\" "
                   "text DEFAULT ''::text, PRIMARY KEY (\"id\"));"},
                  "tgt"),
           false},
          {"constraint",
           "orders.orders_note_key",
           "added",
           {},
           {"ALTER TABLE \"tgt\".\"orders\" ADD CONSTRAINT \"orders_note_key\" UNIQUE (\"note\");"},
           false},
          {"constraint",
           "orders.orders_id_check",
           "added",
           {},
           in_app({"ALTER TABLE \"tgt\".\"orders\" ADD CONSTRAINT \"orders_id_check\" CHECK (((id > 0)));"}, "tgt"),
           false},
          {"index",
           "orders.orders_user_idx",
           "added",
           {},
           in_app({"CREATE INDEX \"orders_user_idx\" ON \"tgt\".\"orders\" (\"user_id\");"}, "tgt"),
           false},
          {"table",
           "users",
           "added",
           {},
           in_app({"CREATE TABLE \"tgt\".\"users\" (\"id\" integer NOT NULL, PRIMARY KEY (\"id\"));"}, "tgt"),
           false},
          {"constraint",
           "orders.orders_user_fkey",
           "added",
           {},
           {"ALTER TABLE \"tgt\".\"orders\" ADD CONSTRAINT \"orders_user_fkey\" FOREIGN KEY (\"user_id\") REFERENCES "
            "\"tgt\".\"users\" (\"id\") ON DELETE CASCADE ON UPDATE NO ACTION;"},
           false}}},
        {"sqlite: names without schema, keys only noted",
         "sqlite",
         {{"table", "gone", "removed", {}, {"DROP TABLE \"gone\";"}, true},
          {"table",
           "orders",
           "added",
           {},
           {"CREATE TABLE \"orders\" (\"id\" integer NOT NULL, \"user_id\" integer NOT NULL, \"note\" text DEFAULT "
            "(''::text), PRIMARY KEY (\"id\"));"},
           false},
          {"constraint",
           "orders.orders_user_fkey",
           "added",
           {{"note", "", "SQLite cannot add foreign keys to existing tables — table rebuild required"}},
           {},
           false},
          {"constraint",
           "orders.orders_note_key",
           "added",
           {},
           {"ALTER TABLE \"orders\" ADD CONSTRAINT \"orders_note_key\" UNIQUE (\"note\");"},
           false},
          {"constraint",
           "orders.orders_id_check",
           "added",
           {},
           {"ALTER TABLE \"orders\" ADD CONSTRAINT \"orders_id_check\" CHECK (((id > 0)));"},
           false},
          {"index",
           "orders.orders_user_idx",
           "added",
           {},
           {"CREATE INDEX \"orders_user_idx\" ON \"orders\" (\"user_id\");"},
           false},
          {"table",
           "users",
           "added",
           {},
           {"CREATE TABLE \"users\" (\"id\" integer NOT NULL, PRIMARY KEY (\"id\"));"},
           false}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The two schema names differ, so a statement that took its schema from the source would
        // show app and fail.
        SchemaSnapshot source = snap(c.engine, "app"), target = snap(c.engine, "tgt");
        source.tables = {orders, users};
        target.tables = {gone};
        EXPECT_EQ(Json(diff_snapshots(source, target).items), as_json(c.want));
    }
}

// Table a exists and z is new, and a comes first by name. The foreign key of a needs z, so it has
// to leave the group of a and go behind the creation of z; the index needs only the column of a
// and stays in front.
TEST(SnapshotDiff, KeyAddedToAnExistingTableWaitsForNewTables) {
    SnapshotTable a_old = table("a", {col("id", "integer", false), col("z", "integer")});
    // Both versions of a have the column z already, so the key and the index are the only
    // differences and no column item gets between them.
    SnapshotTable a_new = a_old;
    a_new.foreign_keys.push_back(fk("a_z_fkey", {"z"}, "app", "z", {"id"}));
    a_new.indexes.push_back({"a_z_idx", {"z"}, false});
    SchemaSnapshot source = snap("postgresql", "app"), target = snap("postgresql", "app");
    source.tables = {a_new, table("z", {col("id", "integer", false)}, {"id"})};
    target.tables = {a_old};
    std::vector<std::string> got;
    for (const auto &i : diff_snapshots(source, target).items)
        got.push_back(i.object_type + " " + i.name + " " + i.kind);
    EXPECT_EQ(got, (std::vector<std::string>{"index a.a_z_idx added", "table z added", "constraint a.a_z_fkey added"}));
}

TEST(SnapshotDiff, Views) {
    // The definition is handed over as raw text, with the blanks and semicolons a catalogue may
    // add. For PostgreSQL and MySQL it is the query alone; for SQLite it is the whole CREATE VIEW
    // statement.
    auto with_view = [](const char *engine, std::string def, bool mat = false) {
        SchemaSnapshot s = snap(engine, "app");
        s.views.push_back({"app", "v", std::move(def), mat});
        return s;
    };
    struct Case {
        const char *name;
        SchemaSnapshot source, target;
        std::vector<Want> want;
    };
    // Outer white space does not count as a difference, yet the statement keeps the leading blank,
    // hence the two blanks behind AS. Any number of trailing semicolons becomes one. A changed
    // plain view is replaced in place and is not destructive. One that is or becomes materialized
    // is dropped and made again, and the DROP goes by what the target has now: DROP VIEW when a
    // plain view turns materialized. A changed SQLite view is reported without a statement.
    const Case kCases[] = {
        {"added, trailing semicolons dropped",
         with_view("postgresql", " SELECT 1;;"),
         snap("postgresql", "app"),
         {{"view", "v", "added", {}, in_app({"CREATE VIEW \"app\".\"v\" AS  SELECT 1;"}), false}}},
        {"materialized added",
         with_view("postgresql", " SELECT 1;", true),
         snap("postgresql", "app"),
         {{"view", "v", "added", {}, in_app({"CREATE MATERIALIZED VIEW \"app\".\"v\" AS  SELECT 1;"}), false}}},
        {"removed",
         snap("mysql", "app"),
         with_view("mysql", "select 1"),
         {{"view", "v", "removed", {}, {"DROP VIEW `app`.`v`;"}, true}}},
        {"only surrounding white space differs",
         with_view("postgresql", " SELECT 1;"),
         with_view("postgresql", "SELECT 1;\n"),
         {}},
        {"changed",
         with_view("mysql", "select 2"),
         with_view("mysql", "select 1"),
         {{"view",
           "v",
           "changed",
           {{"definition", "select 1", "select 2"}},
           {"CREATE OR REPLACE VIEW `app`.`v` AS select 2;"},
           false}}},
        {"plain replaced by materialized",
         with_view("postgresql", " SELECT 2;", true),
         with_view("postgresql", " SELECT 1;"),
         {{"view",
           "v",
           "changed",
           {{"definition", " SELECT 1;", " SELECT 2;"}},
           in_app({"DROP VIEW \"app\".\"v\";", "CREATE MATERIALIZED VIEW \"app\".\"v\" AS  SELECT 2;"}),
           true}}},
        {"both materialized",
         with_view("postgresql", " SELECT 2;", true),
         with_view("postgresql", " SELECT 1;", true),
         {{"view",
           "v",
           "changed",
           {{"definition", " SELECT 1;", " SELECT 2;"}},
           in_app({"DROP MATERIALIZED VIEW \"app\".\"v\";", "CREATE MATERIALIZED VIEW \"app\".\"v\" AS  SELECT 2;"}),
           true}}},
        {"sqlite changed: no statement",
         with_view("sqlite", "CREATE VIEW v AS SELECT 2"),
         with_view("sqlite", "CREATE VIEW v AS SELECT 1"),
         {{"view",
           "v",
           "changed",
           {{"definition", "CREATE VIEW v AS SELECT 1", "CREATE VIEW v AS SELECT 2"}},
           {},
           true}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Json(diff_snapshots(c.source, c.target).items), as_json(c.want));
    }
}

TEST(SnapshotDiff, SqliteViewIsCreatedFromItsStoredStatement) {
    struct Case {
        const char *view;
        const char *stored;
        const char *sql;
    };
    // A stored statement is reused as it is when it plainly creates the view under its own name,
    // however that name is quoted. With TEMP, IF NOT EXISTS, a schema prefix or another name, the
    // head is written anew and the text behind the name is kept, with its column list and
    // comments: main.[v] AS ... becomes CREATE VIEW "v" AS .... A text that is no CREATE VIEW at
    // all is taken as the query. Trailing semicolons are cut down to one, but the one inside 'x;'
    // stays.
    const Case kCases[] = {
        {"v", "CREATE VIEW v AS SELECT 1", "CREATE VIEW v AS SELECT 1;"},
        {"a\"b", "CREATE VIEW \"a\"\"b\" (x) AS SELECT 1;;", "CREATE VIEW \"a\"\"b\" (x) AS SELECT 1;"},
        {"v", "create temp view if not exists \"v\" (a, b) as select 1, 2;",
         "CREATE VIEW \"v\" (a, b) as select 1, 2;"},
        {"v", "CREATE VIEW main.[v] AS SELECT 'x;'", "CREATE VIEW \"v\" AS SELECT 'x;';"},
        {"v", "CREATE VIEW other /* c */ AS SELECT 1", "CREATE VIEW \"v\" /* c */ AS SELECT 1;"},
        {"v", "CREATE\n  VIEW `v`\nAS\nSELECT 1", "CREATE\n  VIEW `v`\nAS\nSELECT 1;"},
        {"v", "SELECT 1", "CREATE VIEW \"v\" AS SELECT 1;"},
    };
    for (const auto &c : kCases) {
        // Traces the stored text, since most rows share the view name v.
        SCOPED_TRACE(c.stored);
        SchemaSnapshot source = snap("sqlite", "main");
        source.views.push_back({"main", c.view, c.stored, false});
        // The target is empty, so the view counts as added and its statement is built from the
        // stored text alone.
        auto r = diff_snapshots(source, snap("sqlite", "main"));
        ASSERT_EQ(r.items.size(), 1u);
        // Compares against a list of exactly one statement, so a search_path pair as in PostgreSQL
        // would fail here.
        EXPECT_EQ(r.items[0].sync_sql, std::vector<std::string>{c.sql});
    }
}

TEST(SnapshotDiff, OrderLabelsAndTruncation) {
    SchemaSnapshot source = snap("mariadb", "shop"), target = snap("mariadb", "shop2");
    // The two names differ only in case and must stay two tables: matched without regard to case,
    // they would be one table with no difference. Capitals sort before small letters, so Orders
    // comes first, as added, and orders follows as removed.
    source.tables.push_back(table("Orders", {col("id", "int(11)", false)}));
    target.tables.push_back(table("orders", {col("id", "int(11)", false)}));
    // One cut-off side is enough: objects missing from it may exist after all, so the result has
    // to say that it may be incomplete.
    source.truncated = true;
    auto r = diff_snapshots(source, target);
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].name, "Orders");
    // The new table goes into shop2, the target's schema, and mariadb quotes names with backticks
    // as mysql does.
    EXPECT_EQ(r.items[0].sync_sql, std::vector<std::string>{"CREATE TABLE `shop2`.`Orders` (`id` int(11) NOT NULL);"});
    EXPECT_EQ(r.items[1].name, "orders");
    EXPECT_EQ(r.items[1].kind, "removed");
    EXPECT_EQ(r.source_label, "shop (mariadb)");
    EXPECT_EQ(r.target_label, "shop2 (mariadb)");
    EXPECT_TRUE(r.truncated);

    // Two empty snapshots give no items, but the labels are still filled in and the truncated flag
    // stays false.
    auto empty = diff_snapshots(snap("sqlite", "main"), snap("sqlite", "main"));
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.source_label, "main (sqlite)");
    EXPECT_FALSE(empty.truncated);
}

TEST(SnapshotDiff, KeysIntoOtherSchemasKeepTheirSchema) {
    SnapshotTable a_old = table("a", {col("id", "integer", false), col("c", "text")});
    SnapshotTable a_new = a_old;
    // ref is neither side's compared schema, so the reference must be kept as it is.
    a_new.foreign_keys.push_back(fk("a_c_fkey", {"c"}, "ref", "codes", {"code"}));
    // app is the source's own schema, so this reference has to be moved to live, the target's
    // schema.
    a_new.foreign_keys.push_back(fk("a_id_fkey", {"id"}, "app", "b", {"id"}));
    SnapshotTable a_tgt = a_old;
    // The same key as it stands in the target, already pointing into live. Only its ON DELETE
    // action differs from the source, since app against live is no difference by itself.
    a_tgt.foreign_keys.push_back(fk("a_id_fkey", {"id"}, "live", "b", {"id"}, "CASCADE"));
    SchemaSnapshot source = snap("postgresql", "app"), target = snap("postgresql", "live");
    source.tables = {a_new};
    target.tables = {a_tgt};
    auto items = diff_snapshots(source, target).items;
    ASSERT_EQ(items.size(), 2u);
    // In the source, a_c_fkey is listed first and also comes first by name. It still ends up
    // second, because an added key waits until the tables are done, while a changed key is handled
    // within its table.
    EXPECT_EQ(items[0].name, "a.a_id_fkey");
    // A key cannot be altered into another action, so it is dropped and added again. The new one
    // names live rather than app and states NO ACTION in place of the target's CASCADE.
    EXPECT_EQ(items[0].sync_sql,
              (std::vector<std::string>{
                  "ALTER TABLE \"live\".\"a\" DROP CONSTRAINT \"a_id_fkey\";",
                  "ALTER TABLE \"live\".\"a\" ADD CONSTRAINT \"a_id_fkey\" FOREIGN KEY (\"id\") REFERENCES "
                  "\"live\".\"b\" (\"id\") ON DELETE NO ACTION ON UPDATE NO ACTION;"}));
    // The table to alter is in live, but the referenced one stays in ref: moving each reference to
    // the target's schema would point this key at a table live.codes that neither snapshot has.
    EXPECT_EQ(items[1].name, "a.a_c_fkey");
    EXPECT_EQ(
        items[1].sync_sql,
        std::vector<std::string>{"ALTER TABLE \"live\".\"a\" ADD CONSTRAINT \"a_c_fkey\" FOREIGN KEY (\"c\") "
                                 "REFERENCES \"ref\".\"codes\" (\"code\") ON DELETE NO ACTION ON UPDATE NO ACTION;"});
}
