// The navigation screen with the real own-position services over a scripted platform: the
// device's fixes and then an instrument's reach the chart through the own location service, the
// fusion and the breadcrumb track it makes.
#include "app/map/map_container.h"
#include "app/shell/main_navigation_screen.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/navigation/view_models/navigation_services.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "tests/app/shell/chart_test_inputs.h"
#include "tests/core/data/services/instruments/support/link_test_support.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

} // namespace

TEST(PositionWiring, DeviceAndInstrumentFixesReachTheChart)
{
    ChartTestInputs in;
    in.store.setBool(DisclaimerViewModel::kAlreadyLaunchedKey, true);
    installDesktopMapBuilder([](QWidget* parent) { return new QWidget(parent); });
    // After the services: the window and the screen in it go first.
    TestWindow window{{900, 700}};
    ServiceScope::scopeOf(window.get())->provideExternal(&in.settings);

    auto* screen = new MainNavigationScreen(MainNavigationScreen::Dependencies{.chart = in.withPlatformLocation()},
                                            window.get());
    ServiceScope* scope = ServiceScope::scopeOf(screen);
    auto* instruments = scope->get<InstrumentsViewModel>();
    auto* location = scope->get<OwnLocationService>();
    auto* feed = scope->get<OwnLocationFeed>();
    auto* breadcrumbs = scope->get<BreadcrumbTrackFeed>();
    ASSERT_TRUE(in.platform && instruments && location && feed && breadcrumbs);
    ASSERT_TRUE(waitUntil([&] { return instruments->isLoaded() && in.platform->updating; }));
    EXPECT_TRUE(location->externalAttached()) << "the fused fixes are the location service's source";

    // The device's fix goes through the fusion to the chart; the first one only arms the track.
    PositionFix device;
    device.latitude = 41;
    device.longitude = -70;
    device.timestamp = in.clock.nowUtc();
    in.platform->deliver(device);
    ASSERT_TRUE(feed->lastPosition());
    EXPECT_EQ(feed->lastPosition()->position.lat, 41);
    EXPECT_EQ(instruments->activeSources().positionSourceId, std::optional<QString>(QStringLiteral("device_location")));

    // 601 s later (a fix at rest is kept every 600 s) the next one is on the track.
    in.timers.advance(601'000);
    device.latitude = 42;
    in.platform->deliver(device);
    ASSERT_TRUE(
        waitUntil([&] { return !breadcrumbs->breadcrumbs().empty() && !breadcrumbs->breadcrumbs().back().empty(); }));
    EXPECT_EQ(breadcrumbs->breadcrumbs().back().back().lat, 42);

    // An instrument with a fresh position takes over, and the device is not asked any more.
    const quint16 udp = LinkTestSupport::freeUdpPort();
    NmeaSourceConfig gps = instruments->newSource(QStringLiteral("GPS"), NmeaTransport::udp);
    gps.port = udp;
    bool added = false;
    instruments->upsertSource(gps).then([&added] { added = true; });
    ASSERT_TRUE(waitUntil([&] { return added; }));
    LinkTestSupport::sendDatagram(udp, kRmc);
    ASSERT_TRUE(waitUntil([&] { return feed->lastPosition() && feed->lastPosition()->position.lat > 48; }));
    ASSERT_TRUE(waitUntil([&] { return !in.platform->updating; }));
    EXPECT_TRUE(feed->instrumentPositionActive());

    installDesktopMapBuilder({});
}
