/*
 * Runs two base64 decoders over tables of cases. The strict one takes a single unbroken, fully
 * padded text and answers nullopt for anything else; the line-based one skips white space, accepts
 * missing padding and explains a refusal through its error string.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace korvanta;

TEST(Base64, StrictDecodeAndEncodeRoundTrip) {
    struct Case {
        const char *name;
        std::string text;
        std::optional<std::string> bytes;
    };
    const Case kCases[] = {
        {"empty", "", std::string()},
        {"two pads", "YQ==", std::string("a")},
        {"one pad", "YWI=", std::string("ab")},
        {"no pad", "YWJj", std::string("abc")},
        {"length not a multiple of four", "YWJ", std::nullopt},
        {"pad inside", "YQ==YWJj", std::nullopt},
        {"character outside the alphabet", "YW*j", std::nullopt},
        {"line break", "YWJj\nYWJj", std::nullopt},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
        if (c.bytes) {
            // Encoding is checked just for accepted texts, and must give back the same characters,
            // padding included.
            EXPECT_EQ(base64_encode(*c.bytes), c.text);
        }
    }
}

TEST(Base64, LinesSkipBlanksAndReportWhatIsWrong) {
    struct Case {
        const char *name;
        std::string text;
        std::string result; // the bytes, or "error: " and the text
    };
    const Case kCases[] = {
        {"wrapped lines", "YWJj\r\nZGVm\n  Zw==\n", "abcdefg"},
        {"padding left out", "YWJjZA", "abcd"},
        {"character outside the alphabet", "YW*j", "error: invalid base64 character \"*\""},
        {"digit after the padding", "YQ==Y", "error: invalid base64 character \"Y\""},
        {"one digit too many", "YWJjZ", "error: invalid base64 length"},
        {"three pads", "YQ===", "error: invalid base64 length"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string err;
        auto bytes = base64_decode_lines(c.text, err);
        // Value and error share one expected string. In YWJjZ the four digits YWJj give abc, and
        // the lone Z carries 6 bits, too few for a byte, hence the length error.
        EXPECT_EQ(bytes ? *bytes : "error: " + err, c.result);
    }
}
