/*
 * Builds the statements for a PostgreSQL role request. Drop, grant and revoke go straight to the
 * statement builder; create and edit first have their password replaced by a SCRAM verifier, and
 * edit also loads the role's present state from the server so the builder can work against it.
 * Verifiers are kept in one cache for the whole process, shared by all connections and guarded by
 * a mutex.
 */
#include "objects/role_statements.hpp"

#include "objects/commands_pg.hpp"
#include "sql/identifiers.hpp"
#include "util/error.hpp"

#include <fmt/format.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <map>
#include <mutex>
#include <type_traits>

namespace korvanta::objects {

using namespace detail;
using sql::validate_identifier;

namespace {

// The expiry comparison is the server's, so any text it accepts for VALID UNTIL compares right.
constexpr const char *kRoleStateSql =
    "SELECT rolcanlogin, rolsuper, rolcreatedb, rolcreaterole, rolinherit, rolreplication, rolbypassrls, "
    "rolconnlimit::int8, CASE WHEN NULLIF($2::text, '') IS NULL THEN rolvaliduntil IS NULL OR rolvaliduntil = "
    "'infinity' ELSE rolvaliduntil IS NOT DISTINCT FROM NULLIF($2::text, '')::timestamptz END AS same_expiry "
    "FROM pg_roles WHERE rolname = $1::text";

// Lists the roles that the given role belongs to, not its own members: roleid is the group and
// member the role asked about. DISTINCT folds a membership recorded under several grantors into
// one row, and the ordering makes the result repeatable.
constexpr const char *kMemberOfSql =
    "SELECT DISTINCT g.rolname FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles m ON "
    "m.oid = a.member WHERE m.rolname = $1::text ORDER BY g.rolname";

// Verifiers made so far, so that a preview and the statement staged after it carry the same text.
// Keyed by a keyed hash of connection id, role and password: no password text stays in memory.
// Bounded; emptied when full, which only costs a fresh salt.
class VerifierCache {
public:
    // RAND_bytes returns 1 on success. The key is drawn once per process; if this throws, the
    // static in role_verifier stays unconstructed and the next call tries again.
    VerifierCache() {
        if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) throw Error("could not generate a cache key");
    }
    // Returns the same verifier for the same connection id, role and password while the entry
    // lives. A changed password gives another key and so a new verifier.
    std::string get(pg::Conn &conn, const std::string &connection_id, const std::string &role,
                    const std::string &password) {
        std::string id;
        // The zero byte after each part keeps boundaries distinct: without it, role ab with
        // password c and role a with password bc would form the same input.
        for (const std::string *part : {&connection_id, &role, &password})
            id.append(*part).push_back('\0');
        std::array<unsigned char, 32> digest{};
        unsigned int len = 0;
        // HMAC with SHA-256 writes exactly 32 bytes, the size of digest.
        HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
             reinterpret_cast<const unsigned char *>(id.data()), id.size(), digest.data(), &len);
        std::fill(id.begin(), id.end(), '\0');
        std::string key(reinterpret_cast<const char *>(digest.data()), digest.size());
        // Held through the derivation as well, so two threads asking for the same key get one
        // verifier instead of two with different salts. Other callers wait meanwhile.
        std::lock_guard lock(mu_);
        if (auto it = made_.find(key); it != made_.end()) return it->second;
        std::string verifier;
        try {
            verifier = conn.scram_verifier(password);
        } catch (const pg::Error &e) {
            throw Error("could not derive the password verifier: " + e.message());
        }
        // With 64 entries stored, the next new one empties the map and is then the sole entry.
        // This comes after the derivation, so a failed one discards nothing.
        if (made_.size() >= kMax) made_.clear();
        // The verifier is copied into the map, not moved, because it is returned below.
        made_.emplace(std::move(key), verifier);
        return verifier;
    }

private:
    static constexpr std::size_t kMax = 64;
    std::array<unsigned char, 32> key_{};
    std::mutex mu_;
    std::map<std::string, std::string> made_;
};

std::string role_verifier(pg::Conn &conn, const std::string &connection_id, const std::string &role,
                          const std::string &password) {
    // Created on first use; the language guarantees that concurrent first calls construct it once.
    static VerifierCache cache;
    return cache.get(conn, connection_id, role, password);
}

// The column numbers follow the select list of kRoleStateSql, so the two must be changed together.
RoleState role_state(pg::Conn &conn, const std::string &role, const std::string &valid_until) {
    pg::Result r = run(conn, kRoleStateSql, {role, valid_until});
    // Role names are unique in pg_roles, so anything but one row means the role does not exist.
    if (r.rows() != 1) throw Error(fmt::format("Role not found: {}", role));
    RoleState s;
    s.login = flag(r, 0, 0);
    s.superuser = flag(r, 0, 1);
    s.createdb = flag(r, 0, 2);
    s.createrole = flag(r, 0, 3);
    s.inherit = flag(r, 0, 4);
    s.replication = flag(r, 0, 5);
    s.bypassrls = flag(r, 0, 6);
    s.connection_limit = std::stoll(text(r, 0, 7));
    // The server decides this: an empty valid_until matches a role whose expiry is null or
    // infinity, any other text is compared as a timestamp.
    s.same_expiry = flag(r, 0, 8);
    pg::Result m = run(conn, kMemberOfSql, {role});
    for (int i = 0; i < m.rows(); ++i)
        s.member_of.push_back(text(m, i, 0));
    return s;
}

} // namespace

Statements build_pg_role_ddl(pg::Conn &conn, const std::string &connection_id, const json::Node &params) {
    RoleParams p;
    try {
        p = read_params<RoleParams>(params);
    } catch (const json::ReadError &e) {
        throw Error(e.message());
    }
    // Yields a pointer to the shared attributes for create and edit, and null for the other
    // actions. The lambda takes its argument by reference, so the pointer leads into p itself and
    // writing the password through it changes what the builder later sees.
    auto *attrs = std::visit(
        [](auto &a) -> role_action::Attributes * {
            if constexpr (std::is_base_of_v<role_action::Attributes, std::decay_t<decltype(a)>>) return &a;
            return nullptr;
        },
        p.action.v);
    if (!attrs) return role_ddl(p);
    // Comes before the password step, so a rejected name costs no derivation and adds no cache
    // entry.
    if (!p.name.empty()) validate_identifier(p.name);
    // Every password leaves as a verifier, made by libpq so that non-ASCII text is normalised as the
    // server's login expects.
    if (!attrs->password.empty()) attrs->password = role_verifier(conn, connection_id, p.name, attrs->password);
    // A new role has no earlier state to compare with, so create stops here without querying the
    // server.
    if (std::holds_alternative<role_action::Create>(p.action.v)) return role_ddl(p);
    // Repeated without the emptiness test, so for an edit even an empty name goes through
    // validation before the lookup.
    validate_identifier(p.name);
    return role_edit_ddl(p, role_state(conn, p.name, attrs->valid_until));
}

} // namespace korvanta::objects
