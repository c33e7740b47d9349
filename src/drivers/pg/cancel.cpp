// The cancel request inside TLS: SSLRequest, the handshake with the connection's own settings, then
// the 16-byte CancelRequest. libpq 15 only sends it in the clear.
#include "drivers/pg/pg.hpp"
#include "util/socket_options.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace korvanta::pg {

namespace {

constexpr std::uint32_t kSslRequestCode = 80877103;
constexpr std::uint32_t kCancelRequestCode = 80877102;

// Closes the socket on every early return. In cancel_over_tls it is declared before the SSL
// objects, so it is destroyed after them.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Takes the oldest queued OpenSSL error and empties this thread's queue, so a later failure cannot
// pick up a stale reason. The fallback serves when the queue is empty or the code has no text.
std::string openssl_reason(const char *fallback) {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    const char *r = e ? ERR_reason_error_string(e) : nullptr;
    return r ? r : fallback;
}

// Writes v in network byte order, so 16 becomes the bytes 00 00 00 10. The memcpy allows any
// alignment of the target.
void put_u32(unsigned char *at, std::uint32_t v) {
    std::uint32_t n = htonl(v);
    std::memcpy(at, &n, 4);
}

bool is_ip_literal(const std::string &h) {
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

// No prompt for a key passphrase: an encrypted key is refused, as on the connection itself.
int no_passphrase(char *, int, int, void *) {
    return 0;
}

// Socket options as the connection's own: the connect timeout bounds every step, and a peer that
// stops answering is noticed.
void set_socket_options(int fd, int timeout_s) {
    // A connect timeout of 0 or less becomes 10 s, and set_keepalive then receives 10000.
    timeval tv{};
    tv.tv_sec = timeout_s > 0 ? timeout_s : 10;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    set_keepalive(fd, static_cast<unsigned>(tv.tv_sec) * 1000);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

// Returns nullopt once the request has been sent, otherwise the reason it was not. Success does
// not say that the statement was stopped, because the protocol has no reply to a cancel request.
std::optional<std::string> CancelToken::cancel_over_tls() const {
    if (!pid_ || !key_ || address_.empty())
        return std::string("cannot send the cancel request over TLS: the connection's cancel key is unknown");
    // The bytes are the socket address libpq dialled, so no name is resolved again.
    // read_cancel_key lets through only IPv4 and IPv6 lengths, which fit in sockaddr_storage.
    sockaddr_storage addr{};
    std::memcpy(&addr, address_.data(), address_.size());
    Fd s;
    s.fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0) return fmt::format("could not create socket: {}", std::strerror(errno));
    // Set before connect, because on Linux the send timeout also bounds the connect itself.
    set_socket_options(s.fd, params_.connect_timeout_s);
    if (::connect(s.fd, reinterpret_cast<const sockaddr *>(&addr), static_cast<socklen_t>(address_.size())) != 0)
        return fmt::format("could not connect to the server for the cancel request: {}", std::strerror(errno));

    unsigned char ssl_request[8];
    put_u32(ssl_request, 8);
    put_u32(ssl_request + 4, kSslRequestCode);
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // could end the process.
    if (::send(s.fd, ssl_request, sizeof ssl_request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof ssl_request))
        return fmt::format("could not send SSL negotiation packet: {}", std::strerror(errno));
    char answer = 0;
    // Exactly one byte is read; what follows belongs to the TLS handshake and must stay in the
    // socket for OpenSSL.
    ssize_t got = ::recv(s.fd, &answer, 1, 0);
    if (got != 1) return std::string("could not receive the server's answer to the SSL negotiation packet");
    // There is no fallback to plain text, so the cancel key does not leave unencrypted.
    if (answer != 'S') return std::string("server does not support SSL, but SSL was required");

    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx) return std::string("could not create SSL context");
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_default_passwd_cb(ctx.get(), &no_passphrase);
    const bool verify = params_.tls == ConnectParams::Tls::VerifyCa || params_.tls == ConnectParams::Tls::VerifyFull;
    if (verify) {
        if (!params_.root_cert || SSL_CTX_load_verify_locations(ctx.get(), params_.root_cert->c_str(), nullptr) != 1)
            return fmt::format("could not read root certificate file: {}", openssl_reason("no file"));
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    } else {
        // Require asks for encryption only, so the certificate is not checked.
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    }
    // A client certificate is used only when both files are configured, and the key must match the
    // certificate.
    if (params_.client_cert && params_.client_key) {
        if (SSL_CTX_use_certificate_chain_file(ctx.get(), params_.client_cert->c_str()) != 1)
            return fmt::format("could not load SSL certificate: {}", openssl_reason("unreadable file"));
        if (SSL_CTX_use_PrivateKey_file(ctx.get(), params_.client_key->c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx.get()) != 1)
            return fmt::format("could not load private key: {}", openssl_reason("unreadable file"));
    }
    std::unique_ptr<SSL, void (*)(SSL *)> ssl(SSL_new(ctx.get()), SSL_free);
    if (!ssl) return std::string("could not create SSL session");
    // The name checked is the configured host, also when the address dialled is a tunnel's.
    const std::string &name = params_.host;
    // The TLS server name extension carries host names only, so an address literal is left out.
    if (!is_ip_literal(name)) SSL_set_tlsext_host_name(ssl.get(), name.c_str());
    if (params_.tls == ConnectParams::Tls::VerifyFull) {
        X509_VERIFY_PARAM *vp = SSL_get0_param(ssl.get());
        // An address is matched against the certificate's IP entries and a name against its DNS
        // entries. VerifyCa skips this and checks the chain alone.
        int ok = is_ip_literal(name) ? X509_VERIFY_PARAM_set1_ip_asc(vp, name.c_str())
                                     : X509_VERIFY_PARAM_set1_host(vp, name.c_str(), name.size());
        if (ok != 1) return fmt::format("could not set the host name to check: {}", name);
    }
    // SSL_set_fd does not hand over ownership; the Fd object still closes the socket.
    SSL_set_fd(ssl.get(), s.fd);
    if (SSL_connect(ssl.get()) != 1) {
        // The verification result is looked at first because it names the actual certificate
        // problem, where the error queue only gives a general handshake reason.
        long vr = SSL_get_verify_result(ssl.get());
        if (verify && vr != X509_V_OK)
            return fmt::format("SSL error: certificate verify failed: {}", X509_verify_cert_error_string(vr));
        return fmt::format("SSL error: {}", openssl_reason("handshake failed"));
    }

    // Four 32-bit fields in network order: the total length 16, the request code, the process id
    // and the key.
    unsigned char request[16];
    put_u32(request, 16);
    put_u32(request + 4, kCancelRequestCode);
    put_u32(request + 8, *pid_);
    put_u32(request + 12, *key_);
    if (SSL_write(ssl.get(), request, sizeof request) != static_cast<int>(sizeof request))
        return fmt::format("could not send cancel packet: {}", openssl_reason("write failed"));
    // The server answers nothing and closes the connection once it has the request; waiting for
    // that close keeps the request from being lost to a reset of a connection closed too early.
    char sink[256];
    // A close, an error or the receive timeout ends the loop, and each counts as success because
    // the request is already written.
    while (SSL_read(ssl.get(), sink, sizeof sink) > 0) {
    }
    ERR_clear_error();
    return std::nullopt;
}

} // namespace korvanta::pg
