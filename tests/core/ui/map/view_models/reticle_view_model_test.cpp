/*
 * Drives the reticle view model through camera moves and checks which lookups it starts and which
 * state it publishes. In the fixture tests a fake clock sets the time between moves, and scripted
 * lookups count their calls and answer at once or when released. The script is reached by pointer
 * from the lookups, so it has to outlive the model that uses them. The last test swaps the script
 * for the model's own services and reads PNG tiles from a local server.
 */
#include "core/ui/map/view_models/reticle_view_model.h"

#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "tests/support/fake_clock.h"
#include "tests/support/held_completion.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Status = DataPointRangeStatus;

// Answers each lookup with what is scripted at the time of the call; a held lookup answers when
// the test releases it. The value answered is the point's latitude, so a state tells which
// request it came from.
struct ScriptedReadouts {
    int valueCalls = 0;
    int depthCalls = 0;
    std::optional<double> depth = 120;
    Status status = Status::inRange;
    std::optional<double> bound;
    // Fails the value lookup alone; depth still answers.
    bool failValue = false;
    // Holds one value lookup and then clears itself, so the following one answers at once. Depth
    // lookups are not held.
    bool holdNext = false;
    // Gates of the held lookups in call order. Ownership is shared with the waiting coroutine, so
    // a gate lives as long as either side needs it.
    std::vector<std::shared_ptr<HeldCompletion>> held;

    // Gate and answer are taken by value, so the coroutine frame owns them while it is suspended.
    // With a null gate it runs to its end without suspending, which is why the tests can check the
    // state right after a camera move.
    static QCoro::Task<ReadoutOutcome<DataPointResult>> answerValue(std::shared_ptr<HeldCompletion> gate,
                                                                    ReadoutOutcome<DataPointResult> answer)
    {
        if (gate)
            co_await gate->wait();
        co_return answer;
    }
    static QCoro::Task<ReadoutOutcome<double>> answerDepth(std::shared_ptr<HeldCompletion> gate,
                                                           ReadoutOutcome<double> answer)
    {
        if (gate)
            co_await gate->wait();
        co_return answer;
    }

    // The lookups capture this, so they count on and read from the very object they were made
    // from. A copy of the struct has to make its own.
    ReticleViewModel::Lookups lookups()
    {
        // The lambdas are plain functions that start a coroutine, not coroutines themselves. What
        // must survive a suspension is therefore passed as an argument and not read from the
        // lambda's captures.
        return {
            [this](QString, QString, std::optional<QString>, GeoPoint point, double) {
                ++valueCalls;
                std::shared_ptr<HeldCompletion> gate;
                if (holdNext) {
                    gate = std::make_shared<HeldCompletion>();
                    held.push_back(gate);
                    holdNext = false;
                }
                // Built before any waiting, so a held lookup later answers with the script as it
                // stood when it was called.
                ReadoutOutcome<DataPointResult> answer =
                    failValue ? ReadoutOutcome<DataPointResult>(Failure{"connection refused"})
                              : ReadoutOutcome<DataPointResult>(DataPointResult{point.lat, status, bound});
                return answerValue(gate, std::move(answer));
            },
            [this](QString, GeoPoint, double) {
                ++depthCalls;
                return answerDepth(nullptr, ReadoutOutcome<double>(depth));
            },
        };
    }
};

// The scripted lookups ignore the addresses; what counts in these tests is whether dataUrl is set.
// The latitude doubles as the scripted value, so each test gives its requests different ones to
// tell them apart.
ReticleQuery sstAt(double lat, double lon = -70)
{
    return {.dataType = QStringLiteral("SST"),
            .instrument = QStringLiteral("MODIS-A Day"),
            .dataUrl = QStringLiteral("http://127.0.0.1:1/tiles/{z}/{x}/{y}.png?url=sst"),
            .demUrlTemplate = QStringLiteral("http://127.0.0.1:1/tiles/{z}/{x}/{y}.png?url=dem"),
            .overLand = false,
            .point = {lat, lon},
            .zoom = 5};
}

class ReticleViewModelTest : public ::testing::Test {
protected:
    // The order matters: the model is constructed from the clock and the lookups, and the recorder
    // needs the finished model. Destruction runs the other way round.
    FakeClock clock;
    ScriptedReadouts readouts;
    ReticleViewModel model{readouts.lookups(), clock};
    SignalRecorder<> changes{&model, &ReticleViewModel::changed};
};

} // namespace

