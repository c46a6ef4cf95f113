/*
 * Exercises the Json value type across its whole surface. It covers parsing with parse and
 * parseOrNull, member lookup that ignores letter case and reads a missing path as null, and
 * conversions that throw JsonError on null or unfit values. It also covers editing in insertion
 * order with set, add, push and remove, and writing compact and indented text. Most tests
 * round-trip text through parse and write and compare the strings exactly. The helpers described
 * and spelled let tests compare trees by the kind of each value and vary the letter case of names.
 * Nesting is checked at its limit: 512 levels parse and 513 are refused.
 */
#include "pagegen/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kivra::pagegen {
namespace {

TEST(Json, LooksUpNamesWithoutRegardToCaseAndReadsAbsentAsNull)
{
    // The names mix letter case on purpose: "Port" is read as "port" and as "PORT", and "dup" and
    // "DUP" collide into one member.
    const Json doc = Json::parse(R"({"Port":8081,"name":"x","gone":null,"list":[1,"two"],"dup":1,"DUP":2})");
    EXPECT_EQ(doc["port"].toInt(), 8081);
    EXPECT_EQ(doc["PORT"].toText(), "8081");
    EXPECT_TRUE(doc.has("NAME"));
    EXPECT_EQ(doc["list"][1].toText(), "two");
    // A repeated name, in any letter case, keeps one member with the last value.
    EXPECT_EQ(doc.count(), 5u);
    // The member keeps its first spelling but takes the last value, so the 2 of "DUP" replaces the
    // 1.
    EXPECT_EQ(doc["dup"].toInt(), 2);

    // Five ways to miss: an unknown name, an explicit null, index 7 past a two-item array, a name
    // on an array and an index on an object. Each yields a null value instead of throwing.
    for (const Json* absent : {&doc["missing"], &doc["gone"], &doc["list"][7], &doc["list"]["x"], &doc[0]})
        EXPECT_TRUE(absent->isNull());
    // has() is false for a missing name, even though indexing it gave a null value above.
    EXPECT_FALSE(doc.has("missing"));
}

TEST(Json, ConversionsOfNullAndOfUnfitValuesRaise)
{
    // Each conversion is wrapped so that one loop can try all four against the same inputs.
    const std::function<void(const Json&)> conversions[] = {
        [](const Json& v) { (void)v.toText(); },
        [](const Json& v) { (void)v.toInt(); },
        [](const Json& v) { (void)v.toDouble(); },
        [](const Json& v) { (void)v.toBool(); },
    };
    const Json doc = Json::parse(R"({"n":null})");
    for (const auto& convert : conversions) {
        EXPECT_THROW(convert(doc["n"]), JsonError);
        // An explicit null and an absent member are treated alike: every conversion throws.
        EXPECT_THROW(convert(doc["absent"]), JsonError);
    }
    // Unfit values also throw: text that is not a number, an array, and 1e300, which lies far
    // outside the 64-bit integer range.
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
    // ~0ull is 2^64−1, which has no exact double, so it rounds to 2^64 and writes as
    // 18446744073709551616. 3.0 writes as 3 and 0.1 in its shortest form.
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

    // Text is converted leniently: surrounding spaces are ignored by toInt, and "TRUE" reads as
    // true whatever its case.
    EXPECT_EQ(Json(" 42 ").toInt(), 42);
    EXPECT_DOUBLE_EQ(Json("1.5").toDouble(), 1.5);
    EXPECT_TRUE(Json("TRUE").toBool());
    EXPECT_FALSE(Json(0).toBool());
    // equalsNumber compares integer and double by numeric value, but never converts text, so "2"
    // is not equal to 2.0.
    EXPECT_TRUE(Json(2).equalsNumber(2.0));
    EXPECT_FALSE(Json("2").equalsNumber(2.0));
}

TEST(Json, KeepsInsertionOrderThroughSetAddAndRemove)
{
    // A default-constructed Json becomes an object on the first set, as the written text below
    // shows.
    Json doc;
    doc.set("b", 1);
    doc.set("a", "x");
    doc.set("B", 3);  // replaced in place
    // member() creates the missing member and returns a reference into the tree, so the pushes
    // below land inside doc and make it an array.
    Json& list = doc.member("list");
    list.push(true);
    list.push(nullptr);
    EXPECT_EQ(doc.write(), R"({"b":3,"a":"x","list":[true,null]})");
    // keyAt and valueAt index members by position in insertion order; "b" stays at 0, with value 3
    // after the replace.
    EXPECT_EQ(doc.keyAt(1), "a");
    EXPECT_EQ(doc.valueAt(0).toInt(), 3);

    // remove matches names without regard to case and reports whether it found one, so the second
    // call returns false.
    EXPECT_TRUE(doc.remove("A"));
    EXPECT_FALSE(doc.remove("a"));
    // Unlike set, add appends a second member of the same name instead of replacing it, and write
    // emits both.
    doc.add("b", 4);
    EXPECT_EQ(doc.write(), R"({"b":3,"list":[true,null],"b":4})");

    Json array = Json::array();
    // An edit meant for one container kind throws on a value of another kind instead of converting
    // it.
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
    // Reading the written text back and writing it again must give the same bytes.
    EXPECT_EQ(Json::parse(doc.write()).write(), doc.write());

    // Indented output uses two spaces per level and ": " after names, while an empty object stays
    // {} on one line.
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
    // The numbers cover exponent forms such as 2.5e-07 and 1e+21 and the largest signed 64-bit
    // integer.
    const char* const texts[] = {
        "{}",
        "[]",
        R"({"port":8081,"list":[true,false,null,-7],"o":{"s":"t"}})",
        "[0.1,-2.5e-07,1e+21,9223372036854775807]",
        R"(["é中😀"])",
    };
    for (const char* text : texts) {
        // Each text is already in compact form, so writing it must reproduce it exactly, also
        // after a pass through the indented form.
        EXPECT_EQ(Json::parse(text).write(), text);
        EXPECT_EQ(Json::parse(Json::parse(text).writeIndented()).write(), text);
    }
    // Escapes, a surrogate pair included, are decoded to UTF-8, whitespace is dropped, and 8081.0
    // comes back as 8081.
    EXPECT_EQ(Json::parse(R"(["\u00e9\ud83d\ude00", 8081.0 ])").write(), R"(["é😀",8081])");
}

TEST(Json, RefusesTextThatIsNotJson)
{
    // Each entry breaks one rule: empty input, an unclosed object, single quotes, a trailing
    // comma, trailing text, a comment, ill-formed UTF-8, an encoded surrogate, and too much depth.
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
        // parseOrNull gives null instead of throwing on the same inputs.
        EXPECT_TRUE(Json::parseOrNull(text).isNull());
    }
    // 400 levels of nesting are within the limit and must still parse.
    EXPECT_TRUE(Json::parse(std::string(400, '[') + std::string(400, ']')).isArray());
}

