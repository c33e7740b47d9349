#pragma once
// Shared reading steps of the object editors' requests: records and "op"-tagged actions, read
// from a plain JSON value (object keys in byte order, the last duplicate winning, no positions).
#include "util/json_read.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::objects {

/// The value as a plain JSON value holds it: members sorted by key bytes, the last of duplicate
/// keys kept, no text positions. Every request is read from this form.
json::Node plain_value(const json::Node &n);

/// Reads a record in object or array form. `name` is the record's type name ("TableColumn");
/// `read` pulls the fields from the reader in declaration order.
template <class T>
T read_record(const json::Node &n, std::string_view name, std::vector<std::string_view> fields,
              const std::function<T(json::RecordReader &)> &read);

/// The op of an action: its index among `ops`, and the node holding the variant's fields (the
/// object itself, or the array's elements after the op).
struct Tag {
    std::size_t index = 0;
    json::Node rest;
};

/// Reads the "op" of an action of type `type_name` ("SequenceAction").
Tag read_tag(const json::Node &n, std::string_view type_name, const std::vector<std::string_view> &ops);

/// Reads the fields of one variant from `tag.rest`; `variant` is "SequenceAction::Create".
template <class T>
T read_variant(const Tag &tag, std::string_view variant, std::vector<std::string_view> fields,
               const std::function<T(json::RecordReader &)> &read);

/// A variant without fields: the object form ignores every member, the array form takes none.
void read_unit_variant(const Tag &tag);

namespace detail {
// Records read inside an action report spare array elements in the action reader's words.
struct ContentScope {
    ContentScope();
    ~ContentScope();
    ContentScope(const ContentScope &) = delete;
    ContentScope &operator=(const ContentScope &) = delete;
};
bool in_content();
// The first `count` elements of an array node; other nodes unchanged.
json::Node head(const json::Node &n, std::size_t count);
[[noreturn]] void fail_spare(std::size_t total, std::size_t fields, bool in_content);
} // namespace detail

template <class T>
T read_record(const json::Node &n, std::string_view name, std::vector<std::string_view> fields,
              const std::function<T(json::RecordReader &)> &read) {
    const std::size_t count = fields.size();
    json::Node trimmed = detail::head(n, count);
    json::RecordReader r(trimmed, "struct " + std::string(name), std::move(fields));
    T out = read(r);
    r.finish();
    if (n.is_array() && n.items.size() > count) detail::fail_spare(n.items.size(), count, detail::in_content());
    return out;
}

template <class T>
T read_variant(const Tag &tag, std::string_view variant, std::vector<std::string_view> fields,
               const std::function<T(json::RecordReader &)> &read) {
    const std::size_t count = fields.size();
    json::Node trimmed = detail::head(tag.rest, count);
    detail::ContentScope scope;
    json::RecordReader r(trimmed, "struct variant " + std::string(variant), std::move(fields));
    T out = read(r);
    r.finish();
    if (tag.rest.is_array() && tag.rest.items.size() > count) detail::fail_spare(tag.rest.items.size(), count, true);
    return out;
}

} // namespace korvanta::objects
