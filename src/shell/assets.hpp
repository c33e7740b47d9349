#pragma once
// The frontend files compiled into the program, Brotli-compressed, and how requests find them.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::shell {

struct EmbeddedFile {
    std::string_view path; // "/index.html", "/assets/index-x.js"
    const unsigned char *data;
    std::size_t size;     // compressed
    std::size_t raw_size; // decompressed
};

struct FileTable {
    const EmbeddedFile *files;
    std::size_t count;
};

/// The table generated from frontend/dist at build time.
FileTable embedded_files();

/// The file for a request path: the path, path + ".html", path + "/index.html", then "/index.html".
/// `path` is the URL path (already percent-decoded, no query); nullptr only when nothing matches.
const EmbeddedFile *find_asset(const FileTable &table, std::string_view path);

/// Content type by extension (JavaScript must be text/javascript or module scripts are refused).
std::string_view content_type(std::string_view path);

/// Decompresses one file; throws on corrupt data.
std::string decompress(const EmbeddedFile &f);

/// Percent-decodes a URL path and drops its query and fragment.
std::string url_path(std::string_view target);

struct Asset {
    std::string_view path;
    std::string_view content_type;
    std::shared_ptr<const std::string> body;
};

/// Looks a request up in the embedded table and returns the decompressed file (cached).
std::optional<Asset> load_asset(std::string_view path);

/// The Content-Security-Policy sent with every page; `connect` is the connect-src list.
std::string content_security_policy(std::string_view connect);

} // namespace korvanta::shell
