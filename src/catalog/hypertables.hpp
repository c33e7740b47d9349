#pragma once
// TimescaleDB hypertables of one schema. Also the frontend's capability probe: an engine or a
// database without the extension is an answer (available false and why), not a failure.
#include "catalog/frame.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::catalog {

struct HypertableInfo {
    std::string name, schema;
    std::int64_t num_dimensions = 0;
    bool compression_enabled = false;
    std::int64_t num_chunks = 0;
    std::optional<std::int64_t> total_size_bytes;
};

struct HypertablesResult {
    bool available = false;
    std::optional<std::string> reason;
    std::vector<HypertableInfo> items;
};

void to_json(Json &j, const HypertableInfo &h);
void to_json(Json &j, const HypertablesResult &r);

inline constexpr const char *kHypertablesNotPostgres = "Hypertables are a TimescaleDB (PostgreSQL) feature";
inline constexpr const char *kTimescaleMissing = "TimescaleDB extension is not installed";

/// The command; schema nullopt means "public". Fails only with "Connection not found" and
/// "TimescaleDB introspection failed: {}".
HypertablesResult get_hypertables(OpenConnections &open, const std::string &connection_id,
                                  const std::optional<std::string> &schema);

} // namespace korvanta::catalog