// The tree as text with each value's kind, so that an integer and a double of one value differ.
std::string described(const Json& doc)
{
    // Scalars return directly; arrays and objects break out of the switch to the loop below, which
    // lists members recursively with a comma after each.
    switch (doc.kind()) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Bool: return doc.toBool() ? "true" : "false";
    // toText alone would write 8081 and 8081.0 alike, so the i or d prefix records the kind that
    // was stored.
    case Json::Kind::Number: return (doc.isInteger() ? "i" : "d") + doc.toText();
    // Strings go through write, so quotes and escapes show in the description.
    case Json::Kind::String: return "s" + doc.write();
    case Json::Kind::Array:
    case Json::Kind::Object: break;
    }
    std::string out = doc.isObject() ? "{" : "[";
    for (std::size_t i = 0; i < doc.count(); ++i)
        out += (doc.isObject() ? Json(doc.keyAt(i)).write() + ":" : std::string()) + described(doc.valueAt(i)) + ",";
    return out + (doc.isObject() ? "}" : "]");
}

TEST(Json, PlainTextGivesTheTreeAndTheRefusalsOfTheGeneralParser)
{
    // Plain text is read by a reader of its own; a byte order mark in front sends the same
    // text through the general parser, which skips the mark. Both must agree on every text,
    // those at the edges of what the plain reader takes itself included.
    const std::string texts[] = {
        R"({"m":"event","i":1234,"c":"Button1","v":"0","e":"onclick"})",
        " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } } \n",
        R"({"a":1,"A":2,"b":3,"a":"last"})",
        R"({"a":"}{:","b":"\"}:","c":{"d":[1,{"e":2}]},"f":3})",
        "{\"long\":\"" + std::string(300, 'x') + "\",\"next\":1}",
        R"(["\"\\\/\b\f\n\r\t"])",
        R"(["\u0041","\u00e9"])",
        "[\"tab\\there\"]",
        "[\"raw\ttab\"]",
        "[\"é\"]",
        "[0,-0,7,-7,999999999999999999,-999999999999999999,1000000000000000000,-1000000000000000000]",
        "[9223372036854775807,9223372036854775808,-9223372036854775808,-9223372036854775809,18446744073709551616]",
        "[1.0,-0.0,0.5,1.25,2.5e-07,1E3,1e+21,1e-400,1.7976931348623157e308,1e400]",
        "[01]", "[-]", "[1.]", "[.5]", "[1e]", "[+1]", "[-01]", "[1.5e+]",
        "[true,false,null]", "[tru]", "[nul]", "[True]",
        "{}", "[]", "[{}]", "{\"a\":}", "{\"a\" 1}", "{\"a\":1,}", "[1,]", "[1 2]", "{1:2}",
        "\"text\"", "12", "null", "", "   ", "[\"open", "[\"bad\\x\"]", "[1]x", "{}{}",
        std::string(512, '[') + std::string(512, ']'),
        std::string(513, '[') + std::string(513, ']'),
    };
    for (const std::string& text : texts) {
        // The copy with the byte order mark takes the general parser; on refusal, parseOrNull
        // gives null for both.
        const Json plain = Json::parseOrNull(text);
        const Json general = Json::parseOrNull("\xEF\xBB\xBF" + text);
        EXPECT_EQ(described(plain), described(general)) << text.substr(0, 40);
        // Descriptions alone cannot tell a refusal from the text null, which also yields null, so
        // refusals are compared on their own.
        bool plainRefused = false;
        bool generalRefused = false;
        try {
            Json::parse(text);
        } catch (const JsonError&) {
            plainRefused = true;
        }
        try {
            Json::parse("\xEF\xBB\xBF" + text);
        } catch (const JsonError&) {
            generalRefused = true;
        }
        EXPECT_EQ(plainRefused, generalRefused) << text.substr(0, 40);
    }
}

