#include "shell/assets.hpp"

#include <gtest/gtest.h>

using namespace korvanta::shell;

namespace {

const unsigned char kNone[] = {0};
const EmbeddedFile kFiles[] = {
    {"/index.html", kNone, 0, 0},    {"/about.html", kNone, 0, 0},         {"/docs/index.html", kNone, 0, 0},
    {"/assets/app.js", kNone, 0, 0}, {"/assets/app.js.html", kNone, 0, 0},
};
const FileTable kTable{kFiles, std::size(kFiles)};

TEST(AssetLookup, TriesThePathThenHtmlThenIndexThenTheEntryPage) {
    struct Case {
        const char *name;
        const char *request;
        const char *found;
    };
    const Case kCases[] = {
        {"root", "/", "/index.html"},
        {"empty", "", "/index.html"},
        {"exact file", "/assets/app.js", "/assets/app.js"},
        {"exact wins over .html", "/assets/app.js", "/assets/app.js"},
        {"with .html", "/about", "/about.html"},
        {"directory index", "/docs", "/docs/index.html"},
        {"directory index with slash", "/docs/", "/docs/index.html"},
        {"missing file", "/assets/missing.js", "/index.html"},
        {"missing directory", "/nothing/here/", "/index.html"},
        {"no leading slash", "about", "/about.html"},
        {"doubled slashes", "//assets/app.js", "/assets/app.js"},
        {"dotted path stays in the table", "/../../etc/passwd", "/index.html"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const EmbeddedFile *f = find_asset(kTable, c.request);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->path, c.found);
    }
    const FileTable empty{kFiles, 0};
    EXPECT_EQ(find_asset(empty, "/"), nullptr);
}

TEST(AssetLookup, ContentTypesByExtension) {
    struct Case {
        const char *path;
        const char *type;
    };
    const Case kCases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/a/main-x1.js", "text/javascript; charset=utf-8"},
        {"/a/worker.mjs", "text/javascript; charset=utf-8"},
        {"/a/UPPER.JS", "text/javascript; charset=utf-8"},
        {"/a/index.css", "text/css; charset=utf-8"},
        {"/a/codicon.ttf", "font/ttf"},
        {"/a/outfit.woff2", "font/woff2"},
        {"/a/font.woff", "font/woff"},
        {"/a/logo.svg", "image/svg+xml"},
        {"/a/data.json", "application/json"},
        {"/a/mod.wasm", "application/wasm"},
        {"/a/pic.png", "image/png"},
        {"/a/blob.bin", "application/octet-stream"},
        {"/a/noext", "application/octet-stream"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(content_type(c.path), c.type);
    }
}

TEST(AssetLookup, UrlPathsAreDecodedWithoutQuery) {
    struct Case {
        const char *target;
        const char *path;
    };
    const Case kCases[] = {
        {"/assets/a.js?v=1", "/assets/a.js"}, {"/index.html#token=abc", "/index.html"}, {"/a%20b.css", "/a b.css"},
        {"/bad%zzescape", "/bad%zzescape"},   {"/trailing%2", "/trailing%2"},           {"/", "/"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(url_path(c.target), c.path);
    }
}

TEST(EmbeddedFiles, EveryFileDecompressesToItsSizeAndTheEntryPageIsThere) {
    const FileTable t = embedded_files();
    ASSERT_GT(t.count, 0u);
    for (std::size_t i = 0; i < t.count; ++i) {
        SCOPED_TRACE(std::string(t.files[i].path));
        EXPECT_EQ(t.files[i].path.front(), '/');
        EXPECT_EQ(decompress(t.files[i]).size(), t.files[i].raw_size);
    }
    auto index = load_asset("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->path, "/index.html");
    EXPECT_NE(index->body->find("<title>Korvanta</title>"), std::string::npos);
    // A second load serves the same decompressed bytes.
    EXPECT_EQ(load_asset("/index.html")->body, index->body);
}

TEST(EmbeddedFiles, PolicyAllowsOnlyOwnOriginAndBlobWorkers) {
    const std::string csp = content_security_policy("'self'");
    for (const char *part : {"default-src 'self'", "script-src 'self';", "worker-src 'self' blob:",
                             "style-src 'self' 'unsafe-inline'", "connect-src 'self';", "object-src 'none'"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(csp.find(part), std::string::npos);
    }
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

} // namespace
