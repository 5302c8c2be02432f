#include "core/utils/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct PlainCase {
    const char* name;
    double value;
    const char* text;
};

TEST(NumberText, PlainIsShortestRoundTripWithOneDecimalOnWholeNumbers)
{
    const PlainCase cases[] = {
        {"whole", 32.0, "32.0"},
        {"negativeFraction", -0.3, "-0.3"},
        {"zero", 0.0, "0.0"},
        {"negativeZero", -0.0, "-0.0"},
        {"tenthSum", 0.1 + 0.2, "0.30000000000000004"},
        {"largeWhole", 123456789012.0, "123456789012.0"},
        {"justBelowExponent", 1e20, "100000000000000000000.0"},
        {"exponentFrom1e21", 1e21, "1e+21"},
        {"exponentWithFraction", 1.5e22, "1.5e+22"},
        {"smallestFixed", 0.000001, "0.000001"},
        {"belowMicro", 1e-7, "1e-7"},
        {"belowMicroFraction", -2.5e-7, "-2.5e-7"},
        {"fraction", 68.25, "68.25"},
        {"nan", std::nan(""), "NaN"},
        {"infinity", std::numeric_limits<double>::infinity(), "Infinity"},
        {"minusInfinity", -std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberText::plain(c.value).toStdString(), c.text) << c.name;
}

struct FixedCase {
    const char* name;
    double value;
    int decimals;
    const char* text;
};

TEST(NumberText, FixedRoundsHalfAwayFromZeroOnTheExactValue)
{
    const FixedCase cases[] = {
        {"coordinate", -33.86881234, 4, "-33.8688"},
        {"zeroPadded", 0.0, 4, "0.0000"},
        {"exactTieUp", 0.125, 2, "0.13"},
        {"exactTieNegative", -0.125, 2, "-0.13"},
        {"binaryBelowTie", 1.005, 2, "1.00"}, // 1.005 is stored as 1.00499999...
        {"carryIntoInteger", 9.9999, 2, "10.00"},
        {"noDecimals", 2.5, 0, "3"},
        {"noDecimalsNegative", -2.5, 0, "-3"},
        {"negativeRoundsToZero", -0.00001, 2, "-0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberText::fixed(c.value, c.decimals).toStdString(), c.text) << c.name;
}

TEST(NumberText, StrictDecimalReaderAcceptsOnlyPlainDecimals)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12", 12.0},
        {"-12.5", -12.5},
        {"+0.25", 0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"2.5E-2", 0.025},
        {"", std::nullopt},
        {".", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"0x10", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e", std::nullopt},
        {"--1", std::nullopt},
        {"1,5", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberText::parseDecimal(QString::fromUtf8(c.text)), c.value) << "'" << c.text << "'";
}

} // namespace
