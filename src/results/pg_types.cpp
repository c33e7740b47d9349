/*
 * Gives a PostgreSQL type oid the name shown for a result column. pg_type_name looks in a fixed
 * table of built-in types first, then in the caller's type cache, and otherwise builds a
 * placeholder that still carries the oid. Names from the cache are wrapped in a longer text with
 * the type's kind and schema, which kind_word and debug_quoted prepare. The table is constant and
 * the cache is only read, so the order of calls does not matter.
 */
#include "results/pg_types.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace korvanta::query {

namespace {

// One table row. The name is a string literal, so a pointer to it stays valid for the whole run
// and can be handed out without copying.
struct BuiltinType {
    unsigned oid;
    const char *name;
};

// The built-in types with a camel case name, by oid.
constexpr BuiltinType kBuiltinTypes[] = {
    {16, "Bool"},
    {17, "Bytea"},
    {18, "Char"},
    {19, "Name"},
    {20, "Int8"},
    {21, "Int2"},
    {22, "Int2Vector"},
    {23, "Int4"},
    {24, "Regproc"},
    {25, "Text"},
    {26, "Oid"},
    {27, "Tid"},
    {28, "Xid"},
    {29, "Cid"},
    {30, "OidVector"},
    {32, "PgDdlCommand"},
    {114, "Json"},
    {142, "Xml"},
    {143, "XmlArray"},
    {194, "PgNodeTree"},
    {199, "JsonArray"},
    {269, "TableAmHandler"},
    {271, "Xid8Array"},
    {325, "IndexAmHandler"},
    {600, "Point"},
    {601, "Lseg"},
    {602, "Path"},
    {603, "Box"},
    {604, "Polygon"},
    {628, "Line"},
    {629, "LineArray"},
    {650, "Cidr"},
    {651, "CidrArray"},
    {700, "Float4"},
    {701, "Float8"},
    {705, "Unknown"},
    {718, "Circle"},
    {719, "CircleArray"},
    {774, "Macaddr8"},
    {775, "Macaddr8Array"},
    {790, "Money"},
    {791, "MoneyArray"},
    {829, "Macaddr"},
    {869, "Inet"},
    {1000, "BoolArray"},
    {1001, "ByteaArray"},
    {1002, "CharArray"},
    {1003, "NameArray"},
    {1005, "Int2Array"},
    {1006, "Int2VectorArray"},
    {1007, "Int4Array"},
    {1008, "RegprocArray"},
    {1009, "TextArray"},
    {1010, "TidArray"},
    {1011, "XidArray"},
    {1012, "CidArray"},
    {1013, "OidVectorArray"},
    {1014, "BpcharArray"},
    {1015, "VarcharArray"},
    {1016, "Int8Array"},
    {1017, "PointArray"},
    {1018, "LsegArray"},
    {1019, "PathArray"},
    {1020, "BoxArray"},
    {1021, "Float4Array"},
    {1022, "Float8Array"},
    {1027, "PolygonArray"},
    {1028, "OidArray"},
    {1033, "Aclitem"},
    {1034, "AclitemArray"},
    {1040, "MacaddrArray"},
    {1041, "InetArray"},
    {1042, "Bpchar"},
    {1043, "Varchar"},
    {1082, "Date"},
    {1083, "Time"},
    {1114, "Timestamp"},
    {1115, "TimestampArray"},
    {1182, "DateArray"},
    {1183, "TimeArray"},
    {1184, "Timestamptz"},
    {1185, "TimestamptzArray"},
    {1186, "Interval"},
    {1187, "IntervalArray"},
    {1231, "NumericArray"},
    {1263, "CstringArray"},
    {1266, "Timetz"},
    {1270, "TimetzArray"},
    {1560, "Bit"},
    {1561, "BitArray"},
    {1562, "Varbit"},
    {1563, "VarbitArray"},
    {1700, "Numeric"},
    {1790, "Refcursor"},
    {2201, "RefcursorArray"},
    {2202, "Regprocedure"},
    {2203, "Regoper"},
    {2204, "Regoperator"},
    {2205, "Regclass"},
    {2206, "Regtype"},
    {2207, "RegprocedureArray"},
    {2208, "RegoperArray"},
    {2209, "RegoperatorArray"},
    {2210, "RegclassArray"},
    {2211, "RegtypeArray"},
    {2249, "Record"},
    {2275, "Cstring"},
    {2276, "Any"},
    {2277, "Anyarray"},
    {2278, "Void"},
    {2279, "Trigger"},
    {2280, "LanguageHandler"},
    {2281, "Internal"},
    {2283, "Anyelement"},
    {2287, "RecordArray"},
    {2776, "Anynonarray"},
    {2949, "TxidSnapshotArray"},
    {2950, "Uuid"},
    {2951, "UuidArray"},
    {2970, "TxidSnapshot"},
    {3115, "FdwHandler"},
    {3220, "PgLsn"},
    {3221, "PgLsnArray"},
    {3310, "TsmHandler"},
    {3361, "PgNdistinct"},
    {3402, "PgDependencies"},
    {3500, "Anyenum"},
    {3614, "TsVector"},
    {3615, "Tsquery"},
    {3642, "GtsVector"},
    {3643, "TsVectorArray"},
    {3644, "GtsVectorArray"},
    {3645, "TsqueryArray"},
    {3734, "Regconfig"},
    {3735, "RegconfigArray"},
    {3769, "Regdictionary"},
    {3770, "RegdictionaryArray"},
    {3802, "Jsonb"},
    {3807, "JsonbArray"},
    {3831, "AnyRange"},
    {3838, "EventTrigger"},
    {3904, "Int4Range"},
    {3905, "Int4RangeArray"},
    {3906, "NumRange"},
    {3907, "NumRangeArray"},
    {3908, "TsRange"},
    {3909, "TsRangeArray"},
    {3910, "TstzRange"},
    {3911, "TstzRangeArray"},
    {3912, "DateRange"},
    {3913, "DateRangeArray"},
    {3926, "Int8Range"},
    {3927, "Int8RangeArray"},
    {4072, "Jsonpath"},
    {4073, "JsonpathArray"},
    {4089, "Regnamespace"},
    {4090, "RegnamespaceArray"},
    {4096, "Regrole"},
    {4097, "RegroleArray"},
    {4191, "Regcollation"},
    {4192, "RegcollationArray"},
    {4451, "Int4multiRange"},
    {4532, "NummultiRange"},
    {4533, "TsmultiRange"},
    {4534, "TstzmultiRange"},
    {4535, "DatemultiRange"},
    {4536, "Int8multiRange"},
    {4537, "AnymultiRange"},
    {4538, "AnycompatiblemultiRange"},
    {4600, "PgBrinBloomSummary"},
    {4601, "PgBrinMinmaxMultiSummary"},
    {5017, "PgMcvList"},
    {5038, "PgSnapshot"},
    {5039, "PgSnapshotArray"},
    {5069, "Xid8"},
    {5077, "Anycompatible"},
    {5078, "Anycompatiblearray"},
    {5079, "Anycompatiblenonarray"},
    {5080, "AnycompatibleRange"},
    {6150, "Int4multiRangeArray"},
    {6151, "NummultiRangeArray"},
    {6152, "TsmultiRangeArray"},
    {6153, "TstzmultiRangeArray"},
    {6155, "DatemultiRangeArray"},
    {6157, "Int8multiRangeArray"},
};

const char *builtin_name(unsigned oid) {
    // Binary search, which relies on the table being in ascending oid order: a row added out of
    // place could make itself or its neighbours impossible to find, with no error. lower_bound
    // yields the first row whose oid is not below the one sought.
    auto it = std::lower_bound(std::begin(kBuiltinTypes), std::end(kBuiltinTypes), oid,
                               [](const BuiltinType &t, unsigned o) { return t.oid < o; });
    // The row found may belong to a larger oid, so equality is checked as well: 23 stops at its
    // own row and gives "Int4", 31 stops at the row of 32 and gives nullptr, and 7000 runs past
    // the end, which must be tested before the row is read.
    if (it != std::end(kBuiltinTypes) && it->oid == oid) return it->name;
    return nullptr;
}

const char *kind_word(const pg::TypeInfo &t) {
    // Tested before the kind letter because PostgreSQL has no letter for arrays: it files them as
    // base types, 'b', which the switch would call "Simple".
    if (t.is_array) return "Array";
    switch (t.kind) {
    case 'c':
        return "Composite";
    case 'd':
        return "Domain";
    case 'e':
        return "Enum";
    case 'p':
        return "Pseudo";
    case 'r':
        return "Range";
    case 'm':
        return "Multirange";
    default:
        return "Simple";
    }
}

// Puts a name in double quotes, with a backslash before each quote or backslash inside it, so the
// end of the name stays recognisable: a"b becomes "a\"b". Other bytes are copied as they are.
// UTF-8 names stay intact, since the bytes of a multi-byte character are never equal to either of
// the two escaped ones.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out.push_back('\\');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

} // namespace

