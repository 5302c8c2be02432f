// The recording map surface that the map view model's tests drive: what it records, how it
// holds completions back and how it fails.
#include "tests/support/fake_map_surface.h"

#include "tests/support/task_results.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Awaits `task` and answers whether it threw.
QCoro::Task<bool> threw(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::runtime_error&) {
        co_return true;
    }
    co_return false;
}

// Lets a started call run on; the fake completes it at once.
void start(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace

TEST(FakeMapSurfaceTest, RecordsEveryCallWithItsArguments)
{
    FakeMapSurface surface;
    start(surface.setDataRaster({"http://127.0.0.1:9/tiles/{z}/{x}/{y}.png?url=a", true, false, true, 7.5}));
    start(surface.setDataContours(std::nullopt, nullptr));
    start(surface.setOverlayContours({{"chl", "u1"}, {"sss", "u2"}}));
    start(surface.flyTo({10, 20}, std::nullopt, 500));
    start(surface.setSourceData("ais-source", {{"type", "FeatureCollection"}}));

    EXPECT_EQ(surface.names(),
              (QStringList{"setDataRaster", "setDataContours", "setOverlayContours", "flyTo", "setSourceData"}));
    EXPECT_EQ(surface.last("setDataRaster"),
              (nlohmann::ordered_json{{"url", "http://127.0.0.1:9/tiles/{z}/{x}/{y}.png?url=a"},
                                      {"clarity", true},
                                      {"trueColor", false},
                                      {"replaceImmediately", true},
                                      {"maxZoom", 7.5}}));
    EXPECT_EQ(surface.last("setDataContours"), (nlohmann::ordered_json{{"url", nullptr}, {"filter", nullptr}}));
    EXPECT_EQ(surface.last("setOverlayContours")["overlays"][1]["id"], "sss");
    EXPECT_EQ(surface.last("flyTo"),
              (nlohmann::ordered_json{{"lon", 20.0}, {"lat", 10.0}, {"zoom", nullptr}, {"durationMs", 500}}));
    EXPECT_EQ(surface.sourceData("ais-source"), (nlohmann::ordered_json{{"type", "FeatureCollection"}}));
    EXPECT_TRUE(surface.sourceData("course-source").is_null());
    EXPECT_TRUE(surface.last("fitBounds").is_null());
}

TEST(FakeMapSurfaceTest, HeldCallsCompleteInOrderWhenReleased)
{
    FakeMapSurface surface;
    surface.setZoom(4);
    surface.hold("getZoom");
    auto first = startTask(surface.getZoom());
    surface.setZoom(5); // answers are read when a query completes
    auto second = startTask(surface.getZoom());
    EXPECT_EQ(surface.count("getZoom"), 2);
    EXPECT_EQ(surface.held("getZoom"), 2);
    EXPECT_FALSE(first->has_value());

    EXPECT_TRUE(surface.releaseOne("getZoom"));
    EXPECT_EQ(*first, std::optional<std::optional<double>>(5.0));
    EXPECT_FALSE(second->has_value());

    // Still held for later calls until released as a whole.
    auto third = startTask(surface.getZoom());
    surface.release("getZoom");
    EXPECT_TRUE(second->has_value());
    EXPECT_TRUE(third->has_value());
    auto fourth = startTask(surface.getZoom());
    EXPECT_TRUE(fourth->has_value());
    EXPECT_FALSE(surface.releaseOne("getZoom"));
}

TEST(FakeMapSurfaceTest, FailsTheNextDrawingCallOnlyAndAnswersScriptedRoutes)
{
    FakeMapSurface surface;
    surface.failNext("flyTo");
    EXPECT_EQ(*startTask(threw(surface.flyTo({0, 0}, 3.0, 100))), true);
    EXPECT_EQ(*startTask(threw(surface.flyTo({0, 0}, 3.0, 100))), false);

    surface.setRouteAt([](GeoPoint p) { return p.lat > 0 ? std::optional<QString>("r1") : std::nullopt; });
    EXPECT_EQ(*startTask(surface.queryRouteAt({1, 1})), std::optional<QString>("r1"));
    const auto none = startTask(surface.queryRouteAt({-1, 1}));
    ASSERT_TRUE(none->has_value());
    EXPECT_EQ(**none, std::nullopt);
}
