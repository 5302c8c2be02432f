// What the shell's tests build the chart from: an in-memory store and settings, fake time, the
// layer table, the proxy's port and load, an AIS table to watch, and the position either from a
// scripted platform (the real own-position services over it) or from given feeds.
#pragma once

#include "app/shell/chart_view_models.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/observable_value.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/fake_timer_source.h"

#include <memory>
#include <optional>

struct ChartTestInputs {
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    FakeClock clock;
    FakeTimerSource timers{&clock};
    RasterLayerTable layers{UpstreamTileUrls{}};
    ObservableValue<std::optional<int>> port;
    ObservableValue<int> inFlight{0};
    FakeAis ais;
    // The platform the chart made, once it made one.
    ScriptedPlatformLocation* platform = nullptr;

    // The real own-position services over a scripted platform, which keeps its permission
    // answer waiting when `holdPermission`.
    ChartViewModels::Services withPlatformLocation(bool holdPermission = false)
    {
        ChartViewModels::Services services = common();
        services.platformLocation = [this, holdPermission] {
            auto scripted = std::make_unique<ScriptedPlatformLocation>();
            scripted->holdPermission = holdPermission;
            platform = scripted.get();
            return std::unique_ptr<PlatformLocation>(std::move(scripted));
        };
        return services;
    }

    // The given position, track and heads-up display feeds in place of the real services.
    ChartViewModels::Services withFeeds(OwnLocationFeed& location, BreadcrumbTrackFeed& breadcrumbs,
                                        HeadsUpDisplayFeed& hud)
    {
        ChartViewModels::Services services = common();
        services.location = &location;
        services.breadcrumbs = &breadcrumbs;
        services.hud = &hud;
        return services;
    }

private:
    ChartViewModels::Services common()
    {
        return {
            .layers = layers,
            .preferences = store,
            .clock = clock,
            .timers = timers,
            .proxyPort = port,
            .inFlightTileCount = inFlight,
            .settings = settings,
            .ais = &ais,
        };
    }
};
