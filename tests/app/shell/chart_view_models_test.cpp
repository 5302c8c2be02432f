// The chart's view models over the real own-position services (a scripted platform below them)
// and a loopback tile proxy: each is offered by type in the scope, and the whole set is torn down
// while a permission check and a crosshair read are still waiting, without touching anything
// already gone when their answers come in afterwards.
#include "app/map/map_container_model.h"
#include "app/shell/chart_view_models.h"
#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "tests/app/shell/chart_test_inputs.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(ChartViewModels, OffersEachViewModelByTypeAndEndsCleanlyWithReadsPending)
{
    LoopbackHttpServer proxy;
    // The elevation tile under Miami at zoom 8 (the map's 7.5, rounded).
    const QByteArray depthTile = "/tiles/8/70/109.png";
    LoopbackRouteGate tiles = proxy.gate(depthTile);
    ChartTestInputs in;
    in.store.setBool(DisclaimerViewModel::kAlreadyLaunchedKey, true);
    in.port.set(proxy.port());
    QObject owner;
    CapturedLog log;
    auto chart = std::make_unique<ChartViewModels>(in.withPlatformLocation(true), &owner);
    ASSERT_NE(in.platform, nullptr);

    // Each one under the type the views look it up by.
    ServiceScope* scope = ServiceScope::scopeOf(&owner);
    ASSERT_EQ(scope, &chart->scope());
    const std::vector<std::pair<const char*, bool>> offered = {
        {"platform location", scope->get<PlatformLocation>() == in.platform},
        {"own location service", scope->get<OwnLocationService>() == chart->ownLocationService()},
        {"own location feed", scope->get<OwnLocationFeed>() != nullptr},
        {"points", scope->get<AnnotationViewModel>() == &chart->annotations()},
        {"instruments", scope->get<InstrumentsViewModel>() == chart->instruments() && chart->instruments()},
        {"breadcrumb track", scope->get<BreadcrumbDataService>() != nullptr},
        {"breadcrumb feed", scope->get<BreadcrumbTrackFeed>() != nullptr},
        {"crosshair readout", scope->get<ReticleViewModel>() == &chart->reticle()},
        {"disclaimer", scope->get<DisclaimerViewModel>() != nullptr},
        {"heads-up display", scope->get<HeadsUpDisplayFeed>() != nullptr},
        {"routes", scope->get<RouteViewModel>() == &chart->routes()},
        {"AIS", scope->get<AisVesselFeed>() == &in.ais},
        {"navigation", scope->get<MainNavigationViewModel>() == &chart->navigation()},
        {"map", scope->get<MapViewModel>() == &chart->map()},
        {"map container model", scope->get<MapContainerModel>() != nullptr},
    };
    for (const auto& [name, found] : offered)
        EXPECT_TRUE(found) << name;
    EXPECT_TRUE(chart->ownLocationService()->externalAttached()) << "the fused fixes are the location's source";

    // The chart starts: the location permission check waits at the platform; the crosshair
    // reads a depth through the proxy, whose answer waits at the gate.
    chart->navigation().start();
    chart->map().onDesktopCameraChanged({.center = {25.7612, -80.1918}, .zoom = 7.5});
    ASSERT_TRUE(waitUntil([&] { return in.platform->permissionChecks > 0; }));
    ASSERT_TRUE(tiles.waitForHeld(1)) << "requested: " << [&proxy] {
        QByteArrayList paths;
        for (const RecordedRequest& request : proxy.requests())
            paths << request.target;
        return paths.join(' ').toStdString();
    }();

    chart.reset();
    EXPECT_EQ(ServiceScope::scopeOf(&owner), nullptr) << "the scope goes with the view models";
    // The proxy answers after the readout is gone; nothing more may happen on this side.
    tiles.release();
    ASSERT_TRUE(waitUntil([&] { return proxy.heldCount(depthTile) == 0; }));
    processEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(in.ais.disposeCalls, 1) << "the chart's end disposes the AIS table once";
    EXPECT_EQ(log.lines(QStringLiteral("kelvara.async")), QStringList()) << "no detached task failed";
}

} // namespace
