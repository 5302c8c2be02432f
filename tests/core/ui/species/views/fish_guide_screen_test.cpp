// The fish guide offscreen over the real chart view models: its layouts, the stats in the user's
// units, the card spans, the experimental previews and how a preview finds its position, its
// tiles and the species map.
#include "core/ui/species/views/fish_guide_screen.h"

#include "app/shell/chart_view_models.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/species/views/species_preview_map.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/layout/expandable_info_card.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/layout/wide_split_view.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/uri_encoding.h"
#include "tests/app/shell/chart_test_inputs.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/core/utils/telemetry/recorded_spans.h"
#include "tests/support/manual_animation_driver.h"
#include "tests/support/test_support.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace span_attributes;

// The previews' maps: what each was asked to show.
class RecordingPreviewMap final : public SpeciesPreviewMap {
public:
    using SpeciesPreviewMap::SpeciesPreviewMap;
    // One item for each load, in order: the size counts the loads and each key tells what was
    // asked for.
    QList<SpeciesPreviewPage> pages;

protected:
    // Only notes the page, so the tests need no web view.
    void load(const SpeciesPreviewPage& page) override { pages << page; }
};

// Each source has its own host, so a test can tell from a finished address which setting it came
// from. Names under .invalid never resolve.
DeploymentConfig config()
{
    return DeploymentConfig({{DeploymentKey::kSstTileBaseUrl, "https://sst.example.invalid"},
                             {DeploymentKey::kChlTileBaseUrl, "https://chl.example.invalid"},
                             {DeploymentKey::kAggregationTileBaseUrl, "https://agg.example.invalid"},
                             {DeploymentKey::kTerrainDemBaseUrl, "https://dem.example.invalid"},
                             {DeploymentKey::kBathymetryTileBaseUrl, "https://bathy.example.invalid"}});
}

OwnPositionFix fix(double lat, double lon)
{
    return {.position = {.lat = lat, .lon = lon}};
}

// Puts the guide over the real chart view models with fake feeds. A test sets the feeds and the
// port first, then calls open() once, and works through card, tap and stats.
class FishGuideTest : public ::testing::Test {
protected:
    FishGuideTest()
    {
        // The builder is installed for the whole class and captures this fixture, so the
        // destructor has to take it out again, or a later test would call into a fixture that is
        // gone.
        SpeciesPreviewMap::installBuilder([this](const DeploymentConfig&, QWidget* parent) {
            ++mapsMade;
            return new RecordingPreviewMap(parent);
        });
        ServiceScope::scopeOf(window.get())->provideExternal(&in.settings);
        // The chart's scope lies below the application's, as in the navigation screen.
        host = new QWidget(window.get());
        chart = std::make_unique<ChartViewModels>(in.withFeeds(location, breadcrumbs, hud), host);
    }
    ~FishGuideTest() override
    {
        // The chart is declared after the window and so is destroyed before it. Left to its
        // parent, the screen would outlive the view models it uses, so it is deleted here first.
        // Deleting null is harmless when open() was never called.
        delete screen;
        SpeciesPreviewMap::installBuilder({});
    }

    // Window, host and screen are sized alike because no layout links them. The width decides the
    // layout: 600 gives the cards, 1000 the split view. Transitions are collected instead of
    // followed.
    void open(QSize size)
    {
        window->resize(size);
        host->resize(size);
        screen = new FishGuideScreen(
            config(), [this](const SpeciesMapTransition& transition) { transitions << transition; }, host);
        screen->resize(size);
        window.show();
    }
    // Finds a card by its fishId property, not its title; null when there is none, as in the wide
    // layout's species list.
    ExpandableInfoCard* card(const QString& fishId) const
    {
        for (auto* card : screen->findChildren<ExpandableInfoCard*>(QStringLiteral("FishCard")))
            if (card->property("fishId").toString() == fishId)
                return card;
        return nullptr;
    }
    // A tap toggles the card. The animation clock is moved by hand, so 300 ms are run here to
    // finish the opening or closing before the test looks.
    void tap(ExpandableInfoCard* card)
    {
        QTest::mouseClick(card->surface()->header(), Qt::LeftButton);
        animations.runFor(300);
        drainPostedEvents();
    }
    // Values in child order: the first is a temperature range, and those from index 2 on do not
    // depend on the temperature unit.
    QStringList stats(QWidget* within) const
    {
        QStringList values;
        for (auto* value : within->findChildren<StyledText*>(QStringLiteral("StatValue")))
            values << value->text();
        return values;
    }
    // The features are switched by the title of a point. Turning them off goes back to the same
    // position and gives that point another title.
    void experimentalFeatures(bool on)
    {
        AnnotationViewModel& points = chart->annotations();
        points.selectAndShowSheet(points.getOrCreateAnnotationAtPoint({.lat = 1, .lon = 1}));
        points.updateSelectedTitle(on ? QStringLiteral("enable experimental features") : QStringLiteral("Reef"));
        drainPostedEvents();
    }

