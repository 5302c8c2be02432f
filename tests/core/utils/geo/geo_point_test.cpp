#include "core/utils/geo/geo_point.h"
#include "core/utils/geo/web_mercator.h"
#include "core/utils/uuid.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

TEST(Geo, HaversineAndInitialBearing)
{
    struct Case {
        const char* name;
        double lat1, lon1, lat2, lon2;
        double distanceM;
        double bearing;
    };
    // One degree of arc on R = 6,378,137 m is 111,319.49 m.
    const Case cases[] = {
        {"oneDegreeNorth", 0, 0, 1, 0, 111319.49, 0},   {"oneDegreeEast", 0, 0, 0, 1, 111319.49, 90},
        {"oneDegreeSouth", 1, 0, 0, 0, 111319.49, 180}, {"oneDegreeWest", 0, 1, 0, 0, 111319.49, 270},
        {"samePoint", 25.5, -80.1, 25.5, -80.1, 0, 0},  {"acrossAntimeridian", 0, 179.5, 0, -179.5, 111319.49, 90},
    };
    for (const auto& c : cases) {
        const GeoPoint from{c.lat1, c.lon1};
        const GeoPoint to{c.lat2, c.lon2};
        EXPECT_NEAR(Geo::distanceM(from, to), c.distanceM, 0.01) << c.name;
        EXPECT_NEAR(Geo::initialBearingDeg(from, to), c.bearing, 1e-9) << c.name;
    }
    // Features that state the mean radius: one degree of arc on 6,371 km is 111,194.93 m.
    EXPECT_NEAR(Geo::distanceM({0, 0}, {1, 0}, Geo::kMeanEarthRadiusM), 111194.93, 0.01);
}

TEST(WebMercator, TileGridAndGroundResolution)
{
    EXPECT_DOUBLE_EQ(WebMercator::tileX(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(WebMercator::tileX(-180, 3), 0.0);
    EXPECT_NEAR(WebMercator::tileX(-80.1, 6), 64 * 99.9 / 360, 1e-12);
    EXPECT_NEAR(WebMercator::tileY(0, 1), 1.0, 1e-12);
    // The grid's latitude limit is the top edge of row 0.
    EXPECT_NEAR(WebMercator::latitudeOfTileY(0, 4), 85.0511287798, 1e-9);
    EXPECT_NEAR(WebMercator::tileY(85.0511287798, 4), 0.0, 1e-9);
    for (const double lat : {-70.0, -33.3, 0.0, 12.5, 60.0})
        EXPECT_NEAR(WebMercator::latitudeOfTileY(WebMercator::tileY(lat, 7), 7), lat, 1e-9) << lat;
    EXPECT_DOUBLE_EQ(WebMercator::metresPerPixel(0, 0), 156543.03392);
    EXPECT_NEAR(WebMercator::metresPerPixel(60, 2), 156543.03392 / 8, 1e-6);
}

TEST(Uuid, VersionFourLowerCaseAndDistinct)
{
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = Uuid::v4();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}
