// The breadcrumb track on fake time: which fixes it takes and where it opens segments, the
// 8,000-point cap, the stored text and its round trip, damaged stored texts, the track length
// and clearing.
#include "core/data/services/location/breadcrumb_data_service.h"

#include "core/data/storage/memory_preference_store.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/task_results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace {

PositionFix fixAt(double lat, double lon, double accuracy = 5)
{
    PositionFix fix;
    fix.latitude = lat;
    fix.longitude = lon;
    fix.accuracy = accuracy;
    return fix;
}

// The number of points of each segment.
std::vector<std::size_t> shape(const BreadcrumbTrack& track)
{
    std::vector<std::size_t> sizes;
    for (const auto& segment : track)
        sizes.push_back(segment.size());
    return sizes;
}

// The messages of the location log category while it lives.
class LocationLog : public CapturedLog {
public:
    QStringList messages() const { return lines(QStringLiteral("kelvara.location")); }
};

class BreadcrumbDataServiceTest : public ::testing::Test {
protected:
    // Moves the clock by `seconds` and offers a fix there.
    bool offerAfter(double seconds, double minInterval, double lat = 0, double lon = 0)
    {
        clock.advanceMicros(qint64(seconds * 1'000'000));
        return breadcrumbs.tryAddPoint(fixAt(lat, lon), minInterval);
    }
    std::optional<QString> stored() const { return store.getString(BreadcrumbDataService::kStorageKey); }

    FakeClock clock;
    MemoryPreferenceStore store;
    BreadcrumbDataService breadcrumbs{store, clock};
};

} // namespace

TEST_F(BreadcrumbDataServiceTest, AcceptsFixesByAccuracyAndInterval)
{
    struct Step {
        const char* name;
        double afterSeconds;
        double minInterval;
        double accuracy;
        bool accepted;
        std::vector<std::size_t> shape;
    };
    const Step steps[] = {
        {"the first fix only arms the clock", 0, 10, 5, false, {}},
        {"less accurate than 200 m: never", 30, 10, 250, false, {}},
        {"the next fix opens a segment", 0, 10, 200, true, {1}},
        {"10 s later: not more than the interval", 10, 10, 0, false, {1}},
        {"11 s later: appended", 11, 10, 0, true, {2}},
        {"10.999 s later counts as 10 whole seconds", 10.999, 10, 0, false, {2}},
        {"101 s later: more than ten intervals, a new segment", 101 - 10.999, 10, 0, true, {2, 1}},
        {"interval 100, 601 s later: more than 600 s, a new segment", 601, 100, 0, true, {2, 1, 1}},
        {"interval 100, 600 s later: appended", 600, 100, 0, true, {2, 1, 2}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clock.advanceMicros(qint64(step.afterSeconds * 1'000'000));
        EXPECT_EQ(breadcrumbs.tryAddPoint(fixAt(1, 2, step.accuracy), step.minInterval), step.accepted);
        EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), step.shape);
    }
    // Points are [longitude, latitude] pairs, kept as GeoPoint.
    EXPECT_EQ(breadcrumbs.breadcrumbs()[0][0].lat, 1);
    EXPECT_EQ(breadcrumbs.breadcrumbs()[0][0].lon, 2);
}

TEST_F(BreadcrumbDataServiceTest, ADaylightSavingChangeNeitherSplitsNorMergesSegments)
{
    // Berlin's clocks go from 02:00 to 03:00 on 29 March 2026 (01:00 UTC) and back on 25 October.
    ScopedTimeZone berlin(TestZones::kBerlin);
    for (const QDateTime& changeUtc :
         {QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC), QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC)}) {
        SCOPED_TRACE(changeUtc.toString(Qt::ISODate).toStdString());
        MemoryPreferenceStore cleanStore;
        BreadcrumbDataService track(cleanStore, clock);
        clock.set(changeUtc.addSecs(-20));
        EXPECT_FALSE(track.tryAddPoint(fixAt(0, 0), 10));
        EXPECT_TRUE(track.tryAddPoint(fixAt(0, 0), 10));
        clock.set(changeUtc.addSecs(-5));
        EXPECT_TRUE(track.tryAddPoint(fixAt(0, 1), 10)) << "15 s, whatever the wall clock shows";
        clock.set(changeUtc.addSecs(8));
        EXPECT_TRUE(track.tryAddPoint(fixAt(0, 2), 10)) << "13 s across the change";
        EXPECT_EQ(shape(track.breadcrumbs()), std::vector<std::size_t>({3}));
    }
}

