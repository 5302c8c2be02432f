/*
 * Checks how a point's distance and direction line is computed and when it is emitted. The static
 * helpers are tested from tables; the stream is driven through a fake position source whose first
 * answer can be held back and whose signal stands for later positions. A stream asks for the
 * current position first, subscribes once that has answered, and then emits a text for a new
 * position or a unit change. The unit starts as nautical miles, so the stream tests set another
 * one where they expect it.
 */
#include "core/ui/marks/view_models/point_details_view_model.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/text_stream.h"
#include "tests/support/held_completion.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A position `km` kilometres due north of `from` on the 6,378,137 m sphere.
GeoPoint northOf(GeoPoint from, double km)
{
    // Arc length over radius gives radians, then degrees: 10 km is about 0.0898 degrees of
    // latitude. Along a meridian the longitude stays the same, so the distance back to `from` is
    // `km` again. Latitude is not wrapped at the pole.
    return {from.lat + km * 1000.0 / Geo::kEarthRadiusM * 180.0 / M_PI, from.lon};
}

// Own positions as the location service hands them out: a current position the test may hold
// back, and a stream the test feeds.
class OwnPositions : public QObject {
    Q_OBJECT
public:
    // Empty means that no position is known; the stream then starts without a first text.
    std::optional<GeoPoint> current;
    // Null lets the query answer without waiting. If set, the query suspends until the test calls
    // release().
    std::shared_ptr<HeldCompletion> gate;
    int subscriptions = 0;

    PointDetailsViewModel::Sources sources(SettingsViewModel& settings)
    {
        return {
            .settings = settings,
            .positionStream =
                [this](QObject* context, PointDetailsViewModel::PositionListener listener) {
                    ++subscriptions;
                    // With `context` as the receiver's context, Qt drops the connection when that
                    // object is destroyed, so a deleted subscriber is not called again.
                    connect(this, &OwnPositions::position, context, listener);
                },
            .currentPosition = [this]() -> QCoro::Task<std::optional<GeoPoint>> {
                if (gate)
                    co_await gate->wait();
                co_return current;
            },
        };
    }

signals:
    void position(GeoPoint own);
};

// The texts a stream emitted, each the formatter's "distance|unit|key".
struct Listener {
    std::unique_ptr<TextStream> stream;
    QStringList texts;

    Listener(PointDetailsViewModel& model, GeoPoint point)
        : stream(model.getDistanceStreamForCoordinates([](const QString& d, const QString& u,
                                                          const QString& k) { return d + u'|' + u + u'|' + k; },
                                                       point))
    {
        QObject::connect(stream.get(), &TextStream::text, [this](const QString& t) { texts << t; });
    }
};

// Member order matters: settings is built on the store, and the model is given lambdas that point
// into `own`, so each is declared after what it uses and destroyed before it.
struct Fixture {
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    OwnPositions own;
    PointDetailsViewModel model{own.sources(settings)};
};

const GeoPoint kPoint{30.0, -80.0};

} // namespace

TEST(PointDetailsViewModel, DistanceAndDirectionTexts)
{
    struct Row {
        const char* name;
        GeoPoint own;
        GeoPoint point;
        DistanceUnit unit;
        PointDetailsViewModel::DistanceParts expected;
    };
    // The direction runs from the own position to the point, so standing north of it gives "s".
    // One decimal is kept below 100, and that choice is made before rounding: 99.96 still prints
    // as "100.0", while 123.4 prints as "123".
    const Row rows[] = {
        {"10 km north in nautical miles", northOf(kPoint, 10), kPoint, DistanceUnit::nauticalMiles, {"5.4", "nm", "s"}},
        {"10 km north in kilometres", northOf(kPoint, 10), kPoint, DistanceUnit::kilometers, {"10.0", "km", "s"}},
        {"10 km north in statute miles", northOf(kPoint, 10), kPoint, DistanceUnit::miles, {"6.2", "mi", "s"}},
        {"from 100 no decimal", kPoint, northOf(kPoint, 123.4), DistanceUnit::kilometers, {"123", "km", "n"}},
        {"99.96 rounds up to 100.0", kPoint, northOf(kPoint, 99.96), DistanceUnit::kilometers, {"100.0", "km", "n"}},
        {"the same place is 0.0 north", kPoint, kPoint, DistanceUnit::kilometers, {"0.0", "km", "n"}},
        {"due west", {0, 10}, {0, 9}, DistanceUnit::kilometers, {"111", "km", "w"}},
    };
    for (const Row& row : rows) {
        const auto parts = PointDetailsViewModel::distanceParts(row.own, row.point, row.unit);
        EXPECT_EQ(parts.distance.toStdString(), row.expected.distance.toStdString()) << row.name;
        EXPECT_EQ(parts.unit, row.expected.unit) << row.name;
        EXPECT_EQ(parts.directionKey, row.expected.directionKey) << row.name;
    }
}

