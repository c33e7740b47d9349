/*
 * Reads typed values from the current row and throws an Error naming table, column, found type and
 * expected type when they don't match. Each getter tests the column type before fetching, because
 * SQLite would otherwise convert, for example turning the text "abc" into the integer 0.
 */
#include "store/rows.hpp"

#include "util/error.hpp"

#include <fmt/format.h>

namespace korvanta::store {

namespace {
// Codes other than the four listed, kSqlNull among them, come out as "null".
const char *kind_name(int type) {
    switch (type) {
    case kSqlInteger:
        return "an integer";
    case kSqlFloat:
        return "a real number";
    case kSqlText:
        return "text";
    case kSqlBlob:
        return "a blob";
    default:
        return "null";
    }
}
} // namespace

void RowReader::fail(int i, std::string_view expected) const {
    throw Error(fmt::format("unreadable row in table `{}`: column `{}` holds {}, expected {}", table_,
                            st_.column_name(i), kind_name(st_.column_type(i)), expected));
}

std::string RowReader::text(int i) const {
    // fail does not return, so the fetch below is reached only for text; a null is an error here,
    // unlike in opt_text.
    if (st_.column_type(i) != kSqlText) fail(i, "text");
    return st_.get_text(i);
}

std::optional<std::string> RowReader::opt_text(int i) const {
    int t = st_.column_type(i);
    if (t == kSqlNull) return std::nullopt;
    if (t != kSqlText) fail(i, "text or null");
    return st_.get_text(i);
}

std::int64_t RowReader::integer(int i) const {
    if (st_.column_type(i) != kSqlInteger) fail(i, "an integer");
    return st_.get_int(i);
}

std::optional<std::int64_t> RowReader::opt_integer(int i) const {
    int t = st_.column_type(i);
    // Null is tested first, since it is a valid answer and not a mismatch.
    if (t == kSqlNull) return std::nullopt;
    if (t != kSqlInteger) fail(i, "an integer or null");
    return st_.get_int(i);
}

} // namespace korvanta::store
