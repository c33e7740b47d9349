/*
 * Decides which names may enter SQL text, by two separate tests. validate_identifier throws on
 * blank names and on a short list of quoting and comment patterns, and validated_quote_qualified
 * runs it on both parts before quote_ident joins them. is_safe_identifier answers yes or no from
 * an allow-list: it decodes the name character by character and asks is_letter_or_digit, which
 * needs the C.UTF-8 locale beyond ASCII.
 */
#include "sql/identifiers.hpp"

#include "sql/quote.hpp"

#include "util/error.hpp"
#include "util/strings.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>

namespace korvanta::sql {

namespace {

// glibc's C.UTF-8 classes follow Unicode: "alpha" holds the Alphabetic characters and the
// decimal digits of every script.
locale_t utf8_locale() {
    // The static runs newlocale once, so a failure is cached as null for the rest of the run.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Numbers outside glibc's alpha class: the No characters of the Latin-1 and general punctuation
// blocks, circled and parenthesised numbers, vulgar fractions.
bool is_other_number(char32_t cp) {
    return cp == 0xB2 || cp == 0xB3 || cp == 0xB9 || (cp >= 0xBC && cp <= 0xBE) || cp == 0x2070 ||
           (cp >= 0x2074 && cp <= 0x2079) || (cp >= 0x2080 && cp <= 0x2089) || (cp >= 0x2150 && cp <= 0x215F) ||
           cp == 0x2189 || (cp >= 0x2460 && cp <= 0x249B) || (cp >= 0x24EA && cp <= 0x24FF) ||
           (cp >= 0x2776 && cp <= 0x2793);
}

bool is_letter_or_digit(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    if (is_other_number(cp)) return true;
    locale_t loc = utf8_locale();
    // Without the locale, a non-ASCII letter such as é is refused, while ASCII and the listed
    // numbers still pass.
    if (loc == static_cast<locale_t>(nullptr)) return false;
    auto wc = static_cast<wint_t>(cp);
    return iswalpha_l(wc, loc) || iswdigit_l(wc, loc);
}

} // namespace

void validate_identifier(std::string_view name) {
    // Trimming serves the empty test alone; the search below sees the name as given, so a name
    // with outer spaces passes and a--b is refused with -- in the message.
    if (trim_unicode_whitespace(name).empty()) throw Error("Name must not be empty");
    static constexpr std::array<std::string_view, 6> kForbidden = {";", "--", "/*", "'", "\"", "\\"};
    for (auto pattern : kForbidden) {
        if (name.find(pattern) != std::string_view::npos)
            throw Error(fmt::format("Name contains forbidden character(s): {}", pattern));
    }
}

std::string validated_quote_qualified(std::string_view schema, std::string_view name) {
    validate_identifier(schema);
    validate_identifier(name);
    return quote_ident(schema) + "." + quote_ident(name);
}

bool is_safe_identifier(std::string_view name) {
    if (name.empty()) return false;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == '_') {
            ++i;
            continue;
        }
        Utf8Char c = decode_utf8(name, i);
        if (c.len == 0 || !is_letter_or_digit(c.cp)) return false;
        i += c.len;
    }
    return true;
}

} // namespace korvanta::sql
