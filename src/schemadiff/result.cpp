#include "schemadiff/result.hpp"
#include "sql/quote.hpp"

#include <fmt/format.h>

namespace korvanta::schemadiff {

void to_json(Json &j, const DiffDetail &d) {
    j = Json::object();
    j["label"] = d.label;
    j["old"] = d.old_value;
    j["new"] = d.new_value;
}

void to_json(Json &j, const DiffItem &d) {
    j = Json::object();
    j["object_type"] = d.object_type;
    j["name"] = d.name;
    j["kind"] = d.kind;
    j["detail"] = d.detail;
    j["sync_sql"] = d.sync_sql;
    j["destructive"] = d.destructive;
}

void to_json(Json &j, const SchemaDiffResult &r) {
    j = Json::object();
    j["items"] = r.items;
    j["source_label"] = r.source_label;
    j["target_label"] = r.target_label;
    j["truncated"] = r.truncated;
}

std::string dialect_of(std::string_view engine) {
    if (engine == "mysql" || engine == "mariadb") return "mysql";
    if (engine == "sqlite") return "sqlite";
    return "postgresql";
}

std::string column_definition_sql(std::string_view dialect, const SnapshotColumn &c) {
    std::string out = fmt::format("{} {}", sql::quote_ident(sql::dialect_of(dialect), c.name), c.data_type);
    if (!c.nullable) out += " NOT NULL";
    if (c.default_value) out += " DEFAULT " + *c.default_value;
    return out;
}

std::string enum_add_value_sql(std::string_view dialect, std::string_view schema, std::string_view enum_name,
                               std::string_view label) {
    return fmt::format("ALTER TYPE {}.{} ADD VALUE {};", sql::quote_ident(sql::dialect_of(dialect), schema),
                       sql::quote_ident(sql::dialect_of(dialect), enum_name), sql::quote_literal(label));
}

DiffItem make_diff_item(std::string object_type, std::string name, std::string kind, std::vector<DiffDetail> detail,
                        std::vector<std::string> sync_sql, bool destructive) {
    return DiffItem{std::move(object_type), std::move(name),     std::move(kind),
                    std::move(detail),      std::move(sync_sql), destructive};
}

DiffDetail make_diff_detail(std::string label, std::string old_value, std::string new_value) {
    return DiffDetail{std::move(label), std::move(old_value), std::move(new_value)};
}

std::string join_list(const std::vector<std::string> &parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

} // namespace korvanta::schemadiff
