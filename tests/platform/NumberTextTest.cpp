/*
 * Checks that numbers and hex text are read strictly: the whole text has to be valid, otherwise
 * the parsers give an empty result and hexDigitValue gives -1.
 */
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace brackwyn::platform;

TEST(NumberText, DoublesIgnoreTheProcessLocale)
{
    // A German locale uses "," as the decimal separator; the C-locale parser
    // must not. Skip the locale switch quietly where it is not installed.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because the next setlocale call may overwrite it. It is needed at the end
    // to give later tests in this process their locale back.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    EXPECT_EQ(NumberText::parseDoubleC("1.5"), 1.5);
    EXPECT_EQ(NumberText::parseDoubleC("1,5"), std::nullopt);
    EXPECT_EQ(NumberText::parseDoubleC(".5"), 0.5);
    EXPECT_EQ(NumberText::parseDoubleC("1e3"), 1000.0);
    EXPECT_EQ(NumberText::parseDoubleC("0x10"), 16.0);
    EXPECT_TRUE(std::isinf(*NumberText::parseDoubleC("inf")));
    EXPECT_TRUE(std::isnan(*NumberText::parseDoubleC("nan")));
    EXPECT_EQ(NumberText::parseDoubleC(""), std::nullopt);
    EXPECT_EQ(NumberText::parseDoubleC("1.5x"), std::nullopt);
    // The length of 2 makes the NUL part of the text, so a parser that stops at a NUL would
    // wrongly accept "1".
    EXPECT_EQ(NumberText::parseDoubleC(std::string_view("1\0", 2)), std::nullopt);

    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberText, Integers)
{
    EXPECT_EQ(NumberText::parseInt64("42"), 42);
    EXPECT_EQ(NumberText::parseInt64("+42"), 42);
    EXPECT_EQ(NumberText::parseInt64("-0"), 0);
    EXPECT_EQ(NumberText::parseInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(NumberText::parseInt64("-9223372036854775808"), INT64_MIN);
    // 9223372036854775808 is one more than INT64_MAX, although the same digits are valid after a
    // minus sign.
    for (const char* bad : {"", "+", "-", "9223372036854775808", "1e3", "0x10", "12 kb", "1 2", " 1", "--1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(NumberText::parseInt64(bad), std::nullopt);
    }
}

TEST(NumberText, HexDigits)
{
    EXPECT_EQ(NumberText::hexDigitValue('0'), 0);
    EXPECT_EQ(NumberText::hexDigitValue('a'), 10);
    EXPECT_EQ(NumberText::hexDigitValue('F'), 15);
    EXPECT_EQ(NumberText::hexDigitValue('g'), -1);
    EXPECT_EQ(NumberText::hexByte("2f"), '/');
    EXPECT_EQ(NumberText::hexByte("C3"), '\xc3');
    // Exactly two digits are required, so a shorter or longer text is refused and not padded or
    // cut.
    for (const char* bad : {"", "2", "2g", " 2", "2f0"}) EXPECT_EQ(NumberText::hexByte(bad), std::nullopt) << bad;
}
