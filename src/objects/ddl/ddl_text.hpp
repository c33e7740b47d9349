#pragma once
// Copy-as-DDL texts assembled from catalogue rows. They neither validate nor fail.
#include <string>
#include <vector>

namespace korvanta::objects {

struct SequenceDdlInput {
    std::string schema, name, start_value, min_value, max_value, increment;
    bool cycle = false;
    std::string data_type, cache; // written when not empty: AS first, CACHE before the cycle line
};

std::string sequence_ddl_text(const SequenceDdlInput &s);
std::string enum_ddl_text(const std::string &schema, const std::string &name, const std::vector<std::string> &labels);
std::string view_ddl_text(const std::string &schema, const std::string &name, const std::string &definition);
std::string materialized_view_ddl_text(const std::string &schema, const std::string &name,
                                       const std::string &definition);
std::string extension_ddl_text(const std::string &schema, const std::string &name, const std::string &version);
std::string constraint_ddl_text(const std::string &schema, const std::string &table, const std::string &name,
                                const std::string &definition);

} // namespace korvanta::objects
