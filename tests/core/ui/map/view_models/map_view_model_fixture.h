#pragma once

// A map view model with everything around it faked at its edges: the recording map surface,
// fake time (the clock moves with the timers), an in-memory preference store, a scripted
// newest-date probe whose answers the test gives, and a crosshair readout whose lookups record
// what they were asked.

#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_map_surface.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/held_completion.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace MapModelTesting {

// Every upstream base at a host of its own, so a URL shows which service it points at.
inline UpstreamTileUrls testUpstreams()
{
    UpstreamTileUrls u;
    u.sstTileBaseUrl = "https://sst.test";
    u.chlTileBaseUrl = "https://chl.test";
    u.aggregationTileBaseUrl = "https://agg.test";
    u.terrainDemBaseUrl = "https://dem.test";
    u.goesEastSstBaseUrl = "https://goes-east.test";
    u.goesWestSstBaseUrl = "https://goes-west.test";
    u.imageryTileBaseUrl = "https://imagery.test";
    u.contourApiBaseUrl = "https://contours.test";
    u.currentsTileBaseUrl = "https://currents.test";
    u.diveVisibilityTileBaseUrl = "https://clarity.test";
    u.seaSurfaceHeightTileBaseUrl = "https://sla.test";
    u.mixedLayerDepthTileBaseUrl = "https://mld.test";
    u.salinityTileBaseUrl = "https://sss.test";
    u.salinityRtofsTileBaseUrl = "https://sss-rtofs.test";
    u.dissolvedOxygenTileBaseUrl = "https://oxygen.test";
    return u;
}

// Each probe waits until the test answers it.
struct ScriptedProbe {
    struct Call {
        QString dataType;
        std::optional<QString> instrument;
        std::shared_ptr<HeldCompletion> gate;
        std::shared_ptr<std::optional<QDateTime>> answer;
    };
    std::vector<Call> calls;

    static QCoro::Task<std::optional<QDateTime>> wait(std::shared_ptr<HeldCompletion> gate,
                                                      std::shared_ptr<std::optional<QDateTime>> answer)
    {
        co_await gate->wait();
        std::optional<QDateTime> newest = *answer;
        co_return newest;
    }

    MapViewModel::AvailabilityProbe probe()
    {
        return [this](DatePickerConfig, QString dataType, std::optional<QString> instrument) {
            Call call{dataType, instrument, std::make_shared<HeldCompletion>(),
                      std::make_shared<std::optional<QDateTime>>()};
            calls.push_back(call);
            return wait(call.gate, call.answer);
        };
    }

    void answer(std::size_t index, std::optional<QDateTime> newest)
    {
        *calls.at(index).answer = std::move(newest);
        calls.at(index).gate->release();
    }
    // Answers the newest probe.
    void answerLast(std::optional<QDateTime> newest) { answer(calls.size() - 1, std::move(newest)); }
};

// What the crosshair readout was asked to read, through its lookups.
struct ReadoutLog {
    struct ValueRead {
        QString url;
        QString dataType;
        GeoPoint point;
        double zoom;
    };
    struct DepthRead {
        QString url;
        GeoPoint point;
    };
    std::vector<ValueRead> values;
    std::vector<DepthRead> depths;

    static QCoro::Task<ReadoutOutcome<DataPointResult>> noValue()
    {
        co_return ReadoutOutcome<DataPointResult>(std::nullopt);
    }
    static QCoro::Task<ReadoutOutcome<double>> noDepth() { co_return ReadoutOutcome<double>(std::nullopt); }

    ReticleViewModel::Lookups lookups()
    {
        return {
            [this](QString url, QString dataType, std::optional<QString>, GeoPoint point, double zoom) {
                values.push_back({url, dataType, point, zoom});
                return noValue();
            },
            [this](QString url, GeoPoint point, double) {
                depths.push_back({url, point});
                return noDepth();
            },
        };
    }
};

class MapViewModelFixture : public ::testing::Test {
protected:
    static constexpr int kPort = 8123;
    static inline const QString kProxy = QStringLiteral("http://127.0.0.1:8123/tiles");

