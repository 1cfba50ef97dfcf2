// Numbers written and read as text: one writer and one lenient reader for the whole engine,
// unaffected by the process locale.
#include "objects/VarnelPDFLibraryNumbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace corvane;

TEST(NumberText, RoundsHalfEvenOnTheScaledValueAndTrims) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {3, 4, "3"},          {2.50001, 4, "2.5"},      {-0.00004, 4, "0"},   {0.00005, 4, "0"},
        {0.25, 1, "0.2"}, {1.0 / 3, 4, "0.3333"},   {-0.25, 4, "-0.25"},  {123456.78, 4, "123456.78"},
        {0.125, 2, "0.12"},   {0.375, 2, "0.38"},       {2.5, 0, "2"},        {-7, 3, "-7"},
        {1e20, 4, "100000000000000000000"},             {inf, 4, "0"},        {std::nan(""), 4, "0"},
        {-1e-9, 3, "0"},      {0.5, -3, "0"},           {1.5, 99, "1.5"}, {0.75, 1, "0.8"}, {123456789.125, 4, "123456789.125"},
    };
    for (const Case& c : cases) EXPECT_EQ(PDFNumberText(c.v, c.decimals), c.text) << c.v << " " << c.decimals;
}

TEST(NumberText, FixedAndGeneralFollowTheCLocaleForms) {
    EXPECT_EQ(PDFFixedText(95, 2), "95.00");
    EXPECT_EQ(PDFFixedText(300.4, 0), "300");
    EXPECT_EQ(PDFFixedText(-0.125, 2), "-0.12");
    EXPECT_EQ(PDFGeneralText(46000.5, 15), "46000.5");
    EXPECT_EQ(PDFGeneralText(1.0 / 3, 15), "0.333333333333333");
    EXPECT_EQ(PDFGeneralText(1e21, 15), "1e+21");
    EXPECT_EQ(PDFGeneralText(std::nan(""), 15), "0");
}

TEST(NumberText, CommaLocaleChangesNothing) {
    // The viewer runs under the user's locale; a decimal comma must not reach PDF or EPS text.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"})
        if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') {
            comma = true;
            break;
        }
    EXPECT_EQ(PDFNumberText(0.5, 4), "0.5");
    EXPECT_EQ(PDFFixedText(0.5, 2), "0.50");
    EXPECT_EQ(PDFGeneralText(0.5, 15), "0.5");
    EXPECT_EQ(PDFLenientNumber("0.5"), 0.5);
    std::setlocale(LC_ALL, saved.c_str());
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
}

TEST(LenientNumber, EdgesOfTheSyntax) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"100.", 100}, {".", 0},     {"-.5", -0.5}, {"- 5", 0},         {"5-", 5},       {"0.1", 0.1},
        {"inf", 0},    {"nan", 0},   {"1E5", 1},    {"0x10", 0},        {"007", 7},      {"\t5", 0},
        {"0.30000000000000004", 0.30000000000000004},  {"9007199254740993", 9007199254740992.0},
    };
    for (const Case& c : cases) EXPECT_EQ(PDFLenientNumber(c.text), c.value) << c.text;
    // Correctly rounded, not summed digit by digit.
    EXPECT_EQ(PDFLenientNumber("2.2250738585072014"), 2.2250738585072014);
    EXPECT_EQ(PDFLenientNumber("123456789012345678901234567890"), 123456789012345678901234567890.0);
    EXPECT_EQ(PDFLenientNumber("0." + std::string(400, '0') + "1"), 0); // below a double: 0, finite
}

TEST(LenientNumber, ShortDecimalsAreCorrectlyRounded) {
    // Decimals short enough to be read without the general conversion give the same double
    // as it: digits on either side of the point, up to the longest such reading and past it.
    const char* digits = "98765432109876543";
    for (std::size_t whole = 0; whole <= 16; ++whole)
        for (std::size_t fraction = 1; whole + fraction <= 17; ++fraction) {
            const std::string text = std::string(digits, whole) + "." + std::string(digits + whole, fraction);
            double expected = 0;
            std::from_chars(text.data(), text.data() + text.size(), expected, std::chars_format::fixed);
            EXPECT_EQ(PDFLenientNumber(text), expected) << text;
            EXPECT_EQ(PDFLenientNumber("-" + text), -expected) << text;
        }
    EXPECT_EQ(PDFLenientNumber("3104.7"), 3104.7);
    EXPECT_EQ(PDFLenientNumber("0.941406"), 0.941406);
    EXPECT_EQ(PDFLenientNumber("-0.000000000000001"), -1e-15);
}