// Names in the letter cases of their position's bits: "key7" is "KEy7" (bits 0 and 1 set).
std::string spelled(const std::string& name, unsigned cases)
{
    std::string out = name;
    // The bit < 32 bound keeps cases >> bit defined for a 32-bit unsigned. Positions past it, and
    // any byte that is not a lowercase ASCII letter (a digit, for one), stay as they are.
    for (std::size_t bit = 0; bit < out.size() && bit < 32; ++bit)
        if (cases >> bit & 1 && out[bit] >= 'a' && out[bit] <= 'z')
            out[bit] = static_cast<char>(out[bit] - 'a' + 'A');
    return out;
}

TEST(Json, ARepeatedNameKeepsItsFirstPlaceAndSpellingAndTakesTheLastValueInObjectsOfAnySize)
{
    // Small objects are searched member by member, large ones through an index: both must
    // keep the rule, also for names that differ only in letter case.
    for (const int distinct : {3, 15, 16, 17, 1000}) {
        std::string text = "{";
        for (int n = 0; n < distinct; ++n)
            text += "\"key" + std::to_string(n) + "\":" + std::to_string(n) + ",";
        for (int n = 0; n < distinct; n += 2)
            text += "\"" + spelled("key" + std::to_string(n), static_cast<unsigned>(n + 1)) + "\":\"again " + std::to_string(n) + "\",";
        text.back() = '}';
        const Json doc = Json::parse(text);
        ASSERT_EQ(doc.count(), static_cast<std::size_t>(distinct)) << distinct;
        for (int n = 0; n < distinct; ++n) {
            const std::string name = "key" + std::to_string(n);
            // keyAt shows that the first spelling keeps the first position, even though a later
            // repeat was spelled otherwise.
            EXPECT_EQ(doc.keyAt(static_cast<std::size_t>(n)), name);
            // A lookup with every letter in upper case, such as KEY0, must still find each member;
            // the even-numbered ones hold the repeated text value.
            const Json& value = doc[spelled(name, ~0u)];
            EXPECT_EQ(value.toText(), n % 2 ? std::to_string(n) : "again " + std::to_string(n)) << name;
        }
        // A name one past the last is absent, which guards against a lookup matching the wrong
        // member.
        EXPECT_FALSE(doc.has("key" + std::to_string(distinct)));
    }

    // One name in every case it has: one member.
    std::string text = "{";
    // 4096 is 2^12, so every case pattern of the twelve letters appears. The first, with no bit
    // set, is all lower case, and 4095 is the last value.
    for (unsigned cases = 0; cases < 4096; ++cases)
        text += "\"" + spelled("abcdefghijkl", cases) + "\":" + std::to_string(cases) + ",";
    text.back() = '}';
    const Json doc = Json::parse(text);
    EXPECT_EQ(doc.write(), R"({"abcdefghijkl":4095})");
}

