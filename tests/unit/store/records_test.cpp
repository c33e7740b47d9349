/*
 * Checks how connection, tag, folder and recent-connection records are read from JSON, validated
 * and written back, and how timestamps are formatted. Most tests walk a table of cases and compare
 * exact results or error texts, so rewording a message breaks them. Reading and validating are
 * separate steps: the reader settles types and required members, while validate_connection_input
 * settles lengths, the db_type list and port ranges. Written records are compared by key order as
 * well as by value, then read back to show that nothing is lost on the way.
 */
#include "store/records.hpp"
#include "util/clock.hpp"
#include "util/error.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace korvanta;
using store::ConnectionInput;

namespace {

// Repeats a whole string rather than one char, so a multi-byte character can be repeated too:
// "\xc3\xa9" taken 100 times is 100 characters but 200 bytes.
std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Builds a connection that passes validation as long as db_type and port suit each other. The
// other members keep their defaults, so a case has to change just the member it is about.
ConnectionInput input(const std::string &db_type, std::optional<std::int64_t> port) {
    ConnectionInput c;
    c.name = "n";
    c.db_type = db_type;
    c.host = "h";
    c.port = port;
    return c;
}

// In-memory values, as the dispatcher hands them over.
template <class T> T read(const char *text) {
    // The text becomes a Json value before the record reader sees it, so the error texts carry no
    // line or column.
    return json::read<T>(json::from_json(Json::parse(text)));
}
// Returns the reader's message, or a marker that equals no expected text, so a wrongly accepted
// input shows up as a plain mismatch. Exceptions of other types pass through and fail the test.
template <class T> std::string read_error(const char *text) {
    try {
        read<T>(text);
    } catch (const json::ReadError &e) {
        return e.what();
    }
    return "(accepted)";
}

// Lists the keys in the order the object iterates them, which lets a test check order and not just
// presence.
std::vector<std::string> keys_of(const Json &o) {
    std::vector<std::string> out;
    for (const auto &[k, v] : o.items())
        out.push_back(k);
    return out;
}

} // namespace

