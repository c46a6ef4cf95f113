#include "pagegen/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kivra::pagegen {
namespace {

TEST(Json, LooksUpNamesWithoutRegardToCaseAndReadsAbsentAsNull)
{
    const Json doc = Json::parse(R"({"Port":8081,"name":"x","gone":null,"list":[1,"two"],"dup":1,"DUP":2})");
    EXPECT_EQ(doc["port"].toInt(), 8081);
    EXPECT_EQ(doc["PORT"].toText(), "8081");
    EXPECT_TRUE(doc.has("NAME"));
    EXPECT_EQ(doc["list"][1].toText(), "two");
    // A repeated name, in any letter case, keeps one member with the last value.
    EXPECT_EQ(doc.count(), 5u);
    EXPECT_EQ(doc["dup"].toInt(), 2);

    for (const Json* absent : {&doc["missing"], &doc["gone"], &doc["list"][7], &doc["list"]["x"], &doc[0]})
        EXPECT_TRUE(absent->isNull());
    EXPECT_FALSE(doc.has("missing"));
}

TEST(Json, ConversionsOfNullAndOfUnfitValuesRaise)
{
    const std::function<void(const Json&)> conversions[] = {
        [](const Json& v) { (void)v.toText(); },
        [](const Json& v) { (void)v.toInt(); },
        [](const Json& v) { (void)v.toDouble(); },
        [](const Json& v) { (void)v.toBool(); },
    };
    const Json doc = Json::parse(R"({"n":null})");
    for (const auto& convert : conversions) {
        EXPECT_THROW(convert(doc["n"]), JsonError);
        EXPECT_THROW(convert(doc["absent"]), JsonError);
    }
    EXPECT_THROW((void)Json("abc").toInt(), JsonError);
    EXPECT_THROW((void)Json::array().toDouble(), JsonError);
    EXPECT_THROW((void)Json(1e300).toInt(), JsonError);
}

TEST(Json, ConvertsValuesToTextAndNumbers)
{
    struct Case {
        Json value;
        std::string text;
    };
    const Case cases[] = {
        {Json(8081), "8081"},
        {Json(std::int64_t{-9007199254740993}), "-9007199254740993"},
        {Json(std::size_t{7}), "7"},
        {Json(~0ull), "18446744073709551616"},  // beyond the signed range: a double
        {Json(0.1), "0.1"},
        {Json(3.0), "3"},
        {Json(true), "true"},
        {Json("é x"), "é x"},
        {Json::parse(R"([1,{"a":"b"}])"), R"([1,{"a":"b"}])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toText(), c.text);

    EXPECT_EQ(Json(" 42 ").toInt(), 42);
    EXPECT_DOUBLE_EQ(Json("1.5").toDouble(), 1.5);
    EXPECT_TRUE(Json("TRUE").toBool());
    EXPECT_FALSE(Json(0).toBool());
    EXPECT_TRUE(Json(2).equalsNumber(2.0));
    EXPECT_FALSE(Json("2").equalsNumber(2.0));
}

TEST(Json, KeepsInsertionOrderThroughSetAddAndRemove)
{
    Json doc;
    doc.set("b", 1);
    doc.set("a", "x");
    doc.set("B", 3);  // replaced in place
    Json& list = doc.member("list");
    list.push(true);
    list.push(nullptr);
    EXPECT_EQ(doc.write(), R"({"b":3,"a":"x","list":[true,null]})");
    EXPECT_EQ(doc.keyAt(1), "a");
    EXPECT_EQ(doc.valueAt(0).toInt(), 3);

    EXPECT_TRUE(doc.remove("A"));
    EXPECT_FALSE(doc.remove("a"));
    doc.add("b", 4);
    EXPECT_EQ(doc.write(), R"({"b":3,"list":[true,null],"b":4})");

    Json array = Json::array();
    EXPECT_THROW(array.set("k", 1), JsonError);
    EXPECT_THROW(Json(5).push(1), JsonError);
}

TEST(Json, WritesEscapedCompactAndIndentedText)
{
    Json doc = Json::object();
    doc.set("q\"", "a\"b\\c\nd\te\x01" "f/é中");
    doc.set("bad", "x\xFFy");  // ill-formed UTF-8 must still give valid JSON
    doc.set("empty", Json::object());
    doc.set("nums", Json::parse("[1,2.5]"));
    EXPECT_EQ(doc.write(),
              "{\"q\\\"\":\"a\\\"b\\\\c\\nd\\te\\u0001f/é中\",\"bad\":\"x\xEF\xBF\xBDy\",\"empty\":{},\"nums\":[1,2.5]}");
    EXPECT_EQ(Json::parse(doc.write()).write(), doc.write());

    EXPECT_EQ(Json::parse(R"({"a":[1,{"b":null}],"c":{}})").writeIndented(),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {\n"
              "      \"b\": null\n"
              "    }\n"
              "  ],\n"
              "  \"c\": {}\n"
              "}");
}

TEST(Json, RoundTripsText)
{
    const char* const texts[] = {
        "{}",
        "[]",
        R"({"port":8081,"list":[true,false,null,-7],"o":{"s":"t"}})",
        "[0.1,-2.5e-07,1e+21,9223372036854775807]",
        R"(["é中😀"])",
    };
    for (const char* text : texts) {
        EXPECT_EQ(Json::parse(text).write(), text);
        EXPECT_EQ(Json::parse(Json::parse(text).writeIndented()).write(), text);
    }
    EXPECT_EQ(Json::parse(R"(["\u00e9\ud83d\ude00", 8081.0 ])").write(), R"(["é😀",8081])");
}

TEST(Json, RefusesTextThatIsNotJson)
{
    const std::string texts[] = {
        "",
        "{",
        "{'a':1}",
        "[1,]",
        "{} x",
        "/* note */ {}",
        "[\"\xFF\"]",
        "[\"\xED\xA0\x80\"]",  // an encoded surrogate
        std::string(100000, '[') + std::string(100000, ']'),  // nested too deeply to hold
    };
    for (const auto& text : texts) {
        EXPECT_THROW(Json::parse(text), JsonError) << text.substr(0, 20);
        EXPECT_TRUE(Json::parseOrNull(text).isNull());
    }
    EXPECT_TRUE(Json::parse(std::string(400, '[') + std::string(400, ']')).isArray());
}

}  // namespace
}  // namespace kivra::pagegen