TEST_F(BreadcrumbDataServiceTest, The8001stPointDropsTheOldest)
{
    // Stored: a first segment of two points and a second of 7,998.
    BreadcrumbTrack track(2);
    track[0] = {{0, 0}, {0, 0.001}};
    for (int i = 0; i < 7998; ++i)
        track[1].push_back({1, i * 0.0001});
    store.setString(BreadcrumbDataService::kStorageKey, BreadcrumbDataService::encode(track));
    ASSERT_TRUE(finishTask(breadcrumbs.load()));
    ASSERT_EQ(BreadcrumbDataService::pointCount(breadcrumbs.breadcrumbs()), 8000);

    EXPECT_FALSE(offerAfter(0, 1)); // arms
    // The first point of the new segment (8,001st) drops the first segment's oldest point.
    ASSERT_TRUE(offerAfter(5, 1, 2, 0));
    EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), std::vector<std::size_t>({1, 7998, 1}));
    EXPECT_EQ(breadcrumbs.breadcrumbs()[0][0].lon, 0.001);
    // The next one empties the first segment, which stays while the count is at the cap.
    ASSERT_TRUE(offerAfter(2, 1, 2, 1));
    EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), std::vector<std::size_t>({0, 7998, 2}));
    // Only when the count is above the cap again does the empty segment go, with the next point.
    ASSERT_TRUE(offerAfter(2, 1, 2, 2));
    EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), std::vector<std::size_t>({7997, 3}));
    EXPECT_EQ(BreadcrumbDataService::pointCount(breadcrumbs.breadcrumbs()), 8000);
}

TEST_F(BreadcrumbDataServiceTest, StoresAtMostEveryFiveSecondsAndReadsItBack)
{
    EXPECT_FALSE(offerAfter(0, 1));
    ASSERT_TRUE(offerAfter(2, 1, 41.5, -70.123456));
    // The first accepted point is written at once, each coordinate to 5 decimals.
    ASSERT_TRUE(waitUntil([&] { return stored().has_value(); }));
    EXPECT_EQ(*stored(), QStringLiteral("[[[-70.12346,41.5]]]"));

    // Within 5 s of that write a point waits for a later one.
    ASSERT_TRUE(offerAfter(2, 1, 41.50012, -70.12401));
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(*stored(), QStringLiteral("[[[-70.12346,41.5]]]"));
    ASSERT_TRUE(offerAfter(200, 1, 42, -71)); // a gap: a new segment
    ASSERT_TRUE(waitUntil([&] { return stored() != QStringLiteral("[[[-70.12346,41.5]]]"); }));
    EXPECT_EQ(*stored(), QStringLiteral("[[[-70.12346,41.5],[-70.12401,41.50012]],[[-71.0,42.0]]]"));

    // A new service reads the same track back.
    BreadcrumbDataService reloaded(store, clock);
    ASSERT_TRUE(finishTask(reloaded.load()));
    ASSERT_EQ(shape(reloaded.breadcrumbs()), std::vector<std::size_t>({2, 1}));
    EXPECT_EQ(reloaded.breadcrumbs()[0][1].lat, 41.50012);
    EXPECT_EQ(reloaded.breadcrumbs()[0][1].lon, -70.12401);
    EXPECT_EQ(reloaded.breadcrumbs()[1][0].lon, -71);
}

