#include "core/data/services/instruments/models/vessel_table.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kT0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

VesselData position(int mmsi, double lat, double lon, qint64 second)
{
    VesselData v;
    v.mmsi = mmsi;
    v.latitude = lat;
    v.longitude = lon;
    v.speedOverGround = 10.0;
    v.heading = 90.0;
    v.lastUpdated = kT0.addSecs(second);
    return v;
}

VesselData staticReport(int mmsi, qint64 second)
{
    VesselData v;
    v.mmsi = mmsi;
    v.name = QStringLiteral("EVER DIADEM");
    v.length = 295.0;
    v.heading = std::nullopt;
    v.lastUpdated = kT0.addSecs(second);
    return v;
}

} // namespace

TEST(VesselData, MergeKeepsKnownValues)
{
    const VesselData merged = position(1, 40.5, -73.25, 0).merge(staticReport(1, 5));
    EXPECT_EQ(merged.latitude, 40.5) << "a static report never erases a known position";
    EXPECT_EQ(merged.longitude, -73.25);
    EXPECT_EQ(merged.name, QStringLiteral("EVER DIADEM"));
    EXPECT_EQ(merged.length, 295.0);
    EXPECT_EQ(merged.heading, 90.0) << "a missing field keeps the older value";
    EXPECT_EQ(merged.lastUpdated, kT0.addSecs(5)) << "lastUpdated is the newer record's";

    const VesselData back = merged.merge(position(1, 41.0, -73.0, 9));
    EXPECT_EQ(back.name, QStringLiteral("EVER DIADEM")) << "a position report never erases a known name";
    EXPECT_EQ(back.latitude, 41.0);
    EXPECT_EQ(back.lastUpdated, kT0.addSecs(9));
}

TEST(VesselTable, CopiesStayAsTheyWere)
{
    VesselTable table;
    table.mergeRecord(position(1, 1, 1, 0));
    table.mergeRecord(position(2, 2, 2, 0));
    const VesselTable published = table;
    table.mergeRecord(staticReport(1, 5));
    table.mergeRecord(position(3, 3, 3, 0));
    EXPECT_TRUE(table.remove(2));
    EXPECT_FALSE(table.remove(2));

    ASSERT_EQ(published.size(), 2);
    EXPECT_FALSE(published.find(1)->name.has_value());
    EXPECT_TRUE(published.contains(2));
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table.vessels().at(0).mmsi, 1) << "first heard stays first";
    EXPECT_EQ(table.vessels().at(1).mmsi, 3);
    EXPECT_EQ(table.find(1)->name, QStringLiteral("EVER DIADEM"));
    EXPECT_EQ(table.find(3)->mmsi, 3) << "the index follows a removal";
    EXPECT_EQ(table.removeIf([](const VesselData& v) { return v.mmsi == 1; }), 1);
    EXPECT_EQ(table.find(3)->mmsi, 3);
    EXPECT_EQ(published.size(), 2);
}
