/*
 * Checks the text-to-number helpers. parse_int and parse_double take only a whole text, with
 * spaces around it and a 0x prefix allowed for integers, and return empty otherwise. The prefix
 * parsers read as far as they can, like atof in the C locale, and report how many characters they
 * used. A dot is always the decimal point, whatever the locale.
 */
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <zyta/text_numbers.h>

namespace zyta::platform {
namespace {

TEST(TextNumbers, WholeTextParsing) {
    EXPECT_EQ(parse_int(" 42 "), 42);
    EXPECT_EQ(parse_int("-7"), -7);
    EXPECT_EQ(parse_int("0xF014"), 0xF014);
    // INT64_MIN parses, so the range is that of a 64-bit integer.
    EXPECT_EQ(parse_int("-9223372036854775808"), INT64_MIN);
    // Overflow such as 99999999999999999999 is refused just like stray characters.
    for (const char* bad : {"", " ", "4 2", "12a", "--1", "0x", "99999999999999999999", "+-1"})
        EXPECT_FALSE(parse_int(bad)) << bad;
    EXPECT_DOUBLE_EQ(*parse_double("-2.5e-3"), -2.5e-3);
    EXPECT_DOUBLE_EQ(*parse_double("+1.25"), 1.25);
    for (const char* bad : {"", "1,5", "1.5x", "x", "+-1"}) EXPECT_FALSE(parse_double(bad)) << bad;
}

struct PrefixCase {
    const char* text;
    double value;
    std::size_t used;
};

TEST(TextNumbers, PrefixParsingBehavesLikeTheCLocaleAtof) {
    // The count includes leading spaces: "  -1.25e2xyz" uses 2 + 7 = 9. "3,75" stops at the comma
    // with 3 after 1 character, and "1e999" gives infinity after 5.
    const PrefixCase cases[] = {{"0.5 1", 0.5, 3},      {"  -1.25e2xyz", -125.0, 9},
                                {"abc", 0.0, 0},        {"", 0.0, 0},
                                {".5", 0.5, 2},         {"3,75", 3.0, 1},
                                {"1e999", INFINITY, 5}, {"+2", 2.0, 2}};
    for (const auto& c : cases) {
        // Preset to 99 so that a count left unset shows.
        std::size_t used = 99;
        EXPECT_EQ(parse_double_prefix(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_EQ(parse_int_prefix(" -12px"), -12);
    EXPECT_EQ(parse_int_prefix("x"), 0);
    // The integer prefix clamps an overflow to INT32_MAX.
    EXPECT_EQ(parse_int_prefix("99999999999"), INT32_MAX);
}

TEST(TextNumbers, DecimalCommaLocaleChangesNothing) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous != nullptr ? previous : "C";
    // Needs the de_DE.UTF-8 locale installed on the machine.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing: scripts/setup.sh generates it";
    EXPECT_DOUBLE_EQ(parse_double_prefix("0.0123"), 0.0123);
    EXPECT_DOUBLE_EQ(*parse_double("-1.5"), -1.5);
    EXPECT_FALSE(parse_double("1,5"));
    // Puts the previous locale back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
} // namespace zyta::platform
