/*
 * Turns a connected socket into a logged-in libssh2 session, throwing at the first step that
 * fails. Both network steps run through drive: an empty result is reported as the step limit, a
 * non-zero one as libssh2's own error.
 */
#include "drivers/ssh/handshake.hpp"

#include "drivers/ssh/known_hosts.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

namespace korvanta::ssh::detail {

namespace {

void authenticate(LIBSSH2_SESSION *s, int sock, const TunnelOptions &o) {
    // Counted afresh from here: with a 10 s limit, handshake and login together may take about 20
    // s.
    auto deadline = Clock::now() + o.step_limit;
    const auto user_len = static_cast<unsigned>(o.user.size());
    const char *what;
    std::optional<int> rc;
    if (o.key_auth) {
        if (!o.private_key_path) throw Error("private_key_path required for key auth");
        what = "ssh key auth";
        rc = drive(s, sock, deadline, [&] {
            // With a null public key path, libssh2 derives the public key from the private key
            // file.
            return libssh2_userauth_publickey_fromfile_ex(s, o.user.c_str(), user_len, nullptr,
                                                          o.private_key_path->c_str(),
                                                          o.passphrase ? o.passphrase->c_str() : nullptr);
        });
    } else {
        what = "ssh password auth";
        // Kept outside the lambda so the pointer stays valid across repeated calls; an absent
        // password is tried as an empty one.
        const std::string password = o.password.value_or("");
        rc = drive(s, sock, deadline, [&] {
            return libssh2_userauth_password_ex(s, o.user.c_str(), user_len, password.c_str(),
                                                static_cast<unsigned>(password.size()), nullptr);
        });
    }
    if (!rc) throw Error(fmt::format("{}: {}", what, limit_text(o.step_limit)));
    if (*rc != 0) throw Error(fmt::format("{}: {}", what, last_error(s)));
    if (!libssh2_userauth_authenticated(s)) throw Error("SSH authentication failed");
}

} // namespace

Session handshake(int sock, const TunnelOptions &o) {
    // Owns the session, so a throw below frees it; the socket is not closed here.
    Session session(libssh2_session_init());
    if (!session) throw Error("ssh session: the session could not be created");
    // Set before the handshake, since a blocking call could outlast the deadline.
    libssh2_session_set_blocking(session.get(), 0);

    auto hs = drive(session.get(), sock, Clock::now() + o.step_limit,
                    [&] { return libssh2_session_handshake(session.get(), sock); });
    if (!hs) throw Error(fmt::format("ssh handshake: {}", limit_text(o.step_limit)));
    if (*hs != 0) throw Error(fmt::format("ssh handshake: {}", last_error(session.get())));

    // Must precede authentication, so no password reaches a server whose key was refused.
    check_host_key(session.get(), o);
    authenticate(session.get(), sock, o);
    return session;
}

} // namespace korvanta::ssh::detail
