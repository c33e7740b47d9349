// The PostgreSQL result reader against the real server: binary cells, notices, scripts, COPY.
#include "session/pg_connect.hpp"
#include "support/servers.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvanta;

namespace {

struct PgDriver : ::testing::Test {
    void SetUp() override {
        KV_REQUIRE_SERVERS();
        auto s = test::pg_server();
        session::DbConfig c;
        c.db_type = "postgresql";
        c.host = s.host;
        c.port = s.port;
        c.username = s.user;
        c.password = s.password;
        c.database = s.db;
        conn = session::connect_postgres_plain(session::pg_settings_from_config(c));
    }
    std::unique_ptr<pg::Conn> conn;
};

} // namespace

TEST_F(PgDriver, BinaryCells) {
    auto r = conn->exec_params("SELECT 7::int2, -8::int4, 9007199254740993::int8, 1.5::float4, "
                               "'-Infinity'::float8, true, 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid, "
                               "'2000-01-02 00:00:01'::timestamp, '1999-12-31'::date, '00:00:02.5'::time, "
                               "'{\"a\": 1}'::jsonb, 'héllo'::text, NULL::int4",
                               {}, 1);
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.column_format(0), 1);
    EXPECT_EQ(r.column_type(0), pg::oid::kInt2);
    EXPECT_EQ(r.get_int2(0, 0), 7);
    EXPECT_EQ(r.get_int4(0, 1), -8);
    EXPECT_EQ(r.get_int8(0, 2), 9007199254740993LL);
    EXPECT_EQ(r.get_float4(0, 3), 1.5f);
    EXPECT_TRUE(std::isinf(r.get_float8(0, 4)) && r.get_float8(0, 4) < 0);
    EXPECT_TRUE(r.get_bool(0, 5));
    EXPECT_EQ(r.get_uuid_bytes(0, 6).substr(0, 2), std::string("\xa0\xee"));
    EXPECT_EQ(r.get_timestamp_us(0, 7), 86400LL * 1000000 + 1000000);
    EXPECT_EQ(r.get_date_days(0, 8), -1);
    EXPECT_EQ(r.get_time_us(0, 9), 2500000);
    EXPECT_EQ(r.get_text_like(0, 10), "{\"a\": 1}");
    EXPECT_EQ(r.get_text_like(0, 11), "héllo");
    EXPECT_TRUE(r.is_null(0, 12));
    EXPECT_THROW(r.get_int8(0, 1), std::invalid_argument) << "a size mismatch is refused";
}

TEST_F(PgDriver, ParametersAndTextResults) {
    auto r = conn->exec_params("SELECT $1::int + 1, $2::text IS NULL", {std::string("41"), std::nullopt});
    EXPECT_EQ(r.text(0, 0), "42");
    EXPECT_EQ(r.text(0, 1), "t");
    auto cmd = conn->exec_params("CREATE TEMP TABLE t (x int)");
    EXPECT_EQ(cmd.cmd_status(), "CREATE TABLE");
    EXPECT_EQ(conn->exec_params("INSERT INTO t VALUES (1), (2)").cmd_tuples(), "2");
    // The extended protocol refuses several statements in one text.
    EXPECT_THROW(conn->exec_params("SELECT 1; SELECT 2"), pg::Error);
}

TEST_F(PgDriver, NoticesScriptsAndErrors) {
    auto results = conn->exec_script("DO $$ BEGIN RAISE NOTICE 'first'; RAISE WARNING 'second'; END $$; SELECT 1; "
                                     "SELECT 2, 3");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].cols(), 2);
    auto notices = conn->take_notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].severity, "NOTICE");
    EXPECT_EQ(notices[0].message, "first");
    EXPECT_EQ(notices[1].severity, "WARNING");
    EXPECT_TRUE(conn->take_notices().empty());

    try {
        conn->exec_script("SELECT 1; SELECT * FROM no_such_table; SELECT 3");
        ADD_FAILURE();
    } catch (const pg::Error &e) {
        EXPECT_STREQ(e.what(), "db error");
        EXPECT_EQ(e.sqlstate(), "42P01");
        ASSERT_TRUE(e.report());
        EXPECT_EQ(e.report()->position, "25"); // within the whole script text
        EXPECT_EQ(e.message(), "ERROR: relation \"no_such_table\" does not exist");
    }
    EXPECT_EQ(conn->exec_params("SELECT 5").text(0, 0), "5") << "the connection is usable after a failure";
}

TEST_F(PgDriver, CopyDoesNotWedgeTheSession) {
    conn->exec_params("CREATE TEMP TABLE c (x int)");
    EXPECT_THROW(conn->exec_script("COPY c FROM STDIN"), pg::Error);
    auto out = conn->exec_script("COPY (SELECT 1) TO STDOUT");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].cmd_status(), "COPY 1");
    EXPECT_EQ(conn->exec_params("SELECT 6").text(0, 0), "6");
}