    MapViewModelFixture()
    {
        // Accepted on an earlier launch unless a test says otherwise.
        store.setBool(DisclaimerViewModel::kAlreadyLaunchedKey, true);
        clock.set(QDateTime(QDate(2026, 7, 14), QTime(15, 30), QTimeZone::systemTimeZone()));
    }

    // What the model is made from: the fixture's fakes, with the disclaimer made beforehand.
    MapViewModel::Services mapServices()
    {
        return {.layers = table,
                .preferences = store,
                .clock = clock,
                .timers = timers,
                .proxyPort = port,
                .inFlightTileCount = inFlight,
                .reticle = reticle,
                .annotations = annotations,
                .routes = routes,
                .settings = settings,
                .disclaimer = *disclaimer,
                .availabilityProbe = probes.probe()};
    }

    // Builds the model; the proxy is already bound unless `withPort` is false.
    MapViewModel& make(bool withPort = true)
    {
        if (withPort)
            port.set(kPort);
        disclaimer = std::make_unique<DisclaimerViewModel>(store);
        MapViewModel::Callbacks callbacks;
        callbacks.mapReady = [this]() { return mapReady(); };
        callbacks.defaultInitialViewAction = [this]() { return initialView(); };
        callbacks.settingsChanged = [this] { ++settingsChangedCalls; };
        callbacks.featureSelected = [this](const QString& layerId, const QString& featureId) {
            featureEvents << layerId + ":" + featureId;
        };
        callbacks.featureSelectionCleared = [this] { featureEvents << "cleared"; };
        callbacks.defaultPointTitle = [](int n) { return QStringLiteral("Point #%1").arg(n); };
        model = std::make_unique<MapViewModel>(mapServices(), std::move(callbacks));
        changes = std::make_unique<SignalRecorder<>>(model.get(), &MapViewModel::changed);
        return *model;
    }

    // The page came up: surface bound, ready reported (its probe stays unanswered).
    void ready()
    {
        model->bindSurface(&surface);
        finishReady();
    }
    void finishReady()
    {
        auto task = model->onDesktopMapReady();
        Q_UNUSED(task);
    }

    // The map-ready callback: counts its runs and runs the test's hook.
    QCoro::Task<> mapReady()
    {
        ++mapReadyCalls;
        if (mapReadyHook) {
            auto hook = mapReadyHook();
            co_await std::move(hook);
        }
    }

    // The default initial view: counts its runs; waits while `holdInitialView` is set.
    QCoro::Task<> initialView()
    {
        ++initialViewRuns;
        if (holdInitialView) {
            auto gate = std::make_shared<HeldCompletion>();
            heldInitialViews.push_back(gate);
            co_await gate->wait();
        }
    }

    // Moves fake time on and lets the coroutines that slept resume.
    void advance(qint64 ms)
    {
        timers.advance(ms);
        drainPostedEvents();
    }

    QDateTime localDate(int year, int month, int day, int hour = 0) const
    {
        return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::systemTimeZone());
    }

    ScopedTimeZone zone{TestZones::kNewYork};
    FakeClock clock;
    FakeTimerSource timers{&clock};
    RasterLayerTable table{testUpstreams()};
    MemoryPreferenceStore store;
    ObservableValue<std::optional<int>> port;
    ObservableValue<int> inFlight{0};
    ReadoutLog readouts;
    ReticleViewModel reticle{readouts.lookups(), clock};
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    AnnotationViewModel annotations{store};
    RouteViewModel routes{annotations, [](int n) { return QStringLiteral("Point #%1").arg(n); }, settings, store,
                          clock};
    ScriptedProbe probes;
    FakeMapSurface surface;
    std::unique_ptr<DisclaimerViewModel> disclaimer;
    std::unique_ptr<MapViewModel> model;
    std::unique_ptr<SignalRecorder<>> changes;

    int mapReadyCalls = 0;
    std::function<QCoro::Task<>()> mapReadyHook;
    int settingsChangedCalls = 0;
    int initialViewRuns = 0;
    // What the feature callbacks were told, in order: "cleared" or "<layer id>:<feature id>".
    QStringList featureEvents;
    bool holdInitialView = false;
    std::vector<std::shared_ptr<HeldCompletion>> heldInitialViews;
};

} // namespace MapModelTesting