TEST(PointDetailsViewModel, CompassDirectionOfABearing)
{
    // Sectors are 45 degrees wide and include their lower edge: 337.5 is "n" and 22.5 is already
    // "ne". Bearings outside 0 to 360 wrap first, so 765 counts as 45 and -22.6 as 337.4. NaN and
    // infinity yield an empty key.
    const std::pair<double, const char*> rows[] = {
        {337.5, "n"},
        {337.4, "nw"},
        {-90, "w"},
        {0, "n"},
        {22.4, "n"},
        {22.5, "ne"},
        {67.5, "e"},
        {180, "s"},
        {225, "sw"},
        {359.9, "n"},
        {360, "n"},
        {765, "ne"},
        {-22.6, "nw"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const auto& [bearing, key] : rows)
        EXPECT_EQ(PointDetailsViewModel::compassDirection(bearing).toStdString(), key) << bearing;
}

TEST(PointDetailsViewModel, TheLineStaysEmptyUntilAPositionArrives)
{
    Fixture f; // no current position
    Listener listener(f.model, kPoint);
    // A missing current position still leads to a subscription; without waiting for it, the signal
    // emitted below would have no receiver.
    ASSERT_TRUE(waitUntil([&] { return f.own.subscriptions == 1; }));
    // A unit change without a position says nothing either.
    f.settings.setDistanceUnit(DistanceUnit::kilometers);
    EXPECT_TRUE(listener.texts.isEmpty());

    emit f.own.position(northOf(kPoint, 10));
    EXPECT_EQ(listener.texts, QStringList{QStringLiteral("10.0|km|s")});
}

TEST(PointDetailsViewModel, TheCurrentPositionComesFirstThenTheStream)
{
    Fixture f;
    f.own.current = northOf(kPoint, 10);
    f.own.gate = std::make_shared<HeldCompletion>();
    Listener listener(f.model, kPoint);
    // Nothing is followed before the current position has answered.
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(f.own.subscriptions, 0);
    EXPECT_TRUE(listener.texts.isEmpty());

    f.own.gate->release();
    ASSERT_TRUE(waitUntil([&] { return f.own.subscriptions == 1; }));
    EXPECT_EQ(listener.texts, QStringList{QStringLiteral("5.4|nm|s")});
    // One degree of longitude at latitude 30 is about 96.4 km, or 52.1 nm, and the point now lies
    // to the east.
    emit f.own.position(GeoPoint{kPoint.lat, kPoint.lon - 1});
    EXPECT_EQ(listener.texts.last(), QStringLiteral("52.1|nm|e"));
}

TEST(PointDetailsViewModel, AUnitChangeReEmitsAtOnceFromTheLastPosition)
{
    Fixture f;
    f.own.current = northOf(kPoint, 10);
    Listener listener(f.model, kPoint);
    ASSERT_TRUE(waitUntil([&] { return listener.texts.size() == 1; }));

    f.settings.setDistanceUnit(DistanceUnit::kilometers);
    EXPECT_EQ(listener.texts.last(), QStringLiteral("10.0|km|s")); // synchronously, no event loop
    f.settings.setDistanceUnit(DistanceUnit::miles);
    // Exactly three texts: one for the position and one per unit change.
    EXPECT_EQ(listener.texts, (QStringList{"5.4|nm|s", "10.0|km|s", "6.2|mi|s"}));
}

TEST(PointDetailsViewModel, DeletingTheStreamStopsEverything)
{
    Fixture f;
    f.own.current = northOf(kPoint, 10);
    f.own.gate = std::make_shared<HeldCompletion>();
    auto listener = std::make_unique<Listener>(f.model, kPoint);
    ASSERT_TRUE(drainPostedEvents());
    listener.reset(); // while the current position is still asked for
    // Lets the suspended query resume with its stream already gone; it must end without
    // subscribing.
    f.own.gate->release();
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(f.own.subscriptions, 0);

    // A stream deleted while following: later positions and unit changes reach nobody.
    f.own.gate.reset();
    QStringList after;
    {
        Listener second(f.model, kPoint);
        ASSERT_TRUE(waitUntil([&] { return f.own.subscriptions == 1; }));
        after = second.texts;
    }
    emit f.own.position(kPoint);
    f.settings.setDistanceUnit(DistanceUnit::kilometers);
    EXPECT_EQ(after, QStringList{QStringLiteral("5.4|nm|s")});
}

#include "point_details_view_model_test.moc"
