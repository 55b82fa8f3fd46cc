#include "platform/Json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace brackwyn::platform;

namespace {

Json::Value readOrDie(std::string_view text)
{
    auto v = Json::read(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
    return v ? *v : Json::Value();
}

std::string writeOrDie(const Json::Value& value)
{
    auto text = Json::write(value);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

}  // namespace

TEST(Json, IntegersStayExactAcrossTheWholeSignedAndUnsignedRange)
{
    struct Row {
        std::string text;
        Json::Value::Type type;
    };
    const std::vector<Row> rows = {
        {"0", Json::Value::Type::integer},
        {"-9223372036854775808", Json::Value::Type::integer},
        {"9223372036854775807", Json::Value::Type::integer},
        {"9007199254740993", Json::Value::Type::integer},  // 2^53 + 1: a double would lose it
        {"9223372036854775808", Json::Value::Type::unsignedInteger},
        {"18446744073709551615", Json::Value::Type::unsignedInteger},
    };
    for (const Row& row : rows) {
        const Json::Value v = readOrDie(row.text);
        EXPECT_EQ(v.type(), row.type) << row.text;
        EXPECT_EQ(writeOrDie(v), row.text);
    }
    EXPECT_EQ(readOrDie("18446744073709551615").toUInt64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(readOrDie("-1").toUInt64(), std::nullopt);
    EXPECT_EQ(readOrDie("9223372036854775808").toInt64(), std::nullopt);
    // Beyond 64 bits a number is a double.
    EXPECT_EQ(readOrDie("18446744073709551616").type(), Json::Value::Type::real);
    // An integral double reads as an integer; a fraction does not.
    EXPECT_EQ(readOrDie("1.0").toInt64(), 1);
    EXPECT_EQ(readOrDie("1e3").toInt64(), 1000);
    EXPECT_EQ(readOrDie("1.5").toInt64(), std::nullopt);
    EXPECT_EQ(Json::Value(std::uint64_t{5}), Json::Value(5));
}

TEST(Json, DoublesAreWrittenInTheirShortestFormThatReadsBackExactly)
{
    for (const double d : {0.1, 1.0 / 3, 1e-300, 1.7e308, -2.5, 1'700'000'000.123456, 5e-324}) {
        const std::string text = writeOrDie(Json::Value(d));
        EXPECT_EQ(readOrDie(text).toDouble(), d) << text;
    }
    EXPECT_EQ(writeOrDie(Json::Value(0.1)), "0.1");
    EXPECT_EQ(writeOrDie(Json::Value(2.0)), "2");
    EXPECT_FALSE(Json::write(Json::Value(std::nan(""))).has_value());
    Json::Array nested{Json::Value(1), Json::Value(std::numeric_limits<double>::infinity())};
    EXPECT_FALSE(Json::write(Json::Value(nested)).has_value());
}

TEST(Json, ObjectsKeepTheirKeysInOrderAndLookUpTheLastOfEqualKeys)
{
    Json::Object o;
    o.add("z", 1).add("a", "x").add("m", Json::Array{true, nullptr});
    EXPECT_EQ(writeOrDie(o), R"({"z":1,"a":"x","m":[true,null]})");
    const Json::Value read = readOrDie(" { \"b\" : 1 , \"a\" : 2 , \"b\" : 3 } ");
    ASSERT_NE(read.object(), nullptr);
    EXPECT_EQ(read.object()->members().front().key, "b");
    EXPECT_EQ(read.find("b")->toInt64(), 3);
    EXPECT_EQ(read.find("c"), nullptr);
}

TEST(Json, StringsRoundTripEscapesTextAndBytesThatAreNotUtf8)
{
    struct Row {
        std::string bytes;
        std::string written;
    };
    const std::vector<Row> rows = {
        {"plain", R"("plain")"},
        {"quote \" back \\ slash", R"("quote \" back \\ slash")"},
        {"line\nfeed\ttab\x01", R"("line\nfeed\ttab\u0001")"},
        {"caf\xC3\xA9 \xF0\x9F\x93\x81", "\"caf\xC3\xA9 \xF0\x9F\x93\x81\""},  // valid text is written as it is
        {"bad\xFF", R"("bad\udcff")"},
        {"\xC3(", R"("\udcc3(")"},
        {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},  // an encoded surrogate is not UTF-8
        {std::string("nul\0in", 6), R"("nul\u0000in")"},
    };
    for (const Row& row : rows) {
        const std::string text = writeOrDie(Json::Value(row.bytes));
        EXPECT_EQ(text, row.written);
        const Json::Value back = readOrDie(text);
        ASSERT_NE(back.string(), nullptr);
        EXPECT_EQ(*back.string(), row.bytes);
    }
    // Escapes written by other writers.
    EXPECT_EQ(*readOrDie(R"("\u00e9\/\ud83d\udcc1")").string(), "\xC3\xA9/\xF0\x9F\x93\x81");
    // Lone surrogates that are not the byte form read as U+FFFD.
    EXPECT_EQ(*readOrDie(R"("\ud800x")").string(), "\xEF\xBF\xBDx");
    EXPECT_EQ(*readOrDie(R"("\udc41")").string(), "\xEF\xBF\xBD");
}

TEST(Json, MalformedTextIsRefused)
{
    const std::vector<std::string> bad = {
        "",       "  ",          "{",          "[1,]",        "{\"a\":1,}", "{a:1}",  "01",       "1.",
        "-",      ".5",          "1e",         "+1",          "tru",        "nul",    "\"abc",    "\"a\x01\"",
        "\"\\x\"", "\"\\u12\"",  "[1] 2",      "{\"a\" 1}",   "1e400",      "NaN",    "[\"a\"\"b\"]",
    };
    for (const std::string& text : bad) EXPECT_FALSE(Json::read(text).has_value()) << text;

    std::string deep(Json::maximumDepth + 1, '[');
    deep += std::string(Json::maximumDepth + 1, ']');
    EXPECT_FALSE(Json::read(deep).has_value());
    std::string fine(Json::maximumDepth, '[');
    fine += std::string(Json::maximumDepth, ']');
    EXPECT_TRUE(Json::read(fine).has_value());
}

TEST(Json, DatesAreSecondsSince1970AndStableThroughRepeatedRoundTrips)
{
    using namespace std::chrono;
    const std::vector<Json::Date> dates = {
        Json::Date{},
        Json::Date(seconds(1'700'000'000)),
        Json::Date(milliseconds(1'700'000'000'500)),
        Json::Date(nanoseconds(1'700'000'000'123'456'789)),
        Json::Date(nanoseconds(1'700'000'000'999'999'999)),
        Json::Date(nanoseconds(-1'500'000'001)),
    };
    for (const Json::Date d : dates) {
        const double s = Json::secondsSince1970(d);
        const auto back = Json::dateFromSecondsSince1970(s);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(Json::secondsSince1970(*back), s);
        EXPECT_LE(std::chrono::abs(*back - d), microseconds(1));
    }
    EXPECT_EQ(Json::secondsSince1970(Json::Date(milliseconds(1'700'000'000'500))), 1'700'000'000.5);
    EXPECT_FALSE(Json::dateFromSecondsSince1970(1e300).has_value());
    EXPECT_FALSE(Json::dateFromSecondsSince1970(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(Json, FieldReaderKeepsTheFirstFailureAndTellsRequiredFromOptional)
{
    const Json::Value v = readOrDie(R"({"s":"x","n":null,"i":7,"b":true,"l":["a","b"]})");
    {
        Json::FieldReader r(v, "Row");
        EXPECT_EQ(r.string("s"), "x");
        EXPECT_EQ(r.optionalString("n"), std::nullopt);       // null is absent
        EXPECT_EQ(r.optionalString("missing"), std::nullopt);
        EXPECT_EQ(r.int64("i"), 7);
        EXPECT_EQ(r.strings("l"), (std::vector<std::string>{"a", "b"}));
        EXPECT_TRUE(r.ok());
    }
    struct Case {
        const char* what;
        std::function<void(Json::FieldReader&)> read;
    };
    const std::vector<Case> failing = {
        {"required null", [](Json::FieldReader& r) { r.string("n"); }},
        {"required missing", [](Json::FieldReader& r) { r.boolean("missing"); }},
        {"wrong type", [](Json::FieldReader& r) { r.string("i"); }},
        {"optional of wrong type", [](Json::FieldReader& r) { r.optionalBoolean("s"); }},
        {"list element of wrong type", [](Json::FieldReader& r) {
             r.list<std::int64_t>("l", [](const Json::Value& e) -> Json::Decoded<std::int64_t> {
                 if (auto n = e.toInt64()) return *n;
                 return std::unexpected(Json::Error{"not a number"});
             });
         }},
    };
    for (const Case& c : failing) {
        Json::FieldReader r(v, "Row");
        c.read(r);
        EXPECT_FALSE(r.ok()) << c.what;
        // Later reads do not replace the first failure.
        const std::string first = r.error().message;
        r.string("missing-too");
        EXPECT_EQ(r.error().message, first);
    }
    Json::FieldReader notObject(Json::Value(3), "Row");
    EXPECT_FALSE(notObject.ok());
}
