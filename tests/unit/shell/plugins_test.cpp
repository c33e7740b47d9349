/*
 * Checks the shell's gatekeeping helpers against tables of accepted and refused input: which URLs
 * may be opened, which dropped URIs become local paths, which paths a file scope admits and which
 * command names pass the access list. The last two tests cover the base64 codec and the parser
 * that turns a request body into a command and its arguments. The tests share no state; the one
 * that needs real files makes its own temporary folder. Table rows run under SCOPED_TRACE, so a
 * failed expectation names its input and the later rows still run.
 */
#include "shell/bridge.hpp"
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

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

TEST(DroppedPaths, LocalFileUrisOnlyDecoded) {
    struct Case {
        const char *name;
        std::vector<std::string> uris;
        std::vector<std::string> paths;
    };
    // Refused URIs are left out without an error, so the result can be shorter than the input:
    // "several" takes three URIs and gives /a and /b in input order. Escapes are decoded to raw
    // bytes, and C file calls end a path at a NUL, so %00 refuses the whole URI.
    const Case kCases[] = {
        {"escaped blank and trailing line end", {"file:///tmp/a%20b.csv\r\n"}, {"/tmp/a b.csv"}},
        {"this host by name", {"file://localhost/srv/x.sql"}, {"/srv/x.sql"}},
        {"UTF-8 bytes", {"file:///d/%C3%BC.db"}, {"/d/\xC3\xBC.db"}},
        {"another host", {"file://fileserver/share/x"}, {}},
        {"not a file", {"https://example.com/x", "mailto:a@b"}, {}},
        {"a NUL byte", {"file:///tmp/a%00b"}, {}},
        {"bad escape", {"file:///tmp/a%zz"}, {}},
        {"several", {"file:///a", "http://x/", "file:///b"}, {"/a", "/b"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dropped_file_paths(c.uris), c.paths);
    }
}

TEST(DroppedPaths, ADroppedPathIsReachableItsNeighbourIsNot) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "kv-drop-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and root may be read
    // from tmpl only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = tmpl;
    fs::create_directories(root / "folder" / "inner");
    // This name begins with all of "folder", so a plain text prefix test would wrongly admit it.
    fs::create_directories(root / "folder2");
    for (const fs::path &f :
         {root / "folder" / "inner" / "a.sql", root / "folder2" / "b.sql", root / "file.csv", root / "beside.csv"})
        std::ofstream(f) << "x";
    FsScope scope;
    for (const auto &p :
         dropped_file_paths({"file://" + (root / "folder").string(), "file://" + (root / "file.csv").string()}))
        scope.allow_dropped(p);
    struct Case {
        fs::path path;
        bool allowed;
    };
    // A granted folder covers what lies below it, even a file that does not exist yet (new.sql); a
    // granted file covers only itself. The parent of a grant is not covered. folder/../beside.csv
    // starts inside the grant but leads to a sibling, so the dots have to be resolved before
    // comparing.
    const Case kCases[] = {
        {root / "folder", true},
        {root / "folder" / "inner" / "a.sql", true},
        {root / "folder" / "new.sql", true},
        {root / "file.csv", true},
        {root / "beside.csv", false},
        {root / "folder2" / "b.sql", false},
        {root, false},
        {root / "folder" / ".." / "beside.csv", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(scope.allowed(c.path), c.allowed);
    }
    fs::remove_all(root);
}

TEST(AccessList, GrantsTheFrontendsOperationsAndNothingForSecrets) {
    struct Case {
        const char *name;
        bool allowed;
    };
    // Names must match exactly: a trailing blank or other letter case is refused. Grants are per
    // operation, not per plugin, so fs|stat passes while fs|remove does not.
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
    // Lengths 0 to 4 reach each padding case: "f" needs two padding signs, "fo" one, "foo" none.
    // The last sample gives its length because it starts with a NUL byte, which would otherwise
    // end it at once.
    const std::string kSamples[] = {"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)};
    for (const auto &s : kSamples) {
        SCOPED_TRACE(s);
        EXPECT_EQ(base64_decode(base64_encode(s)), s);
    }
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    // "Zm9" is not a multiple of four long, "Z===" has too much padding and "Zm=v" has it before
    // the end. A trailing line feed is refused too, not skipped.
    for (const char *bad : {"Zm9", "Zm9v!", "Z===", "=Zm9", "Zm=v", "Zm9v\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base64_decode(bad).has_value());
    }
}

TEST(IpcRequest, ReadsCommandAndArguments) {
    // A repeated key keeps its last value and one slot, so name reads "B" and members has size 1.
    IpcRequest r = parse_ipc_request(R"({"cmd":"greet","args":{"name":"A","name":"B"}})");
    EXPECT_EQ(r.cmd, "greet");
    ASSERT_NE(r.args.find("name"), nullptr);
    EXPECT_EQ(r.args.find("name")->str, "B");
    EXPECT_EQ(r.args.members.size(), 1u);
    // Missing and null args both read as an object; an array is passed on as it is.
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
            // Reached only when nothing was thrown. ADD_FAILURE records the failure without
            // leaving the loop.
            ADD_FAILURE() << "accepted";
        } catch (const Error &e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

} // namespace
