#include "shell/bridge.hpp"
#include "util/base64.hpp"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::shell;

namespace {

TEST(OpenerScope, WebMailAndPhoneUrlsOnly) {
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case kCases[] = {
        {"https://example.com/x", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:a@b.c", true},
        {"tel:+3112345", true},
        {"http:example.com", false},
        {"https:/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://host", false},
        {"", false},
        {" https://x", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(opener_url_allowed(c.url), c.allowed);
    }
}

TEST(AccessList, GrantsTheFrontendsOperationsAndNothingForSecrets) {
    struct Case {
        const char *name;
        bool allowed;
    };
    const Case kCases[] = {
        {"plugin:dialog|open", true},       {"plugin:dialog|save", true},        {"plugin:dialog|message", true},
        {"plugin:fs|read_text_file", true}, {"plugin:fs|write_text_file", true}, {"plugin:fs|write_file", true},
        {"plugin:fs|stat", true},           {"plugin:opener|open_url", true},    {"plugin:window|set_title", true},
        {"plugin:event|listen", true},      {"plugin:event|unlisten", true},     {"plugin:dialog|confirm", false},
        {"plugin:event|emit", false},       {"plugin:event|emit_to", false},     {"plugin:keyring|get_password", false},
        {"plugin:fs|remove", false},        {"plugin:dialog|open ", false},      {"PLUGIN:dialog|open", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acl_allows(c.name), c.allowed);
    }
}

TEST(Base64, RoundTripsAndRefusesBadText) {
    const std::string kSamples[] = {"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)};
    for (const auto &s : kSamples) {
        SCOPED_TRACE(s);
        EXPECT_EQ(base64_decode(base64_encode(s)), s);
    }
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    for (const char *bad : {"Zm9", "Zm9v!", "Z===", "=Zm9", "Zm=v", "Zm9v\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base64_decode(bad).has_value());
    }
}

TEST(IpcRequest, ReadsCommandAndArguments) {
    IpcRequest r = parse_ipc_request(R"({"cmd":"greet","args":{"name":"A","name":"B"}})");
    EXPECT_EQ(r.cmd, "greet");
    ASSERT_NE(r.args.find("name"), nullptr);
    EXPECT_EQ(r.args.find("name")->str, "B");
    EXPECT_EQ(r.args.members.size(), 1u);
    EXPECT_TRUE(parse_ipc_request(R"({"cmd":"x"})").args.is_object());
    EXPECT_TRUE(parse_ipc_request(R"({"cmd":"x","args":null})").args.is_object());
    EXPECT_TRUE(parse_ipc_request(R"({"cmd":"x","args":[1]})").args.is_array());

    struct Case {
        const char *body;
        const char *error;
    };
    const Case kCases[] = {
        {"[]", "invalid IPC request: expected an object with `cmd` and `args`"},
        {R"({"cmd":1})", "invalid IPC request: `cmd` must be a string"},
        {R"({"args":{}})", "invalid IPC request: `cmd` must be a string"},
        {"{", "invalid IPC request: EOF while parsing an object at line 1 column 1"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.body);
        try {
            parse_ipc_request(c.body);
            ADD_FAILURE() << "accepted";
        } catch (const Error &e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

} // namespace