bool pg_is_builtin_type(unsigned oid) {
    // Membership in the table decides, not the range the oid lies in: 31 is low but has no row, so
    // the answer is false. Adding a row therefore changes this answer as well as the displayed
    // name.
    return builtin_name(oid) != nullptr;
}

std::string pg_type_name(unsigned oid, const pg::TypeCache *cache) {
    // The table wins over the cache, so a built-in type has the same short name whether or not a
    // cache is passed. The null test is needed because a std::string cannot be built from a null
    // pointer.
    if (const char *n = builtin_name(oid)) return n;
    const pg::TypeInfo *t = cache ? cache->find(oid) : nullptr;
    // Reached without a cache or when the cache does not know the oid. The oid is the only real
    // information in this text; the empty name and schema and the kind Simple are fixed filler.
    if (!t) return fmt::format("Other(Other {{ name: \"\", oid: {}, kind: Simple, schema: \"\" }})", oid);
    // Doubled braces print as single ones. An enum mood in schema public with oid 16400 gives
    // Other(Other { name: "mood", oid: 16400, kind: Enum, schema: "public" }).
    return fmt::format("Other(Other {{ name: {}, oid: {}, kind: {}, schema: {} }})", debug_quoted(t->name), oid,
                       kind_word(*t), debug_quoted(t->schema));
}

} // namespace korvanta::query
