/*
 * Checks the database value and row types of the hosting layer. Each Value keeps the kind it was
 * built from, renders as text, and converts to a number or date-time only where its content
 * allows; a failed conversion raises DatabaseError. A Row stays readable after the Rows it came
 * from is gone, and it finds columns regardless of case. A Database with no server behind it
 * refuses both queries and transactions.
 */
#include "hosting/Database.h"

#include <gtest/gtest.h>

namespace kivra::sdk {
namespace {

TEST(DatabaseValueTest, ValuesKeepTheirKindAndConvert)
{
    using Kind = Value::Kind;
    // Held in a named std::string, so the "number in text" case builds its Value from a
    // std::string rather than from a literal.
    const std::string text = "12";
    const struct {
        const char* name;
        Value value;
        Kind kind;
        std::string str;
        double number;  // -1: no number
    } cases[] = {
        {"int", 42, Kind::Integer, "42", 42},
        {"large", std::int64_t{1} << 40, Kind::Integer, "1099511627776", 1099511627776.0},
        {"bool", true, Kind::Integer, "1", 1},
        {"double", 2.5, Kind::Real, "2.5", 2.5},
        {"text", "O'Brien", Kind::Text, "O'Brien", -1},
        {"number in text", text, Kind::Text, "12", 12},
        {"padded number", std::string_view(" 7 "), Kind::Text, " 7 ", 7},
        {"null", nullptr, Kind::Null, "", -1},
        {"null text pointer", static_cast<const char*>(nullptr), Kind::Text, "", -1},
        {"date-time", DateTime{46005.75}, Kind::DateTime, "2025-12-14 18:00:00", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.str(), c.str);
        // A negative number marks the cases where both conversions must throw. true converts like
        // 1, and text converts when it parses as a number, even with spaces around it as in " 7 ".
        if (c.number < 0) {
            EXPECT_THROW(c.value.toDouble(), DatabaseError);
            EXPECT_THROW(c.value.toInt(), DatabaseError);
        } else {
            EXPECT_EQ(c.value.toDouble(), c.number);
            // toInt is compared with the truncated double, so 2.5 is expected to give 2.
            EXPECT_EQ(c.value.toInt(), static_cast<std::int64_t>(c.number));
        }
    }
}

TEST(DatabaseValueTest, DateTimesReadFromTheirKindOrIsoTextOnly)
{
    const struct {
        const char* name;
        Value value;
        double stamp;  // -1: no date-time
    } cases[] = {
        {"date-time", DateTime{46005.75}, 46005.75},
        {"date text", "2025-12-14", 46005},
        {"date-time text", " 2025-12-14 18:00:00 ", 46005.75},
        {"time text", "06:00:00", 0.25},
        {"other text", "14.12.2025", -1},
        {"empty text", "", -1},
        {"null", nullptr, -1},
        {"number", 46005, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text converts only in the ISO forms, with spaces around it allowed. A date alone gives a
        // whole day count and a time alone gives a fraction of a day (06:00:00 is 0.25). A plain
        // number is refused even though it lies on the same scale.
        if (c.stamp < 0)
            EXPECT_THROW(c.value.toDateTime(), DatabaseError);
        else
            EXPECT_DOUBLE_EQ(c.value.toDateTime(), c.stamp);
    }
    // A date-time equals only a date-time of the same instant; null equals only null.
    EXPECT_EQ(Value(DateTime{1.5}), Value(DateTime{1.5}));
    // The two values carry the same number but differ in kind, so equality depends on the kind as
    // well as the content.
    EXPECT_NE(Value(DateTime{1.5}), Value(1.5));
    EXPECT_NE(Value(nullptr), Value(""));
    EXPECT_NE(Value(nullptr), Value(0));
}

TEST(DatabaseValueTest, RowsOutliveTheirSourceAndCheckEveryIndex)
{
    // The Rows object lives only inside the lambda, so reading row afterwards proves that a Row
    // does not depend on its source.
    Rows::Row row = [] {
        Rows rows(Rows::Data{.columns = {"ID", "Name"}, .rows = {{1, "a"}, {2, nullptr}}});
        EXPECT_EQ(rows.size(), 2u);
        EXPECT_THROW(rows[2], DatabaseError);
        return rows[1];
    }();
    // Column names match regardless of case, so "ID" is found as "id" and "Name" as "NAME". An
    // unknown name, or an index past the two columns, throws.
    EXPECT_EQ(row["id"].toInt(), 2);
    EXPECT_TRUE(row["NAME"].isNull());
    EXPECT_THROW(row["other"], DatabaseError);
    EXPECT_THROW(row[2], DatabaseError);
    EXPECT_TRUE(Rows().empty());
}

TEST(DatabaseValueTest, QueryWithoutAServerRaises)
{
    // Built from a non-null pointer with no server behind it, query must raise DatabaseError, and
    // a default-built Database reports that it is not connected.
    EXPECT_THROW(Database(reinterpret_cast<void*>(1)).query("select 1"), DatabaseError);
    EXPECT_FALSE(Database().connected());
    bool ran = false;
    // The transaction must fail before it calls its function; ran staying false proves that.
    EXPECT_THROW(Database(reinterpret_cast<void*>(1)).transaction([&] { ran = true; }), DatabaseError);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kivra::sdk
