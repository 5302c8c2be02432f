// The navigation shell offscreen: the drawer and its four destinations, the chart kept (hidden,
// not destroyed) across tab switches and made anew only on a remount, the veil only over the
// chart, and GPX files dropped on the window.
#include "app/map/map_container.h"
#include "app/shell/main_navigation_screen.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/info/views/experimental_pre_release_banner.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/icon_view.h"
#include "core/ui/widgets/style/styled_text.h"
#include "tests/app/shell/chart_test_inputs.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_map_surface.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/manual_animation_driver.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MainNavigationScreenTest : public ::testing::Test {
protected:
    MainNavigationScreenTest()
    {
        in.store.setBool(DisclaimerViewModel::kAlreadyLaunchedKey, true);
        // The map view is a plain widget here; count how many were made.
        installDesktopMapBuilder([this](QWidget* parent) {
            ++mapViewsMade;
            auto* view = new QWidget(parent);
            view->setObjectName(QStringLiteral("FakeMapView"));
            return view;
        });
        // The views below find the settings in the application's scope.
        ServiceScope::scopeOf(window.get())->provideExternal(&in.settings);
        screen = new MainNavigationScreen(MainNavigationScreen::Dependencies{.chart = in.withFeeds(location,
                                                                                                   breadcrumbs, hud)},
                                          window.get());
        screen->resize(900, 700);
        window.show();
    }
    ~MainNavigationScreenTest() override { installDesktopMapBuilder({}); }

    QWidget* mapView() const { return screen->mapScreen()->mapContainer()->mapView(); }
    void tapEntry(int tab)
    {
        SidebarNavItem* entry = screen->drawerEntries().at(tab);
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, entry->rect().center());
    }

    ManualAnimationDriver animations;
    ChartTestInputs in;
    FakeOwnLocation location;
    FakeBreadcrumbs breadcrumbs;
    FakeHud hud;
    int mapViewsMade = 0;
    // Last, so that the window and the screen in it go before the services they were made from.
    TestWindow window{{900, 700}};
    MainNavigationScreen* screen = nullptr;
};

TEST_F(MainNavigationScreenTest, TheDrawerListsTheFourDestinationsAndSwitchesBetweenThem)
{
    QStringList titles;
    for (SidebarNavItem* entry : screen->drawerEntries())
        titles << entry->titleText()->text();
    EXPECT_EQ(titles, (QStringList{"Chart", "Fish Guide", "App Info", "Settings"}));
    EXPECT_TRUE(screen->drawerEntries().at(0)->isSelected());
    EXPECT_EQ(screen->drawer()->width(), qRound(AppScale::navDrawerWidth(screen)));

    QWidget* const firstMap = mapView();
    ASSERT_NE(firstMap, nullptr);
    QPointer<QWidget> watch(firstMap);
    struct Step {
        int tab;
        bool mapVisible;
    };
    for (const Step step : {Step{1, false}, Step{2, false}, Step{3, false}, Step{0, true}, Step{2, false}}) {
        SCOPED_TRACE(step.tab);
        screen->openStartDrawer();
        ASSERT_TRUE(screen->drawerOpen());
        tapEntry(step.tab);
        animations.runFor(200);
        EXPECT_FALSE(screen->drawerOpen());
        EXPECT_EQ(screen->navigation().selectedTab(), step.tab);
        EXPECT_TRUE(screen->drawerEntries().at(step.tab)->isSelected());
        // The same map view throughout: hidden, never destroyed.
        EXPECT_EQ(mapView(), firstMap);
        EXPECT_EQ(mapView()->isVisible(), step.mapVisible);
        EXPECT_EQ(screen->currentPage() != nullptr, step.tab != 0);
        if (screen->currentPage()) {
            EXPECT_EQ(screen->currentPage()->objectName(), QStringLiteral("TabPage%1").arg(step.tab));
        }
    }
    EXPECT_EQ(mapViewsMade, 1);
    EXPECT_TRUE(watch);
}