// Each case goes through validate_connection_input once and either passes or must throw exactly
// one known message. The messages are spelled out here rather than shared with the code under
// test, so a change of wording is noticed.
TEST(ConnectionValidation, Cases) {
    const char *kName = "name is required and must be 100 chars or fewer";
    const char *kDbType = "db_type must be one of: postgresql, mysql, mariadb, sqlite, redis";
    const char *kHost = "host is required and must be 255 chars or fewer";
    const char *kPort = "port must be an integer between 1 and 65535 for this db_type";
    const char *kUser = "username must be 100 chars or fewer";
    struct Case {
        const char *name;
        ConnectionInput in;
        const char *error; // nullptr: passes
    };
    // Takes the connection by value and returns the changed copy, so the shared pg stays valid for
    // the next case.
    auto with = [](ConnectionInput c, auto change) {
        change(c);
        return c;
    };
    const auto pg = input("postgresql", 5432);
    // Limits are tried on both sides: a name of 100 passes and 101 fails. Length counts
    // characters, since 100 two-byte characters (200 bytes) pass. Blanks are not trimmed, so a
    // name of three spaces is accepted. With both name and db_type bad, the name is reported,
    // which fixes the order of the checks. Engine names must match exactly, case included. For
    // sqlite, a missing port or port 0 is fine, but the host is still required.
    std::vector<Case> cases = {
        {"plain", pg, nullptr},
        {"name of 100", with(pg, [](auto &c) { c.name = repeat("a", 100); }), nullptr},
        {"name of 101", with(pg, [](auto &c) { c.name = repeat("a", 101); }), kName},
        {"name of 100 two-byte chars", with(pg, [](auto &c) { c.name = repeat("\xc3\xa9", 100); }), nullptr},
        {"empty name", with(pg, [](auto &c) { c.name = ""; }), kName},
        {"blank name", with(pg, [](auto &c) { c.name = "   "; }), nullptr},
        {"empty name and bad db_type", with(pg, [](auto &c) { c.name = "", c.db_type = "pg"; }), kName},
        {"PostgreSQL", with(pg, [](auto &c) { c.db_type = "PostgreSQL"; }), kDbType},
        {"postgres", with(pg, [](auto &c) { c.db_type = "postgres"; }), kDbType},
        {"host of 255", with(pg, [](auto &c) { c.host = repeat("h", 255); }), nullptr},
        {"host of 256", with(pg, [](auto &c) { c.host = repeat("h", 256); }), kHost},
        {"empty sqlite host", with(input("sqlite", std::nullopt), [](auto &c) { c.host = ""; }), kHost},
        {"sqlite without port", input("sqlite", std::nullopt), nullptr},
        {"sqlite with port 0", input("sqlite", 0), nullptr},
        {"username empty", with(pg, [](auto &c) { c.username = ""; }), nullptr},
        {"username of 100", with(pg, [](auto &c) { c.username = repeat("u", 100); }), nullptr},
        {"username of 101", with(pg, [](auto &c) { c.username = repeat("u", 101); }), kUser},
    };
    // The engines other than sqlite share one port rule, so the same six ports are tried on each:
    // 0, -1, 65536 and none are refused, 1 and 65535 pass. That adds 4 * 6 = 24 cases.
    for (const char *engine : {"postgresql", "mysql", "mariadb", "redis"}) {
        // The type is written out so that a missing port, the empty optional at the end, can stand
        // in the same list as the numbers.
        for (std::optional<std::int64_t> p : {std::optional<std::int64_t>(0), std::optional<std::int64_t>(-1),
                                              std::optional<std::int64_t>(65536), std::optional<std::int64_t>()})
            cases.push_back({engine, input(engine, p), kPort});
        cases.push_back({engine, input(engine, 1), nullptr});
        cases.push_back({engine, input(engine, 65535), nullptr});
    }
    for (const auto &c : cases) {
        // The cases added by the engine loop are named after the engine alone, so the port is
        // needed in the trace to tell them apart.
        SCOPED_TRACE(std::string(c.name) + " " + c.in.db_type + " " +
                     (c.in.port ? std::to_string(*c.in.port) : "no port"));
        if (c.error) {
            try {
                store::validate_connection_input(c.in);
                // Records the failure and goes on, so one wrongly accepted input does not hide the
                // results of the cases after it.
                ADD_FAILURE() << "accepted";
            } catch (const Error &e) {
                // Wrapping what() in a string compares the texts. Two plain char pointers would be
                // compared by address.
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        } else {
            EXPECT_NO_THROW(store::validate_connection_input(c.in));
        }
    }
}

// Covers input the reader must refuse before validation is reached. Required members are name,
// db_type, host and tag_ids; an empty object is reported by the first of them.
TEST(ConnectionInputReader, Errors) {
    struct Case {
        const char *name;
        const char *json;
        const char *error;
    };
    // Numbers are judged by how they are written: 5e3 is a whole number but counts as floating
    // point, so it is no i64. 9223372036854775808 is one above the i64 maximum, so it is an
    // integer with an invalid value, not a wrong type. use_keychain may be left out but may not be
    // null. In the array form, 3 elements are too few and 23 are one too many for a record of 22
    // members.
    const Case kCases[] = {
        {"empty object", "{}", "missing field `name`"},
        {"no db_type", R"({"name": "a", "host": "h", "tag_ids": []})", "missing field `db_type`"},
        {"no host", R"({"name": "a", "db_type": "sqlite", "tag_ids": []})", "missing field `host`"},
        {"no tag_ids", R"({"name": "a", "db_type": "sqlite", "host": "h"})", "missing field `tag_ids`"},
        {"null name", R"({"name": null, "db_type": "sqlite", "host": "h", "tag_ids": []})",
         "invalid type: null, expected a string"},
        {"port as text", R"({"name": "a", "db_type": "mysql", "host": "h", "port": "5432", "tag_ids": []})",
         "invalid type: string \"5432\", expected i64"},
        {"fractional port", R"({"name": "a", "db_type": "mysql", "host": "h", "port": 5432.5, "tag_ids": []})",
         "invalid type: floating point `5432.5`, expected i64"},
        {"exponent port", R"({"name": "a", "db_type": "mysql", "host": "h", "port": 5e3, "tag_ids": []})",
         "invalid type: floating point `5000.0`, expected i64"},
        {"huge port", R"({"name": "a", "db_type": "mysql", "host": "h", "port": 9223372036854775808, "tag_ids": []})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"null use_keychain", R"({"name": "a", "db_type": "sqlite", "host": "h", "tag_ids": [], "use_keychain": null})",
         "invalid type: null, expected a boolean"},
        {"tag ids not strings", R"({"name": "a", "db_type": "sqlite", "host": "h", "tag_ids": [1]})",
         "invalid type: integer `1`, expected a string"},
        {"a number", "5", "invalid type: integer `5`, expected struct ConnectionInput"},
        {"null", "null", "invalid type: null, expected struct ConnectionInput"},
        {"short array", R"(["a", "sqlite", "h"])",
         "invalid length 3, expected struct ConnectionInput with 22 elements"},
        {"long array",
         R"(["a","sqlite","h",null,null,null,[],null,null,null,null,null,null,null,null,null,null,null,null,null,null,true,1])",
         "invalid length 23, expected fewer elements in array"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error<ConnectionInput>(c.json), c.error);
    }
}

// Shows what the reader lets through, in object form and in array form, and which defaults it
// fills in.
TEST(ConnectionInputReader, AcceptedForms) {
    // The port of -5 is read as it stands because ranges are left to validation. connection_string
    // matches no member and is passed over without an error.
    auto full = read<ConnectionInput>(
        R"({"name": "a", "db_type": "mysql", "host": "h", "port": -5, "tag_ids": ["t"], "password": "p",
            "ssh_password": "s", "ssh_passphrase": "k", "connection_string": "ignored", "use_keychain": false})");
    EXPECT_EQ(full.port, -5);
    EXPECT_EQ(full.tag_ids, std::vector<std::string>{"t"});
    EXPECT_EQ(full.password, "p");
    EXPECT_FALSE(full.use_keychain);
    // With use_keychain left out, the record turns it on.
    EXPECT_TRUE(
        read<ConnectionInput>(R"({"name": "a", "db_type": "sqlite", "host": "h", "tag_ids": []})").use_keychain);

    // In the array form the position decides the member: index 8 is database and index 11 is
    // ssh_port. The array has 21 elements, one short of the full 22, which is accepted because the
    // last member, use_keychain, falls back to true.
    auto arr21 = read<ConnectionInput>(
        R"(["a","sqlite","h",null,null,null,[],null,"db",null,null,22,null,null,null,null,null,null,null,null,null])");
    EXPECT_EQ(arr21.database, "db");
    EXPECT_EQ(arr21.ssh_port, 22);
    EXPECT_TRUE(arr21.use_keychain);
    // The 22nd element, at index 21, is use_keychain, so false here replaces the default.
    auto arr22 = read<ConnectionInput>(
        R"(["a","sqlite","h",null,null,null,[],null,null,null,null,null,null,null,null,null,null,null,null,null,null,false])");
    EXPECT_FALSE(arr22.use_keychain);

    // Writing and reading again must give an equal record, passwords and passphrases included.
    Json j = full;
    EXPECT_EQ(json::read<ConnectionInput>(json::from_json(j)), full);
}