    // Declared first, so it is in place before any widget exists and outlives them all.
    ManualAnimationDriver animations;
    ChartTestInputs in;
    FakeOwnLocation location;
    FakeBreadcrumbs breadcrumbs;
    FakeHud hud;
    TestWindow window{{600, 900}};
    QWidget* host = nullptr;
    std::unique_ptr<ChartViewModels> chart;
    FishGuideScreen* screen = nullptr;
    QList<SpeciesMapTransition> transitions;
    // How many preview maps (web views in the program) were made.
    int mapsMade = 0;
};

TEST_F(FishGuideTest, NarrowListsTheOverviewAndThirteenCardsWideListsThirteenSpecies)
{
    open({600, 900});
    EXPECT_FALSE(screen->isWide());
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("FishGuideOverview")), nullptr);
    EXPECT_EQ(screen->findChildren<ExpandableInfoCard*>(QStringLiteral("FishCard")).size(), 13);
    // Nothing passes the window's size down, so all three are resized; the screen's own new width
    // is what changes its layout.
    window->resize(1000, 700);
    host->resize(1000, 700);
    screen->resize(1000, 700);
    auto* view = qobject_cast<WideSplitView*>(screen->body());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->entries().size(), 13);
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("FishGuideOverview")), nullptr);
}

TEST_F(FishGuideTest, OpeningACardRecordsItsSpeciesAndTheTemperaturesFollowTheUnits)
{
    RecordedTelemetry telemetry;
    open({600, 1600});
    ExpandableInfoCard* swordfish = card("swordfish");
    ASSERT_NE(swordfish, nullptr);
    // Opened and closed again: one span after two taps shows that only the opening is recorded.
    tap(swordfish);
    tap(swordfish);
    ASSERT_EQ(telemetry.spans().size(), 1u);
    EXPECT_EQ(telemetry.spans()[0].name, "fish_card_opened");
    EXPECT_EQ(telemetry.eventAttributes(telemetry.spans()[0]),
              (std::vector<TelemetryAttribute>{text("fish_id", "swordfish")}));

    ExpandableInfoCard* bluefin = card("bluefinAtlantic");
    tap(bluefin);
    const QStringList celsius = stats(bluefin);
    ASSERT_EQ(celsius.size(), 4);
    EXPECT_EQ(celsius[0], "10-24°C");
    in.settings.setTempUnit(TempUnit::fahrenheit);
    // 10 °C is 50 °F and 24 °C is 75.2 °F, shown as 75. The values are read right after the
    // change, without running the event loop.
    const QStringList fahrenheit = stats(bluefin);
    EXPECT_EQ(fahrenheit[0], "50-75°F");
    // Chlorophyll has no unit choice.
    EXPECT_EQ(fahrenheit.mid(2), celsius.mid(2));
}

TEST_F(FishGuideTest, ChoosingASpeciesInTheListShowsItAndRecordsIt)
{
    RecordedTelemetry telemetry;
    open({1000, 800});
    EXPECT_TRUE(telemetry.spans().empty()); // the first selection records nothing
    // Index 12 is the last of the thirteen species.
    screen->choose(12);
    auto* view = qobject_cast<WideSplitView*>(screen->body());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedIndex(), 12);
    EXPECT_EQ(stats(view->detail()).size(), 4);
    ASSERT_EQ(telemetry.spans().size(), 1u);
    EXPECT_EQ(telemetry.eventAttributes(telemetry.spans()[0]),
              (std::vector<TelemetryAttribute>{text("fish_id", "yellowfin")}));
}

