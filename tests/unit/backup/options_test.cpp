// The job option records: required, optional and defaulted fields, and the reader's texts.
#include "backup/options.hpp"

#include <gtest/gtest.h>

namespace korvanta::backup {
namespace {

// Reads job option records from JSON text and checks the stored fields or the exact refusal
// message. The accepting test calls the reader directly; the refusing one goes through read_error,
// which turns a ReadError into its text and answers an empty string when the record is accepted.
// Other exception types are not caught and fail the test. Each expected message is non-empty, so a
// record accepted by mistake cannot pass.
template <class T> std::string read_error(const std::string &text) {
    try {
        json::read<T>(json::parse(text));
    } catch (const json::ReadError &e) {
        return e.message();
    }
    return "";
}

// Absent and null both leave an optional field unset, whereas an empty text or an empty list
// counts as given. Code that tests only for emptiness would lose that difference.
TEST(BackupOptionsRead, OptionalFieldsAndDefaults) {
    auto b = json::read<BackupOptions>(json::parse(R"({"format":"custom","filePath":"/x","noOwner":true})"));
    EXPECT_EQ(b.format, "custom");
    EXPECT_EQ(b.file_path, "/x");
    EXPECT_FALSE(b.schema);
    EXPECT_FALSE(b.tables);
    EXPECT_TRUE(b.no_owner);

    // The unknown key "other" is skipped without an error, even though it holds a nested object.
    auto given = json::read<BackupOptions>(
        json::parse(R"({"format":"x","filePath":"","schema":"","tables":[],"noOwner":false,"other":{"a":1}})"));
    ASSERT_TRUE(given.schema);
    EXPECT_EQ(*given.schema, "");
    ASSERT_TRUE(given.tables);
    EXPECT_TRUE(given.tables->empty());

    auto null_schema =
        json::read<BackupOptions>(json::parse(R"({"format":"plain","filePath":"p","schema":null,"noOwner":false})"));
    EXPECT_FALSE(null_schema.schema);

    auto s = json::read<SyncOptions>(json::parse(R"({"sourceConnectionId":"a","targetConnectionId":"b"})"));
    EXPECT_EQ(s.db_type, "postgresql");
    // A record may also be an array, filled by position. This one may end early because the
    // database type has a default.
    auto arr = json::read<SyncOptions>(json::parse(R"(["a","b",null,null])"));
    EXPECT_EQ(arr.db_type, "postgresql");
    EXPECT_EQ(arr.target_connection_id, "b");

    // By position the fifth element is noOwner; the two nulls leave schema and tables unset.
    auto b5 = json::read<BackupOptions>(json::parse(R"(["plain","/p",null,null,true])"));
    EXPECT_TRUE(b5.no_owner);

    auto m = json::read<MySqlBackupOptions>(json::parse(
        R"({"database":"d","filePath":"f","singleTransaction":true,"noData":false,"routines":true,"triggers":false,"events":true})"));
    EXPECT_TRUE(m.single_transaction && m.routines && m.events);
    EXPECT_FALSE(m.no_data || m.triggers);
}

TEST(BackupOptionsRead, RefusedWithTheReaderText) {
    struct Case {
        const char *name;
        // A plain function pointer lets one table hold cases for different record types, each
        // through its own instance of read_error.
        std::string (*read)(const std::string &);
        const char *json;
        const char *error;
    };
    // With both format and noOwner missing, the message names format, the first declared. A
    // default covers an absent key only, so a null dbType is refused. The four-element array fails
    // because noOwner, the fifth, has no default.
    const Case kCases[] = {
        {"first missing in declaration order", read_error<BackupOptions>, R"({"filePath":"x"})",
         "missing field `format`"},
        {"boolean given as text", read_error<BackupOptions>, R"({"format":"c","filePath":"x","noOwner":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {"tables as one text", read_error<BackupOptions>,
         R"({"format":"c","filePath":"x","noOwner":true,"tables":"t"})",
         "invalid type: string \"t\", expected a sequence"},
        {"tables holding a number", read_error<BackupOptions>,
         R"({"format":"c","filePath":"x","noOwner":true,"tables":[1]})",
         "invalid type: integer `1`, expected a string"},
        {"a text instead of the record", read_error<BackupOptions>, R"("x")",
         "invalid type: string \"x\", expected struct BackupOptions"},
        {"array one short", read_error<BackupOptions>, R"(["c","p",null,null])",
         "invalid length 4, expected struct BackupOptions with 5 elements"},
        {"null dbType", read_error<SyncOptions>, R"({"sourceConnectionId":"a","targetConnectionId":"b","dbType":null})",
         "invalid type: null, expected a string"},
        {"mysql dump without events", read_error<MySqlBackupOptions>,
         R"({"database":"d","filePath":"f","singleTransaction":true,"noData":false,"routines":true,"triggers":false})",
         "missing field `events`"},
        {"mysql restore without clean", read_error<MySqlRestoreOptions>, R"({"database":"d","filePath":"f"})",
         "missing field `clean`"},
        {"restore record as a number", read_error<RestoreOptions>, "5",
         "invalid type: integer `5`, expected struct RestoreOptions"},
        {"sqlite restore without clean", read_error<SqliteRestoreOptions>, R"({"filePath":"f"})",
         "missing field `clean`"},
        {"sqlite backup without path", read_error<SqliteBackupOptions>, R"({})", "missing field `filePath`"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(c.json), c.error);
    }
}

} // namespace
} // namespace korvanta::backup