TEST(BreadcrumbEncoding, CoordinatesAreTheNumbersTheirFiveDecimalTextReadsBackAs)
{
    // Plain decimal text: trailing zeros dropped, one kept for whole numbers, never an exponent.
    const std::pair<double, const char*> cases[] = {
        {41.5, "41.5"},
        {-70.123456, "-70.12346"},
        {42, "42.0"},
        {-180, "-180.0"},
        {179.999996, "180.0"},
        {0.000005, "0.00001"},
        {1e-7, "0.0"},
        {-0.000001, "-0.0"},
        {12.3456749, "12.34567"},
        {0.1, "0.1"},
        {-0.3, "-0.3"},
        {89.99999, "89.99999"},
    };
    for (const auto& [value, text] : cases) {
        BreadcrumbTrack track(1);
        track[0] = {{value, value}};
        const QString encoded = BreadcrumbDataService::encode(track);
        EXPECT_EQ(encoded.toStdString(), std::string("[[[") + text + "," + text + "]]]") << value;
        // The same double as the five-decimal text of the value reads back as.
        char fixed[400];
        std::snprintf(fixed, sizeof fixed, "%.5f", value);
        const nlohmann::json parsed = nlohmann::json::parse(encoded.toStdString());
        EXPECT_EQ(parsed[0][0][0].get<double>(), std::strtod(fixed, nullptr)) << value;
    }
    EXPECT_EQ(BreadcrumbDataService::encode({}), QStringLiteral("[]"));
    EXPECT_EQ(BreadcrumbDataService::encode(BreadcrumbTrack(2)), QStringLiteral("[[],[]]"));
}

struct StoredTrackCase {
    const char* stored;
    // The segments' sizes after the load; for a readable text, the first point read.
    std::vector<std::size_t> shape;
    bool unreadable = false;
    std::optional<GeoPoint> firstPoint = std::nullopt;
};

const StoredTrackCase kStoredTrackCases[] = {
    {.stored = "[[[1,2],[3.5,-4]],[]]", .shape = {2, 0}, .firstPoint = GeoPoint{2, 1}},
    {.stored = "[[[1,2,3]]]", .shape = {1}, .firstPoint = GeoPoint{2, 1}},
    {.stored = "[[[-70.1,41.5,12.5,1700000000]],[[0,0]]]", .shape = {1, 1}, .firstPoint = GeoPoint{41.5, -70.1}},
    {.stored = "[[[1]],[[],[5,6]]]", .shape = {0, 1}},
    {.stored = "[]", .shape = {}},
    {.stored = "not json", .shape = {0}, .unreadable = true},
    {.stored = "{\"a\":1}", .shape = {0}, .unreadable = true},
    {.stored = "[1,2]", .shape = {0}, .unreadable = true},
    {.stored = "[[1,2]]", .shape = {0}, .unreadable = true},
    {.stored = "[[[1,\"2\"]]]", .shape = {0}, .unreadable = true},
    {.stored = "[[[1,null]]]", .shape = {0}, .unreadable = true},
    {.stored = "[[[1,2,\"time\"]]]", .shape = {0}, .unreadable = true},
    {.stored = "[[[1,1e999]]]", .shape = {0}, .unreadable = true},
};

class StoredTrackTest : public BreadcrumbDataServiceTest, public ::testing::WithParamInterface<StoredTrackCase> {};

// A readable track is taken with any numbers after [lon, lat] ignored; an unreadable one is
// moved under a backup key, logged, and not overwritten by the next save.
TEST_P(StoredTrackTest, LoadsWhatItCanReadAndKeepsWhatItCannot)
{
    const StoredTrackCase& row = GetParam();
    const QString text = QString::fromUtf8(row.stored);
    store.setString(BreadcrumbDataService::kStorageKey, text);
    clock.set(QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC));
    LocationLog log;
    ASSERT_TRUE(finishTask(breadcrumbs.load()));
    EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), row.shape);
    if (row.firstPoint) {
        EXPECT_EQ(breadcrumbs.breadcrumbs().front().front().lat, row.firstPoint->lat);
        EXPECT_EQ(breadcrumbs.breadcrumbs().front().front().lon, row.firstPoint->lon);
    }
    const QString backup = BreadcrumbDataService::kUnreadablePrefix + QStringLiteral("20240305T060708Z");
    if (!row.unreadable) {
        EXPECT_TRUE(log.messages().isEmpty());
        EXPECT_FALSE(store.contains(backup));
        return;
    }
    EXPECT_EQ(store.getString(backup), text);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages()[0].startsWith(QStringLiteral("Error loading breadcrumbs: ")));
    EXPECT_TRUE(log.messages()[0].contains(backup));

    // The next accepted points are saved under the track's key; the old text stays aside.
    EXPECT_FALSE(offerAfter(0, 1));
    EXPECT_TRUE(offerAfter(10, 1, 1, 2));
    EXPECT_TRUE(waitUntil([&] { return stored() == QStringLiteral("[[],[[2.0,1.0]]]"); }));
    EXPECT_EQ(store.getString(backup), text);
}

