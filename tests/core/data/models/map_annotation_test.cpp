/*
 * Tests a titled map point: how its id is made from its position, how it is stored as JSON and
 * read back, and which titles act as a switch. The id is not part of the stored object, so the
 * caller hands it to fromJson along with the JSON. Latitude comes first in the id and in GeoPoint,
 * but longitude comes first in the stored coords.
 */
#include "core/data/models/map_annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MapAnnotation, IdIsTheCellWithThreeDecimalsEachLatitudeFirst)
{
    // 0.0625 is exact in binary and so a true tie: it goes away from zero to 0.063, where rounding
    // to even would give 0.062. The sign outlives rounding, so -0.0004 and 0.0004 get different
    // ids though both round to zero.
    const struct {
        const char* name;
        GeoPoint point;
        const char* id;
    } cases[] = {
        {"example", {32.71598, -117.16123}, "32.716, -117.161"},
        {"roundsHalfAwayOnExactValue", {0.0625, -0.0625}, "0.063, -0.063"},
        {"justBelowHalfRoundsDown", {1.0004999, 2.0004999}, "1.000, 2.000"},
        {"southOfEquatorKeepsSign", {-0.0004, 5.0}, "-0.000, 5.000"},
        {"northOfEquator", {0.0004, 5.0}, "0.000, 5.000"},
        {"westOfPrimeMeridian", {10.0, -0.0004}, "10.000, -0.000"},
        {"carryIntoWholeDegrees", {-89.9996, 179.9996}, "-90.000, 180.000"},
        {"wholeNumbers", {45, -120}, "45.000, -120.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapAnnotation::idFor(c.point), QString::fromLatin1(c.id)) << c.name;
}

TEST(MapAnnotation, StoredFormAndReadForm)
{
    const MapAnnotation point{QStringLiteral("32.716, -117.161"),
                              QStringLiteral("Kelp \"edge\""),
                              {32.71598, -117.16123}};
    // Fixes the stored bytes: title before coords, quotes escaped, longitude first.
    EXPECT_EQ(point.toJson().dump(), R"({"title":"Kelp \"edge\"","coords":[-117.16123,32.71598]})");
    const Outcome<MapAnnotation> back = MapAnnotation::fromJson(point.id, point.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, point);

    using Json = nlohmann::ordered_json;
    // Missing and null mean the default, while a present value of the wrong kind is an error. An
    // empty title is a value of its own and is not replaced by the id.
    const struct {
        const char* name;
        const char* json;
        bool ok;
        const char* title; // expected title; null: the id
        GeoPoint point;
    } cases[] = {
        {"noCoordsIsOrigin", R"({"title":"Buoy"})", true, "Buoy", {0, 0}},
        {"noTitleIsTheId", R"({"coords":[1,2]})", true, nullptr, {2, 1}},
        {"nullsTakeDefaults", R"({"title":null,"coords":null})", true, nullptr, {0, 0}},
        {"extraKeysIgnored", R"({"coords":[1.5,-2.5,7],"title":"","note":1})", true, "", {-2.5, 1.5}},
        {"notAnObject", R"([1,2])", false, "", {}},
        {"coordsTooShort", R"({"coords":[1]})", false, "", {}},
        {"coordsNotNumbers", R"({"coords":["1","2"]})", false, "", {}},
        {"titleNotText", R"({"title":5})", false, "", {}},
    };
    // Deliberately not the id that any of these points would get, which shows that reading keeps
    // the given id and does not work it out from coords.
    const QString id = QStringLiteral("12.5, 3.25");
    for (const auto& c : cases) {
        // The texts are all well-formed JSON, so a failure comes from the shape of the content and
        // not from the parser.
        const Outcome<MapAnnotation> read = MapAnnotation::fromJson(id, Json::parse(c.json));
        ASSERT_EQ(read.ok(), c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(read->id, id) << c.name;
        EXPECT_EQ(read->title, c.title ? QString::fromUtf8(c.title) : id) << c.name;
        EXPECT_EQ(read->point.lat, c.point.lat) << c.name;
        EXPECT_EQ(read->point.lon, c.point.lon) << c.name;
    }
}

// Case and outer white space are ignored, but the words must match in full: a doubled inner space
// or a missing last letter does not count.
TEST(MapAnnotation, ExperimentalFeaturesTrigger)
{
    const struct {
        const char* title;
        bool trigger;
    } cases[] = {
        {" Enable Experimental Features ", true},   {"enable experimental features", true},
        {"\tENABLE EXPERIMENTAL FEATURES\n", true}, {"enable experimental feature", false},
        {"enable  experimental features", false},   {"", false},
    };
    for (const auto& c : cases) {
        const MapAnnotation point{QStringLiteral("1.000, 2.000"), QString::fromLatin1(c.title), {1, 2}};
        EXPECT_EQ(point.isExperimentalFeaturesTrigger(), c.trigger) << c.title;
    }
}