TEST_F(ReticleViewModelTest, APointIsReadAtMostEveryHundredMilliseconds)
{
    struct Step {
        // The steps add up to calls at 0, 40, 100, 150, 199, 200 and 700 ms, with reads at 0, 100,
        // 200 and 700. The read at 200 comes just 1 ms after a dropped call, so the interval
        // counts from the last read and not from the last call, and exactly 100 ms is enough.
        qint64 advanceMs;
        bool read;
    };
    // Calls in between are dropped, not deferred: nothing is read later on their behalf.
    const Step steps[] = {{0, true}, {40, false}, {60, true}, {50, false}, {49, false}, {1, true}, {500, true}};
    int reads = 0;
    double lat = 10;
    for (const Step& step : steps) {
        clock.advanceMillis(step.advanceMs);
        // The point moves on every call, so a dropped call is due to the time and not to an
        // unchanged position.
        model.onCameraMoveAt(sstAt(++lat));
        reads += step.read ? 1 : 0;
        EXPECT_EQ(readouts.valueCalls, reads) << "after +" << step.advanceMs << " ms";
    }
    EXPECT_EQ(readouts.depthCalls, reads);
    // One signal per read, although a read has two lookups: depth and value are published
    // together.
    EXPECT_EQ(changes.count(), reads);
}

TEST_F(ReticleViewModelTest, AnotherLayerIsReadAtOnce)
{
    model.onCameraMoveAt(sstAt(10));
    clock.advanceMillis(20);
    ReticleQuery chl = sstAt(11);
    chl.dataType = QStringLiteral("Chl");
    chl.dataUrl = QStringLiteral("http://127.0.0.1:1/tiles/{z}/{x}/{y}.png?url=chl");
    model.onCameraMoveAt(chl);
    EXPECT_EQ(readouts.valueCalls, 2);
    EXPECT_EQ(model.state().layer, QStringLiteral("Chl"));
    // Within the same layer the rate holds again.
    clock.advanceMillis(20);
    // 40 ms after the first read but 20 ms after the one for Chl, which started a new interval.
    model.onCameraMoveAt(chl);
    EXPECT_EQ(readouts.valueCalls, 2);
}

TEST_F(ReticleViewModelTest, NothingIsReadWhileACoordinateIsEdited)
{
    model.setEditingCoordinate(true);
    model.onCameraMoveAt(sstAt(10));
    // Well past the interval, so the next call is held back by the editing and not by the rate.
    clock.advanceMillis(1000);
    model.onCameraMoveAt(sstAt(11));
    EXPECT_EQ(readouts.valueCalls + readouts.depthCalls, 0);
    EXPECT_EQ(model.state(), ReticleState{});

    model.setEditingCoordinate(false);
    // The clock has not moved since the last blocked call. Had that call started an interval, this
    // one would be dropped.
    model.onCameraMoveAt(sstAt(12));
    EXPECT_EQ(model.state().lat, 12);
}

TEST_F(ReticleViewModelTest, WhatAReadoutHoldsOverWaterLandAndImagery)
{
    struct Case {
        const char* name;
        std::optional<QString> dataType;
        bool hasDataUrl;
        bool overLand;
        bool failValue;
        ReticleState expected;
        int valueCalls;
        int depthCalls;
    };
    const QString sst = QStringLiteral("SST");
    const QString modis = QStringLiteral("MODIS-A Day");
    // Land suppresses both lookups. Imagery skips the value and also leaves layer and instrument
    // out of the state, but keeps the depth over water. A missing value address or a failed lookup
    // loses the value alone: label, position and depth stay.
    const Case cases[] = {
        {"water",
         sst,
         true,
         false,
         false,
         {.depth = 120, .value = 20, .layer = sst, .instrument = modis, .bound = 90, .lat = 20, .lon = -70},
         1,
         1},
        {"land", sst, true, true, false, {.layer = sst, .instrument = modis, .lat = 20, .lon = -70}, 0, 0},
        {"imagery over water", "True", true, false, false, {.depth = 120, .lat = 20, .lon = -70}, 0, 1},
        {"imagery over land", "True", true, true, false, {.lat = 20, .lon = -70}, 0, 0},
        {"layer without a value tile",
         sst,
         false,
         false,
         false,
         {.depth = 120, .layer = sst, .instrument = modis, .lat = 20, .lon = -70},
         0,
         1},
        {"value lookup failed",
         sst,
         true,
         false,
         true,
         {.depth = 120, .layer = sst, .instrument = modis, .lat = 20, .lon = -70},
         1,
         1},
    };
    readouts.status = Status::above;
    readouts.bound = 90;
    for (const Case& c : cases) {
        // Copied before its lookups are made, so the counters start at 0 and the calls land on
        // this copy. The model and clock are new as well, since the rate would otherwise drop the
        // second case at the same instant.
        ScriptedReadouts fresh = readouts;
        fresh.failValue = c.failValue;
        FakeClock ownClock;
        ReticleViewModel own(fresh.lookups(), ownClock);
        ReticleQuery query = sstAt(20);
        query.dataType = c.dataType;
        if (c.dataType == QLatin1String("True"))
            query.instrument = std::nullopt;
        if (!c.hasDataUrl)
            query.dataUrl = std::nullopt;
        query.overLand = c.overLand;
        ReticleState expected = c.expected;
        // Status and bound belong to a value. In the rows without one the expected status stays at
        // its default, which also checks that the scripted "above" does not reach the state.
        if (expected.value) {
            expected.rangeStatus = Status::above;
            expected.value = 20; // the scripted value is the latitude
        }
        own.onCameraMoveAt(query);
        EXPECT_EQ(own.state(), expected) << c.name;
        EXPECT_EQ(fresh.valueCalls, c.valueCalls) << c.name;
        EXPECT_EQ(fresh.depthCalls, c.depthCalls) << c.name;
    }
}

