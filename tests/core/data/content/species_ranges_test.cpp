/*
 * Checks species ranges made of longitude and latitude polygons: finding a range, asking whether a
 * point lies in it, and asking whether a map tile may touch it. Some fish have no range, so
 * lookups can return null and the loops over the fish table skip those rows. A Parallel is built
 * from a range and one latitude and then asked for many longitudes; it has to give the same answer
 * as contains() for the same point.
 */
#include "core/data/content/species_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Null has two causes a caller cannot tell apart: sailfish is a fish without a range, while the
// other two texts are not identifiers, one of them just by its capital M.
TEST(SpeciesRangesTest, LookupByIdentifier)
{
    EXPECT_EQ(speciesRangeForId(QStringLiteral("sailfish")), nullptr);
    EXPECT_EQ(speciesRangeForId(QStringLiteral("Aggregation")), nullptr);
    EXPECT_EQ(speciesRangeForId(QStringLiteral("MarlinWhite")), nullptr);

    const SpeciesRange* white = speciesRangeForId(QStringLiteral("marlinWhite"));
    ASSERT_NE(white, nullptr);
    // Stops the test before the indexing below if a polygon is missing.
    ASSERT_EQ(white->polygons().size(), 2u);
    // Polygon 13 starts at (−75, −45) with ten vertices; polygon 3 is shared with Atlantic bluefin.
    EXPECT_EQ(white->polygons()[0]->points().size(), 10u);
    EXPECT_EQ(white->polygons()[0]->points().front().lon, -75);
    // Compares pointers, not vertices: two species that share an area point at the same polygon
    // object.
    EXPECT_EQ(white->polygons()[1], speciesRangeForId(QStringLiteral("bluefinAtlantic"))->polygons()[2]);

    int withRange = 0;
    for (const FishBaseData& row : kFishBaseData)
        withRange += speciesRangeFor(row.id) ? 1 : 0;
    // Counts the fish with a range, so one that loses or gains its polygons is noticed here.
    EXPECT_EQ(withRange, 6);
}

TEST(SpeciesRangesTest, Containment)
{
    struct Row {
        const char* name;
        const char* species;
        double lat;
        double lon;
        bool inside;
    };
    // Most places are asked of more than one species, with differing answers. A containment test
    // that ignored the species would fail at 40, -40, which is in the Atlantic bluefin's range and
    // outside the Pacific one's.
    const Row rows[] = {
        {"central North Atlantic", "bluefinAtlantic", 40, -40, true},
        {"central North Atlantic", "bluefinPacific", 40, -40, false},
        {"South Atlantic", "bluefinAtlantic", -30, 0, false},
        {"South Atlantic", "bluefinSouthern", -30, 0, true},
        {"Red Sea", "marlinBlack", 20, 38, true},
        {"Red Sea", "marlinStriped", 20, 38, true},
        {"Red Sea", "marlinWhite", 20, 38, false},
        {"Florida Straits", "bluefinAtlantic", 25, -80, true},
        {"Florida Straits", "marlinWhite", 25, -80, true},
        // On polygon 6's box edges: the ray cast decides (south edge in, north edge out).
        {"southern edge", "bluefinSouthern", -60, 0, true},
        {"northern edge", "bluefinSouthern", 0, 0, false},
        // Inside polygon 1's box, outside its cut north-west corner.
        {"cut corner", "bluefinAtlantic", 40, -99, false},
    };
    for (const Row& row : rows) {
        const SpeciesRange* range = speciesRangeForId(QString::fromLatin1(row.species));
        ASSERT_NE(range, nullptr) << row.species;
        // The fields are named because latitude comes first here, while the polygon notes give
        // longitude first; two bare doubles are easily swapped.
        EXPECT_EQ(range->contains({.lat = row.lat, .lon = row.lon}), row.inside) << row.name << " / " << row.species;
    }
}

