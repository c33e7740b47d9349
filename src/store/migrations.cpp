#include "store/migrations.hpp"

namespace korvanta::store {

void migrate(sqlite::Db& /*db*/) {}

} // namespace korvanta::store