TEST_F(MainNavigationScreenTest, PagesFadeInAndOutWithoutPainterWarnings)
{
    CapturedLog log;
    for (int tab : {3, 0, 1, 0, 2, 0}) {
        SCOPED_TRACE(tab);
        screen->navigation().selectTab(tab);
        // Painted half way through the fade and once it is done, as the window is.
        for (int step = 0; step < 2; ++step) {
            animations.runFor(MainNavigationScreen::kPageFadeMs / 2 + step * MainNavigationScreen::kPageFadeMs);
            window->repaint();
            drainPostedEvents();
        }
    }
    EXPECT_TRUE(log.lines().filter(QStringLiteral("QPainter")).isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(MainNavigationScreenTest, ChoosingTheSelectedDestinationOnlyClosesTheDrawer)
{
    tapEntry(0); // drawer closed: entries still answer
    screen->navigation().selectTab(2);
    animations.runFor(200);
    QWidget* const page = screen->currentPage();
    ASSERT_NE(page, nullptr);
    SignalRecorder<> changes(&screen->navigation(), &MainNavigationViewModel::changed);
    screen->openStartDrawer();
    tapEntry(2);
    animations.runFor(200);
    EXPECT_FALSE(screen->drawerOpen());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(screen->currentPage(), page);
}

TEST_F(MainNavigationScreenTest, TheMapIsMadeAnewOnlyOnARemountAndTheVeilOnlyCoversTheChart)
{
    MapViewModel& map = screen->mapViewModel();
    screen->navigation().selectTab(1);
    animations.runFor(200);
    QPointer<QWidget> oldMap(mapView());
    // The fish guide asks for a species: the veil is on, the map remounted behind the guide.
    auto transition = screen->navigation().handleSpeciesShowOnMap({FishId::mahi, std::nullopt});
    Q_UNUSED(transition);
    EXPECT_TRUE(screen->navigation().veil());
    EXPECT_EQ(mapViewsMade, 2);
    EXPECT_TRUE(waitUntil([&] { return oldMap.isNull(); }));
    EXPECT_FALSE(screen->veilShown()); // never over tabs 1 to 3
    animations.runFor(400);
    EXPECT_DOUBLE_EQ(screen->veilOpacity(), 0.0);

    in.timers.advance(170); // back to the chart, still veiled
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->navigation().selectedTab(), 0);
    EXPECT_TRUE(screen->veilShown());
    animations.runFor(200);
    EXPECT_DOUBLE_EQ(screen->veilOpacity(), MainNavigationScreen::kVeilOpacity);
    EXPECT_TRUE(screen->veilWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The new page comes up; 60 ms later the veil fades out over 240 ms.
    FakeMapSurface surface;
    map.bindSurface(&surface);
    auto ready = map.onDesktopMapReady();
    Q_UNUSED(ready);
    for (int i = 0; i < 10 && screen->navigation().veil(); ++i) {
        in.timers.advance(40);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(screen->navigation().veil());
    animations.runFor(300);
    EXPECT_DOUBLE_EQ(screen->veilOpacity(), 0.0);
    EXPECT_EQ(mapViewsMade, 2);
    map.unbindSurface(&surface);
}

TEST_F(MainNavigationScreenTest, DroppedGpxFilesAreImportedInAnyCaseAndOthersIgnored)
{
    QTemporaryDir dir;
    const auto write = [&dir](const QString& name, double lat) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
                           "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"%1\" lon=\"-70\"><name>W%1</name>"
                           "</wpt></gpx>")
                .arg(lat)
                .toUtf8());
        return file.fileName();
    };
    const QString gpx = write("track.GPX", 31);
    const QString text = write("notes.txt", 32); // GPX inside, but not a GPX file by name
    auto* annotations = ServiceScope::find<AnnotationViewModel>(screen->mapScreen());
    ASSERT_NE(annotations, nullptr);
    screen->navigation().selectTab(3);
    screen->importDroppedPaths({text, gpx});
    // Read on a worker, applied from the event loop.
    ASSERT_TRUE(waitUntil([&] { return !annotations->annotations().isEmpty(); }));
    processEventsFor(std::chrono::milliseconds(20));
    const AnnotationTable points = annotations->annotations();
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points.begin()->second.title, QStringLiteral("W31"));
    EXPECT_EQ(screen->navigation().selectedTab(), 0); // the import shows the chart
}

// A file named on the command line reaches the intake while the screen is being made; its
// points land only after the window is up.
TEST_F(MainNavigationScreenTest, AFileNamedOnTheCommandLineLandsAfterTheWindowIsShown)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("start.gpx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<gpx><wpt lat="12.5" lon="-60"><name>From the command line</name></wpt></gpx>)");
    file.close();
    TestWindow launched{{900, 700}};
    ServiceScope::scopeOf(launched.get())->provideExternal(&in.settings);
    auto* started = new MainNavigationScreen(
        MainNavigationScreen::Dependencies{.chart = in.withFeeds(location, breadcrumbs, hud),
                                           .gpxIntake =
                                               [&](std::function<void(const QString&)> onPath) {
                                                   onPath(file.fileName());
                                                   return std::make_unique<QObject>();
                                               }},
        launched.get());
    auto* annotations = ServiceScope::find<AnnotationViewModel>(started->mapScreen());
    ASSERT_NE(annotations, nullptr);
    EXPECT_TRUE(annotations->annotations().isEmpty()) << "nothing applied while the screen is made";
    std::optional<bool> windowShownWhenLanded;
    QObject::connect(annotations, &AnnotationViewModel::changed, annotations, [&] {
        if (!windowShownWhenLanded && !annotations->annotations().isEmpty())
            windowShownWhenLanded = launched.get()->isVisible();
    });
    launched.show();
    ASSERT_TRUE(waitUntil([&] { return windowShownWhenLanded.has_value(); }));
    EXPECT_TRUE(*windowShownWhenLanded) << "the point landed before the window was shown";
    ASSERT_EQ(annotations->annotations().size(), 1);
    EXPECT_EQ(annotations->annotations().begin()->second.title, QStringLiteral("From the command line"));
}