TEST_F(FishGuideTest, ExperimentalFeaturesAddAPreviewToEveryDetailWithoutReopening)
{
    open({1000, 800});
    EXPECT_EQ(screen->findChild<SpeciesProductivityPreview*>(), nullptr);
    experimentalFeatures(true);
    auto* preview = screen->findChild<SpeciesProductivityPreview*>();
    ASSERT_NE(preview, nullptr);
    // No position and no proxy yet: the placeholder, and a click opens the map where it is.
    EXPECT_TRUE(preview->showsPlaceholder());
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_EQ(transitions.size(), 1);
    // Nothing was chosen, so the preview belongs to the species selected at first.
    EXPECT_EQ(transitions[0].species, FishId::bluefinAtlantic);
    EXPECT_FALSE(transitions[0].location.has_value());
    experimentalFeatures(false);
    EXPECT_EQ(screen->findChild<SpeciesProductivityPreview*>(), nullptr);
}

TEST_F(FishGuideTest, APreviewShowsTheFreshestPositionItAskedForLast)
{
    // `last` is the cached answer and `current` the fresh one. Holding the latter back lets the
    // test see the preview between the two. All of it is set before the screen opens and asks.
    location.last = fix(10, 20);
    location.current = fix(11, 21);
    location.holdCurrent = true;
    in.port.set(4321);
    open({1000, 800});
    experimentalFeatures(true);
    auto* preview = screen->findChild<SpeciesProductivityPreview*>();
    ASSERT_NE(preview, nullptr);
    drainPostedEvents();
    // The cached position at once.
    ASSERT_TRUE(preview->position());
    EXPECT_EQ(preview->position()->lat, 10);
    ASSERT_FALSE(preview->showsPlaceholder());
    // The cast holds because the fixture's builder makes no other kind of map.
    auto* map = static_cast<RecordingPreviewMap*>(preview->map());
    ASSERT_EQ(map->pages.size(), 1);
    // The first three parts of the key are latitude, longitude and zoom, cut off before the tile
    // addresses.
    EXPECT_EQ(map->pages[0].key().section('|', 0, 2), "10.0|20.0|1.0");
    // The fresher answer replaces it.
    ASSERT_EQ(location.heldCurrent.size(), 1u);
    location.heldCurrent[0]->release();
    drainPostedEvents();
    EXPECT_EQ(preview->position()->lat, 11);
    EXPECT_EQ(map->pages.size(), 2);
    // The same values again load nothing; a new date loads the page again.
    emit chart->map().changed();
    EXPECT_EQ(map->pages.size(), 2);
    // One day back changes the day in the tile address, which makes it a different page.
    chart->map().setDate(chart->map().selectedDate().addDays(-1));
    drainPostedEvents();
    EXPECT_EQ(map->pages.size(), 3);
    EXPECT_NE(map->pages[2].productivityUrl, map->pages[1].productivityUrl);
    // A click opens the species map at the preview's position.
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_EQ(transitions.size(), 1);
    EXPECT_EQ(transitions[0].location->lat, 11);
}