TEST(Json, LargeObjectsFindEveryMemberThroughSetAddRemoveAndCopy)
{
    // A plain list of names and values beside the object tells what each lookup must find.
    Json doc = Json::object();
    std::vector<std::pair<std::string, int>> model;
    // check compares count, order and lookups against model. A lookup must find the first model
    // entry of its name, since after add two entries share one name.
    const auto check = [&](const Json& object, const char* step) {
        ASSERT_EQ(object.count(), model.size()) << step;
        for (std::size_t i = 0; i < model.size(); ++i) {
            EXPECT_EQ(object.keyAt(i), model[i].first) << step;
            const auto first = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == model[i].first; });
            // spelled(name, 5) upper-cases letters 0 and 2, as in NaMe12, so every lookup has to
            // fold case.
            EXPECT_EQ(object[spelled(model[i].first, 5)].toInt(), first->second) << step << " " << model[i].first;
        }
    };
    for (int n = 0; n < 600; ++n) {
        doc.set("name" + std::to_string(n), n);
        model.emplace_back("name" + std::to_string(n), n);
    }
    check(doc, "filled");

    // Removing from the front, the back and the middle, in an order unlike the members'.
    for (int n = 0; n < 600; n += 3) {
        // n runs over multiples of 3, so the victims are 21k mod 600: 200 distinct multiples of 3,
        // each hit once. For example, n = 3 gives 21 and n = 87 gives 9.
        const int victim = (n * 7) % 600;
        const std::string name = "name" + std::to_string(victim);
        const auto it = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == name; });
        // spelled(name, 2) gives nAme21 and so on; remove must fold case and report that it found
        // a member.
        EXPECT_EQ(doc.remove(spelled(name, 2)), it != model.end()) << name;
        if (it != model.end())
            model.erase(it);
        EXPECT_FALSE(doc.has(name));
    }
    check(doc, "after removals");

    // The copy is taken before the set below and must keep name1 at 1, so it must not see later
    // changes to doc.
    const Json copy = doc;
    // set with an upper-case spelling replaces name1's value in place, so model[0] keeps its key
    // and its position.
    doc.set("NAME1", -1);
    model[0].second = -1;  // name1 survived: 7 is no multiple of 3 times 7 mod 600
    ASSERT_EQ(model[0].first, "name1");
    check(doc, "after set");
    EXPECT_EQ(copy["name1"].toInt(), 1);

    // add() appends a second member of a name; lookups find the first until it is removed.
    doc.add("name2", 222);
    model.emplace_back("name2", 222);
    check(doc, "after add");
    EXPECT_TRUE(doc.remove("name2"));
    model.erase(std::find_if(model.begin(), model.end(), [](const auto& m) { return m.first == "name2"; }));
    check(doc, "after removing the first of two");
    // The name2 left over is the appended one, now at the end.
    EXPECT_EQ(doc["name2"].toInt(), 222);
}

TEST(Json, MessagesOfEveryShapeRoundTrip)
{
    // Joins `times` copies of the piece into one JSON array, separated by commas.
    const auto repeated = [](const std::string& piece, int times) {
        std::string text = "[";
        for (int i = 0; i < times; ++i)
            text += (i ? "," : "") + piece;
        return text + "]";
    };
    std::string keys = "{";
    for (int n = 0; n < 20000; ++n)
        keys += (n ? ",\"k" : "\"k") + std::to_string(n) + "\":[" + std::to_string(n) + "]";
    keys += "}";
    // count is the number of top-level members or items; the empty-containers text holds 40000
    // because each piece adds both [] and {}.
    const struct {
        const char* shape;
        std::string text;
        std::size_t count;
    } cases[] = {
        {"distinct keys", keys, 20000},
        {"long array", repeated("0", 100000), 100000},
        {"empty containers", repeated("[],{}", 20000), 40000},
        {"long string", "[\"" + std::string(1 << 20, 'x') + "\"]", 1},
        {"nested to the limit", std::string(512, '[') + std::string(512, ']'), 1},
    };
    for (const auto& c : cases) {
        const Json doc = Json::parse(c.text);
        EXPECT_EQ(doc.count(), c.count) << c.shape;
        EXPECT_EQ(doc.write(), c.text) << c.shape;
    }
    // K19999 finds k19999 by folding case, even in an object of 20000 members.
    EXPECT_EQ(Json::parse(keys)["K19999"][0].toInt(), 19999);
    // One level past the 512 accepted above is refused.
    EXPECT_THROW(Json::parse(std::string(513, '[') + std::string(513, ']')), JsonError);
}

}  // namespace
}  // namespace kivra::pagegen