TEST_F(MainNavigationScreenTest, ThePreReleaseBannerLiesOverEverythingOnlyWhileExperimentalFeaturesAreOn)
{
    AnnotationViewModel& points = screen->chart().annotations();
    EXPECT_EQ(screen->findChild<ExperimentalPreReleaseBanner*>(), nullptr);
    points.selectAndShowSheet(points.getOrCreateAnnotationAtPoint({.lat = 10, .lon = 10}));
    points.updateSelectedTitle(QStringLiteral("  Enable Experimental Features "));
    drainPostedEvents();
    QPointer<ExperimentalPreReleaseBanner> banner = screen->findChild<ExperimentalPreReleaseBanner*>();
    ASSERT_TRUE(banner);
    const auto topmost = [this] {
        QWidget* last = nullptr;
        for (QObject* child : screen->children())
            if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible())
                last = widget;
        return last;
    };
    EXPECT_EQ(topmost(), banner.data());
    // Above a page and above the open drawer too.
    screen->navigation().selectTab(2);
    animations.runFor(200);
    EXPECT_EQ(topmost(), banner.data());
    screen->openStartDrawer();
    EXPECT_EQ(topmost(), banner.data());
    screen->closeDrawer();

    points.updateSelectedTitle(QStringLiteral("Canyon"));
    drainPostedEvents();
    EXPECT_FALSE(banner);
}

// In a right-to-left language the drawer is the frame's end drawer: its entries are mirrored
// (the icon at the right, the title at its left) and it keeps the toolkit's edge swipe from the
// left edge of the window, which pulls it after the pointer and lets it settle open from half way
// or fall back shut before. The start drawer of a left-to-right layout has no swipe.
TEST_F(MainNavigationScreenTest, TheEndDrawerOfARightToLeftLayoutIsMirroredAndKeepsItsEdgeSwipe)
{
    auto* localization = window->findChild<LocalizationScope*>();
    ASSERT_NE(localization, nullptr);
    struct Swipe {
        const char16_t* language;
        double pulledTo; // of the drawer's width
        bool open;
    };
    const Swipe swipes[] = {
        {u"ar", 0.7, true},
        {u"ar", 0.3, false},
        {u"he", 0.6, true},
        {u"en", 0.9, false},
    };
    const int width = screen->drawer()->width();
    for (const Swipe& swipe : swipes) {
        SCOPED_TRACE(QString::fromUtf16(swipe.language).toStdString() + " " + std::to_string(swipe.pulledTo));
        localization->setPreferredLocales({AppLocale::parse(swipe.language)});
        drainPostedEvents();
        screen->closeDrawer();
        QWidget* under = screen->childAt(4, 300);
        ASSERT_NE(under, nullptr);
        const QPoint start = under->mapFrom(screen, QPoint(4, 300));
        QTest::mousePress(under, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(under, start + QPoint(qRound(width * swipe.pulledTo * step / 4), 2));
        if (swipe.language != std::u16string_view(u"en")) {
            EXPECT_TRUE(screen->drawerOpen());
            EXPECT_NEAR(screen->drawer()->x(), -width * (1 - swipe.pulledTo), 2);
        }
        QTest::mouseRelease(under, Qt::LeftButton, Qt::NoModifier, start + QPoint(qRound(width * swipe.pulledTo), 2));
        animations.runFor(300);
        EXPECT_EQ(screen->drawerOpen(), swipe.open);
        if (swipe.open) {
            EXPECT_EQ(screen->drawer()->x(), 0);
        }
    }

    // Opened by the menu button, in Arabic: from the left edge, entries mirrored.
    localization->setPreferredLocales({AppLocale::parse(u"ar")});
    drainPostedEvents();
    screen->openEndDrawer();
    animations.runFor(300);
    EXPECT_EQ(screen->drawer()->x(), 0);
    for (SidebarNavItem* entry : screen->drawerEntries()) {
        const QRect icon = entry->findChild<IconView*>()->geometry();
        const QRect title = entry->titleText()->geometry();
        EXPECT_GT(icon.left(), title.right()) << entry->titleText()->text().toStdString();
        EXPECT_GT(icon.right(), entry->width() * 3 / 4);
    }
    localization->setPreferredLocales({AppLocale::parse(u"en")});
    drainPostedEvents();
    for (SidebarNavItem* entry : screen->drawerEntries())
        EXPECT_LT(entry->findChild<IconView*>()->geometry().right(), entry->titleText()->geometry().left());
}

} // namespace
