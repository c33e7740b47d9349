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
    // GoogleTest builds a new fixture for each test, so temporary tables, pending notices and
    // transaction state never pass from one test to the next.
    std::unique_ptr<pg::Conn> conn;
};

} // namespace

TEST_F(PgDriver, BinaryCells) {
    // The last argument asks for binary results. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so a detour through floating point would show. 1.5 is exact in binary, so it
    // can be compared with plain equality.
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
    // The cell holds the 16 raw bytes, not hex digits: A0EE... begins with the bytes a0 and ee.
    EXPECT_EQ(r.get_uuid_bytes(0, 6).substr(0, 2), std::string("\xa0\xee"));
    // PostgreSQL counts from 2000-01-01, so one day and one second later is 86401000000
    // microseconds.
    EXPECT_EQ(r.get_timestamp_us(0, 7), 86400LL * 1000000 + 1000000);
    // The day before that epoch, hence negative.
    EXPECT_EQ(r.get_date_days(0, 8), -1);
    EXPECT_EQ(r.get_time_us(0, 9), 2500000);
    // Binary jsonb has a version byte ahead of its text; the reader must strip it.
    EXPECT_EQ(r.get_text_like(0, 10), "{\"a\": 1}");
    EXPECT_EQ(r.get_text_like(0, 11), "héllo");
    EXPECT_TRUE(r.is_null(0, 12));
    // Column 1 is an int4 of four bytes, read here as eight.
    EXPECT_THROW(r.get_int8(0, 1), std::invalid_argument) << "a size mismatch is refused";
}

TEST_F(PgDriver, ParametersAndTextResults) {
    // Parameters travel as text and std::nullopt as SQL NULL. With no format given the results are
    // text too, so true arrives as "t".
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
    // Each statement yields its own result, the DO block included, hence three.
    auto results = conn->exec_script("DO $$ BEGIN RAISE NOTICE 'first'; RAISE WARNING 'second'; END $$; SELECT 1; "
                                     "SELECT 2, 3");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].cols(), 2);
    // Taking the notices also empties the store, which the second call below confirms.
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
        // Counted from 1: "SELECT 1; " takes 10 characters and "SELECT * FROM " 14 more, so the
        // table name starts at 25.
        EXPECT_EQ(e.report()->position, "25"); // within the whole script text
        EXPECT_EQ(e.message(), "ERROR: relation \"no_such_table\" does not exist");
    }
    EXPECT_EQ(conn->exec_params("SELECT 5").text(0, 0), "5") << "the connection is usable after a failure";
}

TEST_F(PgDriver, CopyDoesNotWedgeTheSession) {
    conn->exec_params("CREATE TEMP TABLE c (x int)");
    // The server now waits for rows nobody will send; the driver has to end the copy itself, or
    // the session would stay in copy mode and the statements below would fail.
    EXPECT_THROW(conn->exec_script("COPY c FROM STDIN"), pg::Error);
    auto out = conn->exec_script("COPY (SELECT 1) TO STDOUT");
    ASSERT_EQ(out.size(), 1u);
    // The number in the tag is the count of rows copied; the rows themselves add no further
    // results.
    EXPECT_EQ(out[0].cmd_status(), "COPY 1");
    EXPECT_EQ(conn->exec_params("SELECT 6").text(0, 0), "6");
}

// Statements queued without waiting are answered in order; a failed one throws its own error and
// the ones behind it are still answered; leaving the queue reads off what is pending.
TEST_F(PgDriver, PipelinedStatementsAnswerInOrder) {
    // The explicit transaction carries the failure of the division over to the statement behind
    // it.
    conn->exec_script("BEGIN");
    {
        pg::Pipeline pipe(*conn);
        pipe.send("SELECT 1 AS a");
        pipe.send("SELECT x FROM generate_series(1, 3) AS x");
        pipe.send("SELECT 1 / 0");
        pipe.send("SELECT 2");
        // Counts statements sent but not yet taken. A take that throws uses up its answer as well,
        // so four takes bring it to 0.
        EXPECT_EQ(pipe.pending(), 4);
        pg::Result one = pipe.take();
        EXPECT_EQ(one.column_name(0), "a");
        EXPECT_EQ(one.text(0, 0), "1");
        EXPECT_EQ(pipe.take().rows(), 3);
        try {
            (void)pipe.take();
            ADD_FAILURE() << "the division went through";
        } catch (const pg::Error &e) {
            EXPECT_EQ(e.sqlstate(), "22012") << e.message();
        }
        // The transaction is aborted now: the statement behind is refused, not lost.
        try {
            (void)pipe.take();
            ADD_FAILURE() << "a statement ran in an aborted transaction";
        } catch (const pg::Error &e) {
            EXPECT_EQ(e.sqlstate(), "25P02") << e.message();
        }
        EXPECT_EQ(pipe.pending(), 0);
        // Throws at once instead of waiting for an answer that will never come.
        EXPECT_THROW((void)pipe.take(), pg::Error) << "nothing is pending";
        // The transaction is still aborted, so these two are answered with errors. The pipeline's
        // destructor must discard them without throwing.
        pipe.send("SELECT 3");
        pipe.send("SELECT 4");
    }
    // ROLLBACK is accepted even in an aborted transaction and ends it.
    conn->exec_script("ROLLBACK");
    // The two left pending were read off: the connection takes the next statement as usual.
    EXPECT_FALSE(conn->in_transaction());
    EXPECT_EQ(conn->exec_params("SELECT 5").text(0, 0), "5");
}
