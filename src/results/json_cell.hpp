#pragma once
// A json/jsonb or MySQL JSON cell: the value itself where it carries the document exactly, else
// the server's JSON text.
#include "util/json.hpp"

#include <string_view>

namespace korvanta::query {

/// An object or array as that value when every number survives as a double (integers up to
/// 2^53, which the page reads exactly) and no object repeats a key; otherwise (and for a JSON null, string, number or
/// boolean, or a document nested deeper than 128 levels) the text, so a JSON null is not taken for SQL NULL and a
/// string keeps its quotes.
Json parse_json_or_text(std::string_view text);

} // namespace korvanta::query
