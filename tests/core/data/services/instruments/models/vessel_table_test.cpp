/*
 * Checks how vessel records are merged and how the table that holds them behaves when copied,
 * trimmed and filled. Partial records, one kind with a position and one with a name and length,
 * are merged by mmsi, and later reports add to what is known without erasing it. The table keeps
 * vessels in the order first heard, and a copy of it must not change when the original does. When
 * a new vessel meets a full table, a batch of the least recently heard ones is dropped.
 */
#include "core/data/services/instruments/models/vessel_table.h"

#include <gtest/gtest.h>

namespace {

// A fixed base time keeps the tests independent of the clock; only the offsets in seconds matter.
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
    // The missing heading is what lets the merge test show that 90.0 from the older record
    // survives.
    v.heading = std::nullopt;
    v.lastUpdated = kT0.addSecs(second);
    return v;
}

} // namespace

TEST(VesselData, MergeKeepsKnownValues)
{
    // The argument is the newer record: its set fields win, and its gaps are filled from the
    // record that merge is called on.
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
    // This copy is taken before the changes below, so it must go on showing two vessels, with
    // vessel 1 unnamed and vessel 2 present.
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
    // Removing the front vessel moves vessel 3 from place 1 to place 0, so finding it by mmsi must
    // still work after the shift.
    EXPECT_EQ(table.removeIf([](const VesselData& v) { return v.mmsi == 1; }), 1);
    EXPECT_EQ(table.find(3)->mmsi, 3);
    EXPECT_EQ(published.size(), 2);
}

TEST(VesselTable, AFullTableMakesRoomByDroppingTheLeastRecentlyHeard)
{
    constexpr qsizetype kCap = VesselTable::kCapacity;
    VesselTable table;
    // Heard in a shuffled order of times: vessel i last at second (i * 7919) mod kCap.
    const auto heardAt = [](qsizetype i) { return qint64(i * 7919 % kCap); };
    // Vessel i gets mmsi i + 1, which is why heardAt(mmsi - 1) gives its time back further down.
    // As 7919 is prime, the times are all different unless kCap is a multiple of it, so the oldest
    // batch is clearly defined.
    for (qsizetype i = 0; i < kCap; ++i)
        ASSERT_EQ(table.mergeRecord(position(int(i + 1), 1, 1, heardAt(i))), 0);
    // Heard again just now: no longer among the oldest.
    const int recent = 1; // first heard at second 0
    // Updating a known vessel in a full table adds no entry, so nothing is dropped and the result
    // is 0.
    ASSERT_EQ(table.mergeRecord(position(recent, 2, 2, kCap + 1)), 0);
    ASSERT_EQ(table.size(), kCap);

    const VesselTable before = table;
    EXPECT_EQ(table.mergeRecord(position(int(kCap + 1), 3, 3, kCap + 2)), VesselTable::kEvictionBatch);
    EXPECT_EQ(table.size(), kCap - VesselTable::kEvictionBatch + 1);
    EXPECT_TRUE(table.contains(recent));
    EXPECT_TRUE(table.contains(int(kCap + 1)));
    // Exactly the oldest batch went (times 1 .. batch, since the vessel at 0 was heard again),
    // and the rest keep the order they were first heard in.
    QList<int> dropped;
    QList<int> keptOrder;
    for (const VesselData& vessel : before.vessels()) {
        if (table.contains(vessel.mmsi))
            keptOrder << vessel.mmsi;
        else
            dropped << vessel.mmsi;
    }
    ASSERT_EQ(dropped.size(), VesselTable::kEvictionBatch);
    for (const int mmsi : dropped) {
        const qint64 second = heardAt(mmsi - 1);
        EXPECT_TRUE(second >= 1 && second <= VesselTable::kEvictionBatch) << mmsi << " heard at " << second;
    }
    QList<int> tableOrder;
    for (const VesselData& vessel : table.vessels())
        tableOrder << vessel.mmsi;
    // The newcomer was first heard last, so it belongs at the end.
    keptOrder << int(kCap + 1);
    EXPECT_EQ(tableOrder, keptOrder);
    EXPECT_EQ(before.size(), kCap) << "a published copy is untouched";

    // Room for the batch again before the next drop.
    for (qsizetype i = 1; i < VesselTable::kEvictionBatch; ++i)
        EXPECT_EQ(table.mergeRecord(position(int(kCap + 1 + i), 4, 4, kCap + 3)), 0);
    // The table held kCap - kEvictionBatch + 1 vessels, and kEvictionBatch - 1 more fill it
    // exactly. The next new mmsi must then trigger a drop.
    EXPECT_EQ(table.size(), kCap);
    EXPECT_EQ(table.mergeRecord(position(int(3 * kCap), 5, 5, kCap + 4)), VesselTable::kEvictionBatch);
    EXPECT_LE(table.size(), kCap);
}