// Compares the two ways to ask over a grid of latitudes and longitudes, with contains() as the
// reference.
TEST(SpeciesRangesTest, ParallelAnswersAsContainment)
{
    // Every vertex coordinate (where edges start, end and boxes close) and a lattice between.
    std::vector<double> lats{std::numeric_limits<double>::quiet_NaN()};
    // NaN compares false with everything, so two differently written range checks can part on it;
    // both lists start with one.
    std::vector<double> lons{std::numeric_limits<double>::quiet_NaN()};
    // A step of 0.75 is exact in binary, so the sum gathers no rounding error and reaches 90 after
    // 240 steps.
    for (double v = -90; v <= 90; v += 0.75)
        lats.push_back(v);
    // Starts and ends past ±180 (the last value is 180.5), so longitudes outside the usual span
    // are compared too.
    for (double v = -181; v <= 181; v += 0.75)
        lons.push_back(v);
    for (const FishBaseData& row : kFishBaseData) {
        const SpeciesRange* range = speciesRangeFor(row.id);
        if (!range)
            continue;
        // Vertices of all ranges go into the same lists, so a range is also tried at the corner
        // coordinates of the others.
        for (const RangePolygon* polygon : range->polygons()) {
            for (const RangePoint& point : polygon->points()) {
                lats.push_back(point.lat);
                lons.push_back(point.lon);
            }
        }
    }
    // Two routines that both always said "outside" would agree everywhere; this count shows that
    // some points were inside.
    int inside = 0;
    for (const FishBaseData& row : kFishBaseData) {
        const SpeciesRange* range = speciesRangeFor(row.id);
        if (!range)
            continue;
        for (const double lat : lats) {
            // Built once for a latitude, outside the longitude loop, which is how one object comes
            // to serve many longitudes.
            const SpeciesRange::Parallel parallel(*range, lat);
            for (const double lon : lons) {
                const bool expected = range->contains({.lat = lat, .lon = lon});
                inside += expected ? 1 : 0;
                // Stops at the first difference, since a wrong edge could otherwise print
                // thousands of failures.
                ASSERT_EQ(parallel.contains(lon), expected)
                    << fishIdName(row.id).toStdString() << " at " << lat << ", " << lon;
            }
        }
    }
    EXPECT_GT(inside, 0);
}

TEST(SpeciesRangesTest, TileOverlapComparesBoundingBoxes)
{
    // z 2, x 3, y 1: longitudes 90 … 180, latitudes 0 … 66.51.
    const double north = std::atan(std::sinh(std::numbers::pi * (1 - 2 * 1 / 4.0))) * 180 / std::numbers::pi;
    // The Web Mercator row edge worked through: 1 - 2·1/4 is 0.5, sinh(π/2) is about 2.301, and
    // its arctangent is about 66.51 degrees.
    EXPECT_NEAR(north, 66.51, 0.01);
    EXPECT_FALSE(speciesRangeForId(QStringLiteral("bluefinAtlantic"))
                     ->intersectsTile({.west = 90, .south = 0, .east = 180, .north = north}));
    EXPECT_TRUE(speciesRangeForId(QStringLiteral("bluefinPacific"))
                    ->intersectsTile({.west = 90, .south = 0, .east = 180, .north = north}));

    // Touching edges overlap: polygon 3's box ends at longitude −58.
    EXPECT_TRUE(speciesRangeForId(QStringLiteral("marlinWhite"))
                    ->intersectsTile({.west = -58, .south = 9, .east = -40, .north = 10}));

    // The northern limit of the Web Mercator world, about 85.05 degrees. The single tile of zoom 0
    // has to meet each range there is.
    const double worldNorth = std::atan(std::sinh(std::numbers::pi)) * 180 / std::numbers::pi;
    for (const FishBaseData& row : kFishBaseData) {
        if (const SpeciesRange* range = speciesRangeFor(row.id)) {
            EXPECT_TRUE(range->intersectsTile({.west = -180, .south = -worldNorth, .east = 180, .north = worldNorth}))
                << fishIdName(row.id).toStdString();
        }
    }
}

} // namespace
