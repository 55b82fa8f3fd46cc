#include "platform/Graphemes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brackwyn::platform;

TEST(Graphemes, CountAndCutByUserPerceivedCharactersKeepingTheBytes)
{
    const std::string eAcute = "e\xCC\x81";                          // e + combining acute accent
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";     // regional indicators D E
    struct Row {
        std::string text;
        std::size_t count;
        std::size_t n;
        std::string prefix;
        std::string suffix;
    };
    const std::vector<Row> rows = {
        {"", 0, 3, "", ""},
        {"abc", 3, 2, "ab", "bc"},
        {"abc", 3, 3, "abc", "abc"},
        {eAcute + eAcute + "x", 3, 1, eAcute, "x"},
        {family + "a" + flag, 3, 2, family + "a", "a" + flag},
        {"\r\nx", 2, 1, "\r\n", "x"},
        // Bytes that are not UTF-8 are one character each and stay as they are.
        {"a\xFF\xFE" "b", 4, 2, "a\xFF", "\xFE" "b"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Graphemes::count(row.text), row.count);
        EXPECT_EQ(Graphemes::prefix(row.text, row.n), row.prefix);
        EXPECT_EQ(Graphemes::suffix(row.text, row.n), row.suffix);
    }
}
