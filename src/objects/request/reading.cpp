/*
 * Holds the shared steps for reading records and tagged actions, and the wording of their errors.
 * A value is first normalised by plain_value; read_tag then splits an action into its op index and
 * the node with the remaining fields, which read_variant or read_unit_variant consumes. A
 * per-thread depth counter tells nested records whether they are inside an action, which changes
 * the text for surplus array elements.
 */
#include "objects/request/reading.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace korvanta::objects {

namespace {
// Counts the live ContentScope objects of this thread. A count instead of a flag keeps the state
// right when scopes nest, since leaving the inner one must not end the outer one.
thread_local int content_depth = 0;

// Two ops give create or drop, three give one of create, edit, drop, with each op in backquotes.
std::string quoted_list(const std::vector<std::string_view> &ops) {
    if (ops.size() == 1) return fmt::format("`{}`", ops[0]);
    if (ops.size() == 2) return fmt::format("`{}` or `{}`", ops[0], ops[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", ops[i]);
    }
    return out;
}

[[noreturn]] void fail(const std::string &message) {
    throw json::ReadError(message, {});
}
} // namespace

// Builds a new tree recursively and leaves the input untouched. All scalar slots are copied
// whatever the kind; what is not copied, such as text positions, stays at its default.
json::Node plain_value(const json::Node &n) {
    json::Node out;
    out.kind = n.kind;
    out.boolean = n.boolean;
    out.uint = n.uint;
    out.sint = n.sint;
    out.real = n.real;
    out.str = n.str;
    if (n.is_array()) {
        out.items.reserve(n.items.size());
        for (const auto &item : n.items)
            out.items.push_back(plain_value(item));
    } else if (n.is_object()) {
        // Stable sort keeps duplicates in input order, so the last one of each key is kept below.
        std::vector<const json::Member *> sorted;
        sorted.reserve(n.members.size());
        for (const auto &m : n.members)
            sorted.push_back(&m);
        // Sorting pointers avoids copying whole subtrees; they point into n.members, which stays
        // unchanged during the loop.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const json::Member *a, const json::Member *b) { return a->key < b->key; });
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            // Input keys b, a, b sort to a, b, b; the first b is skipped because its neighbour has
            // the same key, so a and the later b remain.
            if (i + 1 < sorted.size() && sorted[i + 1]->key == sorted[i]->key) continue;
            json::Member m;
            m.key = sorted[i]->key;
            m.value = plain_value(sorted[i]->value);
            out.members.push_back(std::move(m));
        }
    }
    return out;
}

Tag read_tag(const json::Node &n, std::string_view type_name, const std::vector<std::string_view> &ops) {
    const json::Node *op = nullptr;
    Tag tag;
    if (n.is_object()) {
        op = n.find("op");
        // The object form keeps op among the members of rest, while the array form below drops it,
        // so field positions there start after the op.
        tag.rest = n;
    } else if (n.is_array()) {
        if (!n.items.empty()) op = &n.items[0];
        tag.rest.kind = json::Kind::Array;
        if (n.items.size() > 1) tag.rest.items.assign(n.items.begin() + 1, n.items.end());
    } else {
        json::fail_type(n, fmt::format("internally tagged enum {}", type_name));
    }
    // Reached by an object without op and also by an empty array.
    if (!op) fail("missing field `op`");
    if (!op->is_string()) json::fail_type(*op, "variant identifier");
    auto it = std::find(ops.begin(), ops.end(), std::string_view(op->str));
    if (it == ops.end()) fail(fmt::format("unknown variant `{}`, expected {}", op->str, quoted_list(ops)));
    // The index follows the order of the caller's list: with create, drop the op drop gives 1.
    // Reordering that list changes what the index means.
    tag.index = static_cast<std::size_t>(it - ops.begin());
    return tag;
}

// An array holding just the op passes, as its rest is empty. One more element gives the text
// invalid length 1, expected 0 elements in sequence.
void read_unit_variant(const Tag &tag) {
    if (tag.rest.is_array() && !tag.rest.items.empty()) detail::fail_spare(tag.rest.items.size(), 0, true);
}

namespace detail {

// Tied to object lifetime so the depth also drops back when a field reader throws.
ContentScope::ContentScope() {
    ++content_depth;
}
ContentScope::~ContentScope() {
    --content_depth;
}
bool in_content() {
    return content_depth > 0;
}

// Keeps surplus elements away from the record reader, so errors in the expected fields are
// reported before the surplus is.
json::Node head(const json::Node &n, std::size_t count) {
    if (!n.is_array() || n.items.size() <= count) return n;
    json::Node out;
    out.kind = json::Kind::Array;
    out.items.assign(n.items.begin(), n.items.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
}

// Four elements for three fields read as expected 3 elements in sequence inside an action, and as
// expected fewer elements in array elsewhere.
void fail_spare(std::size_t total, std::size_t fields, bool in_content) {
    if (in_content)
        fail(
            fmt::format("invalid length {}, expected {} element{} in sequence", total, fields, fields == 1 ? "" : "s"));
    fail(fmt::format("invalid length {}, expected fewer elements in array", total));
}

} // namespace detail

} // namespace korvanta::objects
