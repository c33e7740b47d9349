#include "drivers/ssh/known_hosts.hpp"

#include "drivers/ssh/session_io.hpp"
#include "util/error.hpp"
#include "util/os_error.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace korvanta::ssh::detail {

namespace {

int knownhost_key_type(int hostkey_type) {
    switch (hostkey_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return 0;
    }
}

constexpr int kKeyTypes[] = {LIBSSH2_KNOWNHOST_KEY_SSHRSA,    LIBSSH2_KNOWNHOST_KEY_SSHDSS,
                             LIBSSH2_KNOWNHOST_KEY_ECDSA_256, LIBSSH2_KNOWNHOST_KEY_ECDSA_384,
                             LIBSSH2_KNOWNHOST_KEY_ECDSA_521, LIBSSH2_KNOWNHOST_KEY_ED25519};

// OpenSSH's host patterns ("*", "?", "!" negation, comma lists); libssh2 compares names only as
// whole texts, so lines with patterns are judged here and never given to it.
bool is_pattern_list(std::string_view hosts) {
    return hosts.find_first_of("*?!") != std::string_view::npos;
}

// OpenSSH's match_pattern: "*" any run, "?" one character, everything else itself.
bool glob_match(std::string_view s, std::string_view p) {
    std::size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++si;
            ++pi;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// OpenSSH's match_hostname: a negated pattern that matches rules the line out, else any
// positive one that matches counts.
bool host_list_matches(std::string_view name, std::string_view list) {
    const std::string host = ascii_lower(name);
    bool positive = false;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        std::string_view item =
            list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        bool negated = !item.empty() && item.front() == '!';
        if (negated) item.remove_prefix(1);
        if (glob_match(host, ascii_lower(item))) {
            if (negated) return false;
            positive = true;
        }
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return positive;
}

// A line with host patterns, judged here (host patterns, key type name, key blob).
struct PatternEntry {
    std::string hosts;
    std::string key_type;
    std::string key;
};

const char *key_type_name(int hostkey_type) {
    switch (hostkey_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return "ssh-rsa";
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return "ssh-dss";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return "ecdsa-sha2-nistp256";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return "ecdsa-sha2-nistp384";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return "ecdsa-sha2-nistp521";
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return "ssh-ed25519";
    default:
        return "";
    }
}

// The key blob of a line's base64 field; empty when it is not base64.
std::string decode_key(std::string_view b64) {
    if (b64.empty() || b64.size() % 4 != 0) return {};
    std::string out(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0) return {};
    std::size_t pad = 0;
    for (std::size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i)
        ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// OpenSSH's name for a host: the name alone on port 22, else "[name]:port".
std::string known_hosts_name(const std::string &host, std::uint16_t port) {
    return port == 22 ? host : fmt::format("[{}]:{}", host, port);
}

std::string read_whole_file(const std::string &path, bool &missing) {
    missing = false;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            missing = true;
            return {};
        }
        throw Error(fmt::format("ssh known hosts: cannot read {}: {}", path, os_error_message(errno)));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Error(fmt::format("ssh known hosts: cannot read {}: not a regular file", path));
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(fmt::format("ssh known hosts: cannot read {}: {}", path, os_error_message(errno)));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Loads the file line by line. Lines libssh2 cannot read (certificate authorities, key types it
// does not know) are skipped as OpenSSH skips what it cannot use; revocations cannot be honoured
// here, so a file that has any is refused rather than half-obeyed.
void load_known_hosts(LIBSSH2_KNOWNHOSTS *hosts, const std::string &path, std::vector<PatternEntry> &patterns) {
    bool missing = false;
    std::string text = read_whole_file(path, missing);
    if (missing) return;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        std::size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos || line[b] == '#') continue;
        if (line.compare(b, 8, "@revoked") == 0)
            throw Error(fmt::format("ssh known hosts: {} has @revoked entries, which are not supported", path));
        if (line[b] != '@' && line[b] != '|') {
            std::istringstream fields(line.substr(b));
            PatternEntry e;
            std::string blob;
            fields >> e.hosts >> e.key_type >> blob;
            if (is_pattern_list(e.hosts)) {
                e.key = decode_key(blob);
                patterns.push_back(std::move(e));
                continue;
            }
        }
        libssh2_knownhost_readline(hosts, line.c_str() + b, line.size() - b, LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    }
}

// Appends one line, so that the rest of the file (comments, entries libssh2 cannot read) stays
// exactly as it was.
void append_known_host(const std::string &path, const std::string &line) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        if (std::filesystem::create_directories(dir, ec))
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    Fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        throw Error(
            fmt::format("ssh known hosts: cannot record the host key in {}: {}", path, os_error_message(errno)));
    std::string out = line;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 &&
        last != '\n')
        out.insert(out.begin(), '\n');
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(fd.get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw Error(
                fmt::format("ssh known hosts: cannot record the host key in {}: {}", path, os_error_message(errno)));
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

void check_host_key(LIBSSH2_SESSION *s, const TunnelOptions &o) {
    std::size_t len = 0;
    int type = 0;
    const char *key = libssh2_session_hostkey(s, &len, &type);
    if (!key) throw Error(fmt::format("ssh host key: {}", last_error(s)));
    int key_type = knownhost_key_type(type);
    if (!key_type) throw Error("ssh host key: the server's host key type is not supported");
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsFree> hosts(libssh2_knownhost_init(s));
    if (!hosts) throw Error(fmt::format("ssh known hosts: {}", last_error(s)));
    std::vector<PatternEntry> patterns;
    load_known_hosts(hosts.get(), o.known_hosts_path, patterns);

    std::string name = known_hosts_name(o.host, o.port);
    const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
    int rc = libssh2_knownhost_check(hosts.get(), name.c_str(), key, len, mask | key_type, nullptr);
    if (rc == LIBSSH2_KNOWNHOST_CHECK_MATCH) return;
    if (rc == LIBSSH2_KNOWNHOST_CHECK_FAILURE) throw Error(fmt::format("ssh known hosts: {}", last_error(s)));
    bool mismatch = rc == LIBSSH2_KNOWNHOST_CHECK_MISMATCH;
    // As OpenSSH: a line whose patterns take in the host and that holds this key makes the host
    // known; one that holds another key (of any type) makes it a changed host.
    const std::string_view offered(key, len);
    for (const auto &e : patterns) {
        if (!host_list_matches(name, e.hosts)) continue;
        if (e.key_type == key_type_name(type) && e.key == offered) return;
        mismatch = true;
    }
    // A host recorded with a key of another type only is no new host: a server that now offers a
    // type the record lacks is refused like one whose key changed.
    for (int t : kKeyTypes)
        if (!mismatch && t != key_type)
            mismatch = libssh2_knownhost_check(hosts.get(), name.c_str(), key, len, mask | t, nullptr) ==
                       LIBSSH2_KNOWNHOST_CHECK_MISMATCH;
    if (mismatch)
        throw Error(fmt::format("ssh host key mismatch: the host key of {} port {} does not match the one recorded "
                                "in {}",
                                o.host, o.port, o.known_hosts_path));

    libssh2_knownhost *entry = nullptr;
    if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, len, nullptr, 0, mask | key_type, &entry) != 0)
        throw Error(fmt::format("ssh known hosts: {}", last_error(s)));
    std::string line(8192, '\0');
    std::size_t out = 0;
    if (libssh2_knownhost_writeline(hosts.get(), entry, line.data(), line.size(), &out,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0)
        throw Error(fmt::format("ssh known hosts: {}", last_error(s)));
    line.resize(out);
    if (line.empty() || line.back() != '\n') line += '\n';
    append_known_host(o.known_hosts_path, line);
}

} // namespace korvanta::ssh::detail