INSTANTIATE_TEST_SUITE_P(Texts, StoredTrackTest, ::testing::ValuesIn(kStoredTrackCases));

TEST_F(BreadcrumbDataServiceTest, ATrackThatCannotBeSetAsideIsNeverOverwritten)
{
    store.setString(BreadcrumbDataService::kStorageKey, QStringLiteral("not json"));
    store.setFailWrites(true);
    LocationLog log;
    ASSERT_TRUE(finishTask(breadcrumbs.load()));
    store.setFailWrites(false);
    EXPECT_FALSE(offerAfter(0, 1));
    EXPECT_TRUE(offerAfter(10, 1, 1, 2));
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(stored(), QStringLiteral("not json"));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages()[0].contains(QStringLiteral("not saved")));
}

TEST_F(BreadcrumbDataServiceTest, NothingStoredLoadsAsOneEmptySegmentSilently)
{
    LocationLog log;
    ASSERT_TRUE(finishTask(breadcrumbs.load()));
    EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), std::vector<std::size_t>({0}));
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(BreadcrumbDataServiceTest, PointsAcceptedWhileTheTrackLoadsAreKeptAfterIt)
{
    BreadcrumbTrack old(1);
    old[0] = {{10, 10}, {10, 10.001}};
    store.setString(BreadcrumbDataService::kStorageKey, BreadcrumbDataService::encode(old));
    auto loading = startTask([](BreadcrumbDataService& b) -> QCoro::Task<bool> {
        co_await b.load();
        co_return true;
    }(breadcrumbs));
    // The decoding waits for the event loop; these run before it.
    EXPECT_FALSE(offerAfter(0, 1));
    EXPECT_TRUE(offerAfter(3, 1, 20, 20));
    ASSERT_TRUE(waitUntil([&] { return loading->has_value(); }));
    EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), std::vector<std::size_t>({2, 1}));
    EXPECT_EQ(breadcrumbs.breadcrumbs()[1][0].lat, 20);
}

TEST_F(BreadcrumbDataServiceTest, TotalLength)
{
    EXPECT_EQ(finishTask(breadcrumbs.calculateTotalLength()), std::optional<double>(0.0));

    BreadcrumbTrack track(2);
    track[0] = {{0, 0}, {1, 0}};
    track[1] = {{10, 10}};
    store.setString(BreadcrumbDataService::kStorageKey, BreadcrumbDataService::encode(track));
    ASSERT_TRUE(finishTask(breadcrumbs.load()));
    const std::optional<double> metres = finishTask(breadcrumbs.calculateTotalLength());
    ASSERT_TRUE(metres);
    // One degree of latitude on the 6,378,137 m sphere; the single point adds nothing.
    EXPECT_NEAR(*metres, 6378137.0 * M_PI / 180, 1e-6);
    EXPECT_NEAR(*metres, 111319.49, 0.01);
}

TEST_F(BreadcrumbDataServiceTest, ClearRemovesTheStoredTrackAndDisarmsTheClock)
{
    EXPECT_FALSE(offerAfter(0, 1));
    ASSERT_TRUE(offerAfter(2, 1, 5, 5));
    ASSERT_TRUE(waitUntil([&] { return stored().has_value(); }));

    ASSERT_TRUE(offerAfter(10, 1, 6, 6)); // its save starts on the worker now
    ASSERT_TRUE(finishTask(breadcrumbs.clear()));
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored().has_value()) << "a save that was under way does not bring the track back";
    EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), std::vector<std::size_t>({0}));
    EXPECT_FALSE(offerAfter(10, 1)) << "the next fix only arms the clock";
    EXPECT_TRUE(offerAfter(10, 1, 7, 7));
    EXPECT_EQ(shape(breadcrumbs.breadcrumbs()), std::vector<std::size_t>({0, 1}));
}
