#include "core/utils/geo.h"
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
        {"oneDegreeNorth", 0, 0, 1, 0, 111319.49, 0},
        {"oneDegreeEast", 0, 0, 0, 1, 111319.49, 90},
        {"oneDegreeSouth", 1, 0, 0, 0, 111319.49, 180},
        {"oneDegreeWest", 0, 1, 0, 0, 111319.49, 270},
        {"samePoint", 25.5, -80.1, 25.5, -80.1, 0, 0},
        {"acrossAntimeridian", 0, 179.5, 0, -179.5, 111319.49, 90},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Geo::distanceM(c.lat1, c.lon1, c.lat2, c.lon2), c.distanceM, 0.01) << c.name;
        EXPECT_NEAR(Geo::initialBearingDeg(c.lat1, c.lon1, c.lat2, c.lon2), c.bearing, 1e-9) << c.name;
    }
}

TEST(Uuid, VersionFourLowerCaseAndDistinct)
{
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = Uuid::v4();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}