// Tag and folder inputs follow the same rules as connections: member order decides which missing
// field is named, and arrays must have the right length.
TEST(SmallRecordReaders, Cases) {
    // The error is computed while the table is built, because the record type differs from row to
    // row and a loop could not choose the template argument.
    struct Case {
        const char *name;
        std::string error;
        const char *expect;
    };
    const Case kCases[] = {
        {"tag input without color", read_error<store::TagInput>(R"({"name": "a"})"), "missing field `color`"},
        {"tag input short array", read_error<store::TagInput>(R"(["a"])"),
         "invalid length 1, expected struct TagInput with 2 elements"},
        {"tag input long array", read_error<store::TagInput>(R"(["a", "b", "c"])"),
         "invalid length 3, expected fewer elements in array"},
        {"tag input number name", read_error<store::TagInput>(R"({"name": 1, "color": "c"})"),
         "invalid type: integer `1`, expected a string"},
        {"folder input without name", read_error<store::FolderInput>(R"({"parent_id": null})"), "missing field `name`"},
        {"folder input short array", read_error<store::FolderInput>(R"(["a", null])"),
         "invalid length 2, expected struct FolderInput with 3 elements"},
        {"folder input bad tags", read_error<store::FolderInput>(R"({"name": "a", "tag_ids": "t"})"),
         "invalid type: string \"t\", expected a sequence"},
        {"folder input not a record", read_error<store::FolderInput>(R"(true)"),
         "invalid type: boolean `true`, expected struct FolderInput"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error, c.expect);
    }
    // Duplicates only exist in text.
    try {
        // json::parse is used here in place of the read helper, whose Json value keeps one entry
        // per key. Going straight from the text, the second name is still there to be refused.
        json::read<store::TagInput>(json::parse(R"({"name": "a", "name": "b", "color": "c"})"));
        ADD_FAILURE();
    } catch (const json::ReadError &e) {
        EXPECT_EQ(e.message(), "duplicate field `name`");
    }
    // A null tag_ids gives an empty list and a missing parent_id gives no parent, so name is the
    // only member a folder object needs.
    auto f = read<store::FolderInput>(R"({"name": "a", "tag_ids": null})");
    EXPECT_EQ(f, (store::FolderInput{"a", std::nullopt, {}}));
    // Array elements follow member order: name, then parent_id, then tag_ids.
    EXPECT_EQ(read<store::FolderInput>(R"(["a", "p", ["t"]])"), (store::FolderInput{"a", "p", {"t"}}));
    EXPECT_EQ(read<store::TagInput>(R"(["n", "#fff"])"), (store::TagInput{"n", "#fff"}));
}

// A saved connection has two JSON forms with the same members in different key order, and both
// must read back to the same record.
TEST(SavedConnectionJson, BothFormsAndRoundTrip) {
    store::SavedConnection c;
    c.id = "id-1";
    c.name = "Main";
    c.db_type = "postgresql";
    c.host = "db";
    c.port = 5432;
    c.username = "ada";
    c.favorite = true;
    c.ssh_port = 22;
    c.tag_ids = {"t2", "t1"};
    c.use_keychain = false;
    c.created_at = "2026-01-02T03:04:05+00:00";
    c.updated_at = "2026-01-02T03:04:05.5+00:00";
    // The plain conversion writes keys in the record's own order, starting with id and ending with
    // updated_at.
    Json text = c;
    EXPECT_EQ(keys_of(text),
              (std::vector<std::string>{"id",           "name",         "db_type",         "host",
                                        "port",         "username",     "database",        "folder_id",
                                        "keychain_ref", "environment",  "favorite",        "ssh_host",
                                        "ssh_port",     "ssh_user",     "ssh_auth_method", "ssh_private_key_path",
                                        "ssl_mode",     "ssl_ca_path",  "ssl_cert_path",   "ssl_key_path",
                                        "tag_ids",      "use_keychain", "created_at",      "updated_at"}));
    // rfind with a start of 0 can match at the very beginning only, so this is a prefix test on
    // the dumped text.
    EXPECT_EQ(dump_json(text).rfind(R"({"id":"id-1","name":"Main","db_type":"postgresql","host":"db","port":5432,)", 0),
              0u);
    // Unset optional members are written as null, not left out, so the set of keys is the same for
    // every connection.
    EXPECT_EQ(text["keychain_ref"], nullptr);
    // The tag order is kept as given; t2 stays ahead of t1.
    EXPECT_EQ(text["tag_ids"], Json::array({"t2", "t1"}));

    // to_json_value writes the same 24 keys in alphabetical order.
    Json value = store::to_json_value(c);
    EXPECT_EQ(keys_of(value), (std::vector<std::string>{"created_at",   "database",     "db_type",
                                                        "environment",  "favorite",     "folder_id",
                                                        "host",         "id",           "keychain_ref",
                                                        "name",         "port",         "ssh_auth_method",
                                                        "ssh_host",     "ssh_port",     "ssh_private_key_path",
                                                        "ssh_user",     "ssl_ca_path",  "ssl_cert_path",
                                                        "ssl_key_path", "ssl_mode",     "tag_ids",
                                                        "updated_at",   "use_keychain", "username"}));
    EXPECT_EQ(json::read<store::SavedConnection>(json::from_json(text)), c);
    EXPECT_EQ(json::read<store::SavedConnection>(json::from_json(value)), c);
}

// Compares whole dumped texts, so a moved, renamed or dropped member fails the test. A folder
// without a parent still writes parent_id as null.
TEST(OtherRecordsJson, WireOrder) {
    Json tag = store::Tag{"i", "n", "#8b5cf6", "t"};
    EXPECT_EQ(dump_json(tag), R"({"id":"i","name":"n","color":"#8b5cf6","created_at":"t"})");
    Json folder = store::Folder{"i", "n", std::nullopt, {"a"}, "c", "u"};
    EXPECT_EQ(dump_json(folder),
              R"({"id":"i","name":"n","parent_id":null,"tag_ids":["a"],"created_at":"c","updated_at":"u"})");
    Json recent = store::RecentConnection{"c", "o"};
    EXPECT_EQ(dump_json(recent), R"({"connection_id":"c","opened_at":"o"})");
    EXPECT_EQ(json::read<store::Folder>(json::from_json(folder)),
              (store::Folder{"i", "n", std::nullopt, {"a"}, "c", "u"}));
    EXPECT_EQ(json::read<store::Tag>(json::from_json(tag)), (store::Tag{"i", "n", "#8b5cf6", "t"}));
    EXPECT_EQ(json::read<store::RecentConnection>(json::from_json(recent)), (store::RecentConnection{"c", "o"}));
}

// The last check relies on '+' sorting before '.' in ASCII: a time without a fraction then comes
// ahead of the same second with one, and plain text comparison gives time order.
TEST(StoreTimestamp, FractionOnlyWhenNotZero) {
    using namespace std::chrono;
    const auto base = sys_days{year{2026} / 12 / 18} + hours{23} + minutes{5} + seconds{7};
    struct Case {
        // The nanosecond rows convert to this type without a cast only where system_clock ticks in
        // nanoseconds. With a coarser clock the table would not compile.
        system_clock::duration extra;
        const char *text;
    };
    // The fraction takes 3, 6 or 9 digits, the shortest group that loses nothing: 120 ms gives
    // .120, 120001 us gives .120001 and 1 ns gives .000000001. A zero fraction is dropped together
    // with its point.
    const Case kCases[] = {
        {nanoseconds{0}, "2026-12-18T23:05:07+00:00"},
        {milliseconds{120}, "2026-12-18T23:05:07.120+00:00"},
        {microseconds{120001}, "2026-12-18T23:05:07.120001+00:00"},
        {nanoseconds{1}, "2026-12-18T23:05:07.000000001+00:00"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_rfc3339(system_clock::time_point(duration_cast<system_clock::duration>(base.time_since_epoch())) +
                             c.extra),
                  c.text);
    }
    // Text order is time order across fraction lengths.
    EXPECT_LT(std::string("2026-12-18T23:05:07+00:00"), std::string("2026-12-18T23:05:07.000000001+00:00"));
}