TEST_F(FishGuideTest, TwoOpenPreviewsShareOneLiveMapThatMovesOnlyWhenACardIsOpened)
{
    // Both answers are the same position, so the fresh one adds no load and the page counts below
    // stay exact.
    location.last = fix(10, 20);
    location.current = fix(10, 20);
    in.port.set(4321);
    open({600, 1600});
    experimentalFeatures(true);
    const auto previewOf = [](ExpandableInfoCard* card) { return card->findChild<SpeciesProductivityPreview*>(); };
    // -1 stands for no map at all, which a count of 0 would not tell apart from a map that has
    // loaded nothing.
    const auto pagesOf = [](SpeciesProductivityPreview* preview) {
        return preview->map() ? static_cast<RecordingPreviewMap*>(preview->map())->pages.size() : qsizetype(-1);
    };
    ExpandableInfoCard* swordfish = card("swordfish");
    ExpandableInfoCard* bigeye = card("bigeye");
    ASSERT_TRUE(swordfish && bigeye);
    tap(swordfish);
    SpeciesProductivityPreview* first = previewOf(swordfish);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->map(), nullptr) << "the opened preview shows its map";
    EXPECT_EQ(mapsMade, 1);

    tap(bigeye);
    SpeciesProductivityPreview* second = previewOf(bigeye);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->map(), nullptr) << "the card opened last takes the live map";
    // The second preview gets a map of its own from the builder, and the first gives up its map;
    // the widget is not handed over.
    EXPECT_EQ(mapsMade, 2);
    EXPECT_EQ(first->map(), nullptr);
    EXPECT_FALSE(first->showsPlaceholder()) << "the earlier preview is not left on its spinner";
    EXPECT_FALSE(first->still().isNull()) << "it keeps a picture of its map";
    EXPECT_EQ(pagesOf(second), 1);

    // Changes of the map view model reach both; no map is made again and only a new date loads
    // the page again.
    for (int i = 0; i < 5; ++i) {
        emit chart->map().changed();
        drainPostedEvents();
    }
    chart->map().setDate(chart->map().selectedDate().addDays(-1));
    drainPostedEvents();
    EXPECT_EQ(mapsMade, 2);
    EXPECT_EQ(second->map() != nullptr, true);
    EXPECT_EQ(first->map(), nullptr);
    // One load at opening and one for the new date; the five bare signals added none.
    EXPECT_EQ(pagesOf(second), 2);

    // Closing the newest card moves nothing; reopening the first takes the map back.
    tap(bigeye);
    drainPostedEvents();
    EXPECT_EQ(first->map(), nullptr);
    EXPECT_EQ(mapsMade, 2);
    // The swordfish card is still open, so the first tap closes it and the second opens it again,
    // which makes the third map.
    tap(swordfish);
    tap(swordfish);
    ASSERT_NE(first->map(), nullptr);
    EXPECT_EQ(mapsMade, 3);
    EXPECT_FALSE(first->showsPlaceholder());
}

TEST(SpeciesProductivityPreview, TheProductivityUrlNamesTheDaysSourcesAndTheSpecies)
{
    // A fixed noon in UTC, so the day in the address is 20250305 wherever the test runs.
    const QDateTime day(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC);
    const QString url = SpeciesProductivityPreview::productivityUrl(config(), "http://127.0.0.1:4321/tiles", "bigeye",
                                                                    day);
    ASSERT_TRUE(url.startsWith("http://127.0.0.1:4321/productivity/{z}/{x}/{y}.png?sst=")) << url.toStdString();
    EXPECT_TRUE(url.endsWith("&fish=bigeye"));
    // Takes what follows "sst=" up to the next "&" and decodes it. The inner address writes its
    // tile numbers as __Z__, not {z}, so filling in the outer address leaves it alone.
    const QString sst = UriEncoding::decodeComponent(url.section("sst=", 1).section('&', 0, 0));
    EXPECT_EQ(sst, "https://sst.example.invalid/20250305/data_smoothed/__Z__/__X__/__Y__.png");
    EXPECT_FALSE(url.contains("mode="));
    const QString agg = UriEncoding::decodeComponent(url.section("agg=", 1).section('&', 0, 0));
    EXPECT_EQ(agg, "https://agg.example.invalid/20250305/data/__Z__/__X__/__Y__.png");
}

TEST(SpeciesPreviewPage, TheKeyWritesWholeNumbersWithADecimal)
{
    const SpeciesPreviewPage page{
        .latitude = 45, .longitude = -70.25, .zoom = 1, .bathymetryUrl = "b", .productivityUrl = "p"};
    // 45 becomes "45.0" and zoom 1 becomes "1.0", while -70.25 stays as it is.
    EXPECT_EQ(page.key(), "45.0|-70.25|1.0|b|p");
    // The style address contains a closing script tag on purpose. The page has two such tags of
    // its own, so a value written in unchanged would raise the count to 3.
    const QString html = page.html(DeploymentConfig({{DeploymentKey::kMapLibraryBaseUrl, "http://127.0.0.1:9/lib"},
                                                     {DeploymentKey::kMapStyleUrl, "http://127.0.0.1:9/</script>"}}));
    EXPECT_TRUE(html.contains("http://127.0.0.1:9/lib/mapbox-gl-js/v3.26.0/mapbox-gl.js"));
    // A value cannot end the script element that holds it.
    EXPECT_EQ(html.count("</script>"), 2);
    EXPECT_TRUE(html.contains("interactive: false"));
}

} // namespace
