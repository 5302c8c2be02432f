#include "core/utils/geo/coordinate_parsing.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct PairCase {
    const char* text;
    std::optional<GeoPoint> expected;
};

TEST(CoordinateParsing, ParsePair)
{
    const PairCase cases[] = {
        {"12.3456, -45.6789", GeoPoint{12.3456, -45.6789}},
        {"  12.3456,-45.6789  ", GeoPoint{12.3456, -45.6789}},
        {"45.5, -12.25", GeoPoint{45.5, -12.25}},
        {"-90, 180", GeoPoint{-90, 180}},
        {"1e1, 10", GeoPoint{10, 10}},
        {"91, 10", std::nullopt},
        {"10, -180.0001", std::nullopt},
        {"12.5, 45, 3", std::nullopt},
        {"NaN, 10", std::nullopt},
        {"nan, 10", std::nullopt},
        {"inf, 10", std::nullopt},
        {"Infinity, 10", std::nullopt},
        {"0x10, 10", std::nullopt},
        {"12,5 45,3", std::nullopt},
        {"", std::nullopt},
        {"12°05'03\"N 045°30'00\"W", GeoPoint{12 + 5 / 60.0 + 3 / 3600.0, -45.5}},
        {"12°05'03\"N045°30'00.5\"e", GeoPoint{12 + 5 / 60.0 + 3 / 3600.0, 45.5 + 0.5 / 3600}},
        {"12° 05' 03\" N 045°30'00\"W", std::nullopt},
        {"Go to 10°00'00\"S 20°00'00\"E please", GeoPoint{-10, 20}},
        {"10°75'00\"N 20°00'00\"E", GeoPoint{11.25, 20}},
        {"91°00'00\"N 20°00'00\"E", std::nullopt},
        {"99999999999999999999°00'00\"N 20°00'00\"E", GeoPoint{0, 20}},
    };
    for (const PairCase& c : cases) {
        const std::optional<GeoPoint> got = CoordinateParsing::parsePair(QString::fromUtf8(c.text));
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(got->lat, c.expected->lat, 1e-9) << c.text;
            EXPECT_NEAR(got->lon, c.expected->lon, 1e-9) << c.text;
        }
    }
}

TEST(CoordinateParsing, ParseSingle)
{
    struct Case {
        const char* text;
        bool isLatitude;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"-45.5", false, -45.5},
        {" 89.9 ", true, 89.9},
        {"95", true, std::nullopt},
        {"95", false, 95},
        {"95°00'00\"N", true, std::nullopt},
        {"45°30'00\"W", false, -45.5},
        {"45°30'00\"W", true, std::nullopt},
        {"at 12°30'00\"s", true, -12.5},
        {"inf", true, std::nullopt},
        {"abc", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = CoordinateParsing::parseSingle(QString::fromUtf8(c.text), c.isLatitude);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9) << c.text;
        }
    }
}

} // namespace