TEST_F(ReticleViewModelTest, AnOlderAnswerNeverReplacesANewerOne)
{
    readouts.holdNext = true;
    model.onCameraMoveAt(sstAt(10)); // held
    // Exactly one interval, so that the second move is read while the first is still waiting.
    clock.advanceMillis(100);
    model.onCameraMoveAt(sstAt(11)); // answered at once
    EXPECT_EQ(model.state().value, 11);
    // Makes sure there is a gate before front() is used, which is undefined on an empty vector.
    ASSERT_EQ(readouts.held.size(), 1u);

    readouts.held.front()->release();
    EXPECT_EQ(model.state().value, 11);
    EXPECT_EQ(model.state().lat, 11);
    // The late answer is dropped without a signal; the one counted comes from the second request.
    EXPECT_EQ(changes.count(), 1);

    // A newer answer still replaces it.
    clock.advanceMillis(100);
    model.onCameraMoveAt(sstAt(12));
    EXPECT_EQ(model.state().value, 12);
}

// The real value and depth services against a loopback tile server: the tiles under the point
// at the readout zooms are fetched and their pixels decoded.
TEST(ReticleViewModelEndToEndTest, ReadsDepthAndValueFromTheTilesUnderThePoint)
{
    // All pixels have the same colour, so the result does not depend on which pixel of the tile
    // the point falls on.
    auto uniformPng = [](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        RgbaImage image = RgbaImage::transparent(256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                std::uint8_t* p = image.pixel(x, y);
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
        return PngCodec::encodeRgba8(image).value();
    };
    LoopbackHttpServer server;
    // Depth 1000 m: 6000 − (150000 × 0.1 − 10000), 150000 = 2·65536 + 73·256 + 240.
    server.setRoute("/dem/4/8/7.png", {.body = uniformPng(2, 73, 240, 255)});
    server.setRoute("/sla/4/8/7.png", {.body = uniformPng(140, 20, 0, 255)});

    const RasterLayerTable table{UpstreamTileUrls{}};
    const RasterLayerSpec* spec = table.specFor("Sea Surface Height", QString("DUACS"));
    ASSERT_NE(spec, nullptr);
    // The expected value comes from the layer's own decoder, so this checks the way from tile to
    // state and not the colour formula itself.
    const std::optional<DataPointResult> expected = spec->decoder(140, 20, 0, 255);
    ASSERT_TRUE(expected);

    // Stays at its start time, which is enough for a single read. The answers come over real
    // sockets, so the test has to wait for the signal.
    FakeClock clock;
    ReticleViewModel model(table, clock);
    SignalRecorder<> changes(&model, &ReticleViewModel::changed);
    // Zoom 4.4 reads tile 4/8/7 for both; the point lies just north-east of (0, 0).
    model.onCameraMoveAt({.dataType = QStringLiteral("Sea Surface Height"),
                          .instrument = QStringLiteral("DUACS"),
                          .dataUrl = server.baseUrl() + "/sla/{z}/{x}/{y}.png",
                          .demUrlTemplate = server.baseUrl() + "/dem/{z}/{x}/{y}.png",
                          .point = {0.5, 0.5},
                          .zoom = 4.4});
    ASSERT_TRUE(changes.waitForCount(1));
    EXPECT_EQ(model.state().depth, 1000);
    // The decoded value passes through the layer's range here too, because the comparison is with
    // the value after that step.
    EXPECT_EQ(model.state().value, expected->withRange(spec->representableRange()).value);
    EXPECT_EQ(model.state().layer, QStringLiteral("Sea Surface Height"));
    // One tile for depth and one for the value. At zoom 4 the world is 16 tiles wide, so longitude
    // 0.5 falls at 180.5 / 360 × 16 = 8.02, column 8, and a latitude just north of the equator
    // falls in row 7.
    EXPECT_EQ(server.requestCount(), 2);
}
