#pragma once
// Role statements built against the live server: passwords become verifiers on the connection,
// and an edit is compared with what pg_roles and pg_auth_members hold.
#include "drivers/pg/pg.hpp"
#include "objects/ddl/pg_object_ddl.hpp"

#include <string>

namespace korvanta::objects {

/// The statements of a "role" request on `conn` (the connection `connection_id` names). Throws Error.
Statements build_pg_role_ddl(pg::Conn &conn, const std::string &connection_id, const json::Node &params);

} // namespace korvanta::objects
