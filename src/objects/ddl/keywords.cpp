/*
 * Turns free-typed option words into the exact spelling written into SQL, or throws. The slot
 * functions pass their own lists to checked_keyword, which normalizes the input and looks it up,
 * so the words they return come from that list and not from the caller's text. plain_word is for
 * open-ended words: it has no list and tests the trimmed text with sql::is_safe_identifier,
 * keeping its case.
 */
#include "objects/ddl/keywords.hpp"

#include "sql/identifiers.hpp"
#include "util/error.hpp"
#include "util/strings.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace korvanta::objects {

namespace {

// Upper case, one blank between words: "set  null" and "SET NULL" are the same word.
std::string normalized(std::string_view value) {
    std::string out;
    bool blank = false;
    for (char c : trim_unicode_whitespace(value)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = true;
            continue;
        }
        // The blank is held back until the next visible character, so a run of them gives one:
        // "set \t null" becomes "SET NULL".
        if (blank) out += ' ';
        blank = false;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

} // namespace

std::string checked_keyword(std::string_view field, std::string_view value, const std::vector<std::string> &words) {
    std::string word = normalized(value);
    // The entries of `words` must be upper case with single blanks, since only the input is
    // normalized; the error shows the value as typed.
    if (std::find(words.begin(), words.end(), word) == words.end())
        throw Error(fmt::format("Invalid {}: \"{}\" (expected one of {})", field, value, join(words, ", ")));
    return word;
}

std::string referential_action(std::string_view field, std::string_view value) {
    static const std::vector<std::string> k = {"NO ACTION", "RESTRICT", "CASCADE", "SET NULL", "SET DEFAULT"};
    return checked_keyword(field, value, k);
}

std::string trigger_timing(std::string_view value) {
    static const std::vector<std::string> k = {"BEFORE", "AFTER", "INSTEAD OF"};
    return checked_keyword("timing", value, k);
}

std::string trigger_events(const std::vector<std::string> &events) {
    static const std::vector<std::string> k = {"INSERT", "UPDATE", "DELETE", "TRUNCATE"};
    // Checked here because an empty list would join to an empty string.
    if (events.empty()) throw Error("Trigger requires at least one event");
    std::vector<std::string> words;
    for (const auto &e : events)
        words.push_back(checked_keyword("events", e, k));
    return join(words, " OR ");
}

std::string argument_mode_prefix(std::string_view mode) {
    static const std::vector<std::string> k = {"IN", "OUT", "INOUT", "VARIADIC"};
    if (trim_unicode_whitespace(mode).empty()) return "";
    std::string word = checked_keyword("argument mode", mode, k);
    // IN is the SQL default and is left out; the trailing blank lets the caller append the name
    // directly: "out" gives "OUT ".
    return word == "IN" ? "" : word + " ";
}

std::vector<std::string> privilege_words(std::string_view object_class, const std::vector<std::string> &privileges) {
    static const std::vector<std::string> classes = {"table", "sequence", "routine", "schema", "database"};
    // The words of every class: which word fits which class is the server's to say.
    static const std::vector<std::string> k = {
        "SELECT", "INSERT",  "UPDATE", "DELETE",  "TRUNCATE",  "REFERENCES", "TRIGGER", "MAINTAIN",
        "USAGE",  "EXECUTE", "CREATE", "CONNECT", "TEMPORARY", "TEMP",       "ALL",     "ALL PRIVILEGES"};
    // The class is compared as given, without trimming or case folding, so "Table" is refused.
    if (std::find(classes.begin(), classes.end(), object_class) == classes.end())
        throw Error(
            fmt::format("Invalid object_class: \"{}\" (expected one of {})", object_class, join(classes, ", ")));
    std::vector<std::string> words;
    for (const auto &p : privileges)
        words.push_back(checked_keyword("privilege", p, k));
    return words;
}

std::string plain_word(std::string_view field, std::string_view value) {
    std::string word(trim_unicode_whitespace(value));
    if (!sql::is_safe_identifier(word))
        throw Error(fmt::format("Invalid {}: \"{}\" (use letters, digits and underscores only)", field, value));
    return word;
}

} // namespace korvanta::objects
