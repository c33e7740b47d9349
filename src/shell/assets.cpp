/*
 * Serves files built into the program as Brotli data. url_path turns a request target into a path;
 * load_asset finds the matching entry, unpacks it on first use and returns it with its content
 * type. Unpacked bodies stay in a process-wide cache and are shared by pointer, so repeated
 * requests neither decompress nor copy them. content_security_policy builds the matching header
 * value separately.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>

namespace korvanta::shell {

namespace {
const EmbeddedFile *find_exact(const FileTable &t, std::string_view key) {
    for (std::size_t i = 0; i < t.count; ++i)
        if (t.files[i].path == key) return &t.files[i];
    return nullptr;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// For "/settings" the order is "/settings", "/settings.html", "/settings/index.html", then
// "/index.html". An unknown path therefore gets the start page, and the result is null when that
// page is absent too.
const EmbeddedFile *find_asset(const FileTable &table, std::string_view path) {
    std::string key = "/";
    std::size_t start = path.find_first_not_of('/');
    if (start != std::string_view::npos) key.append(path.substr(start));
    if (auto f = find_exact(table, key)) return f;
    if (auto f = find_exact(table, key + ".html")) return f;
    std::string dir = key;
    // Trailing slashes go first, so "/docs/" looks for "/docs/index.html". The root "/" becomes
    // empty and gives "/index.html".
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    if (auto f = find_exact(table, dir + "/index.html")) return f;
    return find_exact(table, "/index.html");
}

std::string_view content_type(std::string_view path) {
    std::string p(path);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return std::tolower(c); });
    struct Entry {
        std::string_view ext, type;
    };
    static constexpr Entry kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto &e : kTypes)
        if (ends_with(p, e.ext)) return e.type;
    return "application/octet-stream";
}

std::string decompress(const EmbeddedFile &f) {
    std::string out(f.raw_size, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written. It must
    // equal raw_size, so a shorter result is rejected as well.
    std::size_t out_size = out.size();
    auto rc = BrotliDecoderDecompress(f.size, f.data, &out_size, reinterpret_cast<uint8_t *>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != f.raw_size)
        throw std::runtime_error("corrupt embedded file " + std::string(f.path));
    return out;
}

std::string url_path(std::string_view target) {
    // The query is cut off before decoding, so an escaped question mark stays in the path:
    // "/a%3Fb?x=1" becomes "/a?b".
    std::size_t end = target.find_first_of("?#");
    if (end != std::string_view::npos) target = target.substr(0, end);
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        // "%41" gives 4 * 16 + 1 = 65, the letter A. Incomplete or non-hex escapes such as "%4" at
        // the end or "%zz" are copied unchanged.
        if (target[i] == '%' && i + 2 < target.size()) {
            int hi = hex_value(target[i + 1]), lo = hex_value(target[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += target[i];
    }
    return out;
}

std::optional<Asset> load_asset(std::string_view path) {
    static std::mutex m;
    // Keyed by the entry's address, so entries must keep their addresses between calls. Nothing is
    // evicted.
    static std::map<const EmbeddedFile *, std::shared_ptr<const std::string>> cache;
    const FileTable table = embedded_files();
    const EmbeddedFile *f = find_asset(table, path);
    if (!f) return std::nullopt;
    std::shared_ptr<const std::string> body;
    {
        std::lock_guard lk(m);
        auto it = cache.find(f);
        if (it != cache.end()) body = it->second;
    }
    if (!body) {
        // Decompression runs outside the lock so that other requests can go on. Two threads may
        // unpack the same file at once; emplace keeps the first body, and each caller returns its
        // own equal copy.
        body = std::make_shared<const std::string>(decompress(*f));
        std::lock_guard lk(m);
        cache.emplace(f, body);
    }
    // The type follows the file found, not the request: "/missing.js" answered with the start page
    // is sent as HTML.
    return Asset{f->path, content_type(f->path), std::move(body)};
}

std::string content_security_policy(std::string_view connect) {
    std::string csp = "default-src 'self'; script-src 'self'; worker-src 'self' blob:; "
                      "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
                      "connect-src ";
    // Inserted as given, so connect must be a valid source list without a semicolon, which would
    // end the directive.
    csp.append(connect);
    csp += "; object-src 'none'; base-uri 'self'; frame-ancestors 'none'";
    return csp;
}

} // namespace korvanta::shell
