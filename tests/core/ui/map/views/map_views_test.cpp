// The controls over the map, offscreen: the loading bar's progress and bursts, the map buttons'
// halo, the zoom to the own position, the crosshair readout's fading and coordinate entry, the
// first-launch disclaimer.
#include "core/ui/map/view_models/layer_loading_progress.h"
#include "core/ui/map/views/attribution_overlay.h"
#include "core/ui/map/views/disclaimer_overlay.h"
#include "core/ui/map/views/layer_loading_indicator.h"
#include "core/ui/map/views/reticle_overlay.h"
#include "core/ui/map/views/toggle_3d_button.h"
#include "core/ui/navigation/view_models/zoom_to_user_action.h"
#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/controls/primary_button.h"
#include "core/ui/widgets/controls/secondary_action_button.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/style/app_scale.h"

#include "tests/core/ui/map/view_models/map_view_model_fixture.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/manual_animation_driver.h"
#include "tests/support/task_results.h"
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QTest>

#include <limits>

using namespace MapModelTesting;
using Json = nlohmann::ordered_json;

namespace {

// Feeds a series of in-flight request counts to a fresh LayerLoadingProgress and checks the three
// outputs of each update. The expected progress follows 0.15 + 0.85 × (1 − count / peak): with a
// peak of 4, a count of 3 gives 0.15 + 0.85 × 0.25 = 0.3625 and a count of 1 gives 0.7875.
TEST(LayerLoadingProgress, ProgressFollowsTheDrainingBurst)
{
    struct Case {
        const char* name;
        // The expectation vectors run parallel to counts and are read with the same index and no
        // bounds check, so a new case must give all four the same length.
        std::vector<int> counts;
        std::vector<double> progress;
        std::vector<int> bursts;
        std::vector<bool> visible;
    };
    // A count of 0 ends a burst and the next positive count starts the following one, so 3, 0, 2
    // ends with burst 2. A rise within a burst, such as 2 to 5, only raises the peak: the burst
    // number stays 1 while progress falls back to 0.15.
    const Case cases[] = {
        {"one burst drains", {4, 3, 1, 0}, {0.15, 0.3625, 0.7875, 1}, {1, 1, 1, 1}, {true, true, true, false}},
        {"a new peak restarts at 0.15", {2, 5, 0}, {0.15, 0.15, 1}, {1, 1, 1}, {true, true, false}},
        {"two bursts", {3, 0, 2}, {0.15, 1, 0.15}, {1, 1, 2}, {true, false, true}},
        {"nothing in flight", {0, 0}, {1, 1}, {0, 0}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One object per case, because the peak and the burst number carry over from one update to
        // the next.
        LayerLoadingProgress progress;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            const LayerLoadingProgress::Step step = progress.update(c.counts[i]);
            EXPECT_NEAR(step.progress, c.progress[i], 1e-12) << i;
            EXPECT_EQ(step.burst, c.bursts[i]) << i;
            EXPECT_EQ(step.visible, c.visible[i]) << i;
        }
    }
}

// Drives the widget through its observable count while the manual driver moves animation time on,
// so the values can be read at chosen moments of the run, the fade and the restart.
TEST(LayerLoadingIndicator, TheBarRunsToFullFadesOutAndRestartsForANewBurst)
{
    TestWindow window({400, 300});
    ManualAnimationDriver animations;
    ObservableValue<int> inFlight{0};
    auto* bar = new LayerLoadingIndicator(inFlight, window.get());
    window.show();
    // The bar spans the 400 px of the window at its top edge, 2 px high, and lets the mouse
    // through so that it takes no clicks from what lies under it.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 400, 2));
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));

    inFlight.set(4);
    // 400 ms is long enough for the bar to arrive at the target for a count at its peak, so the
    // exact value can be compared.
    animations.runFor(400);
    EXPECT_DOUBLE_EQ(bar->shownProgress(), 0.15);
    EXPECT_DOUBLE_EQ(bar->shownOpacity(), 1.0);
    inFlight.set(1);
    // With a peak of 4, a count of 1 has the target 0.7875. Stopping after 150 ms catches the bar
    // between the old target and the new one.
    animations.runFor(150);
    const double midway = bar->shownProgress();
    EXPECT_GT(midway, 0.15); // on from where it was, not from 0
    EXPECT_LT(midway, 0.7875);
    inFlight.set(0);
    // Both the run to full and the fade must be over within these 400 ms, since the end values are
    // compared exactly.
    animations.runFor(400);
    EXPECT_DOUBLE_EQ(bar->shownProgress(), 1.0);
    EXPECT_DOUBLE_EQ(bar->shownOpacity(), 0.0);

    inFlight.set(2); // a new burst: from 0 again
    // 10 ms is too short to climb to 0.15. A bar that had carried on from the finished burst would
    // still stand near 1, so a value under 0.15 shows that it started over.
    animations.runFor(10);
    EXPECT_EQ(bar->burstCount(), 2);
    EXPECT_LT(bar->shownProgress(), 0.15);
}

// Adds to the shared view model fixture a ready-made reply for the hooks that return a task.
class MapControlsTest : public MapViewModelFixture {
protected:
    // Yields the given value without waiting for anything, so a test can play the user's reply to
    // a dialog. The parameter is taken by value and therefore lives in the coroutine itself.
    static QCoro::Task<bool> answer(bool value) { co_return value; }
};

// Clicks at points around the button's face and tells a hit from a miss by whether the surface was
// asked for a new pitch. The second half sets camera pitches directly and checks the button's
// highlight.
TEST_F(MapControlsTest, AMapButtonAnswersTwoPixelsOutsideItsFaceButNotThree)
{
    TestWindow window({500, 400});
    MapViewModel& m = make();
    ready();
    auto* stack = new QWidget(window.get());
    stack->resize(500, 400);
    auto* button = new Toggle3DButton(m, stack);
    window.show();
    // The face is in the stack's coordinates, as the mapping at the click below requires. Its
    // right() and bottom() are the last pixels inside, so bottom() + 2 lies two pixels beyond the
    // face.
    const QRect face = button->faceGeometry();
    struct Case {
        const char* name;
        QPoint at;
        bool taps;
    };
    const Case cases[] = {
        {"inside", face.center(), true},
        {"2 px left of the face", QPoint(face.left() - 2, face.center().y()), true},
        {"2 px below", QPoint(face.center().x(), face.bottom() + 2), true},
        {"3 px left", QPoint(face.left() - 3, face.center().y()), false},
        {"3 px above", QPoint(face.center().x(), face.top() - 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded calls pile up over the cases, so a tap shows as a rise in the count and not
        // as a fixed number.
        const int before = surface.count("setPitch");
        clickAt(window.get(), stack->mapTo(window.get(), c.at));
        EXPECT_EQ(surface.count("setPitch") > before, c.taps);
        advance(1000); // the tilt settles
    }
    // Active while tilted; gone while currents are shown.
    m.onDesktopCameraChanged({.center = {0, 0}, .zoom = 4, .pitch = 0});
    // Together with the pitch of 1 further down, this brackets the threshold: 1.5 counts as
    // tilted, 1 does not.
    m.onDesktopCameraChanged({.center = {0, 0}, .zoom = 4, .pitch = 1.5});
    EXPECT_TRUE(button->isActive());
    // Back to level first, so that the pitch of 1 is reached from an untilted camera and not from
    // the active state.
    m.onDesktopCameraChanged({.center = {0, 0}, .zoom = 4, .pitch = 0});
    m.onDesktopCameraChanged({.center = {0, 0}, .zoom = 4, .pitch = 1});
    EXPECT_FALSE(button->isActive());
    EXPECT_TRUE(button->isVisible());
}

// Runs the action once per row against a fake location and a recording surface. A row sets what is
// known about the map, the position and the permission, then gives the effect, the flight and the
// number of dialogs and settings pages expected.
TEST_F(MapControlsTest, TheZoomToTheOwnPositionDecisionTable)
{
    MapViewModel& m = make();
    using ZoomEffect = ZoomToUserAction::Effect;
    struct Case {
        const char* name;
        bool bound;
        // When empty, the zoom comes from the camera instead, which is 1.5 here.
        std::optional<double> pageZoom;
        // The fix that is already known. The rows that have one fly to it with current left empty,
        // so no fresh position is needed.
        std::optional<OwnPositionFix> last;
        bool instrument;
        bool permission;
        // What the location gives when asked for the position now. The refused rows fill it in as
        // well, which shows that without permission it is not used.
        std::optional<OwnPositionFix> current;
        bool userOpensSettings;
        ZoomEffect outcome;
        std::optional<double> flightZoom; // none: no flight
        // The heading sent along with the own position. JSON null stands for no heading, as for a
        // fix whose heading is -1.
        Json heading;
        int dialogs;
        int settingsOpened;
    };
    const OwnPositionFix here{.position = {30, -70}, .heading = 45};
    const OwnPositionFix noHeading{.position = {30, -70}, .heading = -1};
    // In the rows that fly, the target zoom is the larger of the current zoom and 11: 8 and 1.5
    // become 11, while 12.5 and 13 are kept.
    const Case cases[] = {
        {"no map", false, 12.0, here, false, true, here, false, ZoomEffect::noMap, std::nullopt, nullptr, 0, 0},
        {"zoom 8 flies to 11", true, 8.0, here, false, true, std::nullopt, false, ZoomEffect::flew, 11.0, 45.0, 0, 0},
        {"zoom 12.5 kept", true, 12.5, here, false, true, std::nullopt, false, ZoomEffect::flew, 12.5, 45.0, 0, 0},
        {"no page zoom: the camera's (1.5)", true, std::nullopt, here, false, true, std::nullopt, false,
         ZoomEffect::flew, 11.0, 45.0, 0, 0},
        {"heading -1: none", true, 13.0, noHeading, false, true, std::nullopt, false, ZoomEffect::flew, 13.0, nullptr,
         0, 0},
        {"instrument without a fix yet", true, 8.0, std::nullopt, true, true, here, false,
         ZoomEffect::waitingForInstrument, std::nullopt, nullptr, 0, 0},
        {"refused, dialog cancelled", true, 8.0, std::nullopt, false, false, here, false, ZoomEffect::permissionDenied,
         std::nullopt, nullptr, 1, 0},
        {"refused, settings opened", true, 8.0, std::nullopt, false, false, here, true, ZoomEffect::permissionDenied,
         std::nullopt, nullptr, 1, 1},
        {"granted: the current position", true, 8.0, std::nullopt, false, true, here, false, ZoomEffect::flew, 11.0,
         45.0, 0, 0},
        // No position source: the dialog says why nothing happens.
        {"granted, no position", true, 8.0, std::nullopt, false, true, std::nullopt, false, ZoomEffect::noPosition,
         std::nullopt, nullptr, 1, 0},
        {"granted, no position, settings opened", true, 8.0, std::nullopt, false, true, std::nullopt, true,
         ZoomEffect::noPosition, std::nullopt, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view model is shared by the rows, so the binding has to be set in both directions
        // each time. Otherwise the unbound first row would leave the later ones without a map.
        if (c.bound)
            m.bindSurface(&surface);
        else
            m.unbindSurface(&surface);
        surface.setZoom(c.pageZoom);
        // Cleared after binding and setting the zoom, so the checks below see only calls made by
        // the action in this row.
        surface.clearCalls();
        FakeOwnLocation location;
        location.last = c.last;
        location.instrumentActive = c.instrument;
        location.permission = c.permission;
        location.current = c.current;
        int dialogs = 0;
        int opened = 0;
        ZoomToUserAction::Hooks hooks;
        // Counts the dialog and replies at once with the row's answer. The hooks capture locals of
        // this iteration by reference, which holds because the task must finish before the
        // iteration goes on to its checks.
        hooks.confirmOpenSettings = [&dialogs, &c]() {
            ++dialogs;
            return answer(c.userOpensSettings);
        };
        hooks.openLocationSettings = [&opened] { ++opened; };
        auto outcome = startTask(ZoomToUserAction::run(m, location, hooks));
        // Longer than the flight of 2500 ms, so a started flight is over before the result is
        // read.
        advance(3000);
        // An assertion rather than an expectation, because the next line dereferences the optional
        // result, which must not be empty.
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
        EXPECT_EQ(**outcome, c.outcome);
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_EQ(opened, c.settingsOpened);
        if (c.flightZoom) {
            // The fix is written latitude first, {30, -70}, while the call names its fields, so
            // swapped coordinates would show here.
            EXPECT_EQ(surface.last("flyTo"),
                      (Json{{"lon", -70.0}, {"lat", 30.0}, {"zoom", *c.flightZoom}, {"durationMs", 2500}}));
            EXPECT_EQ(surface.last("setUserLocation")["heading"], c.heading);
        } else {
            EXPECT_EQ(surface.count("flyTo"), 0);
        }
    }
}

// Checks the column in three stages: the opacity formula alone, the overlay as the camera zooms in
// and the first readout arrives, then coordinate entry, both by direct call and typed into the
// field.
TEST_F(MapControlsTest, TheReadoutColumnFadesInWithTheZoomAndRejectsBadCoordinates)
{
    // The opacity rises in a straight line from 0 at zoom 3 to 1 at zoom 4.5 and is held outside
    // that span: 3.75 gives 0.75 / 1.5 = 0.5. A zoom that is not a number gives 0, not a NaN
    // opacity.
    const std::pair<double, double> opacities[] = {{2, 0},   {3, 0},  {3.75, 0.5},
                                                   {4.5, 1}, {12, 1}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [zoom, opacity] : opacities)
        EXPECT_DOUBLE_EQ(ReticleOverlay::opacityForZoom(zoom), opacity) << zoom;

    TestWindow window({800, 600});
    MapViewModel& m = make();
    ready();
    auto* stack = new QWidget(window.get());
    stack->resize(800, 600);
    auto* overlay = new ReticleOverlay(reticle, settings, m, stack);
    window.show();
    // Before the first readout: dashes, nothing editable, no data tab.
    EXPECT_EQ(overlay->tabTexts(), (QStringList{"Lat=-", "Lon=-", "Depth=-"}));
    EXPECT_FALSE(overlay->latitudeField()->isEditable());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    struct Step {
        double zoom;
        bool shown;
        double opacity;
    };
    // At zoom 3 the column is hidden outright and not merely drawn with opacity 0.
    for (const Step& step : {Step{3, false, 0}, Step{3.75, true, 0.5}, Step{4.5, true, 1}}) {
        m.onDesktopCameraChanged({.center = {20, -40}, .zoom = step.zoom});
        EXPECT_EQ(overlay->column()->isVisible(), step.shown) << step.zoom;
        EXPECT_DOUBLE_EQ(overlay->columnOpacity(), step.opacity) << step.zoom;
    }
    // The readout does not have to be there as soon as the camera has changed, so the test waits
    // for a latitude before it compares texts.
    ASSERT_TRUE(waitUntil([&] { return reticle.state().lat.has_value(); }));
    // Only the first two tabs are compared; the depth is left out because this test sets no value
    // for it.
    EXPECT_EQ(overlay->tabTexts().mid(0, 2), (QStringList{"Lat=20.0000", "Lon=-40.0000"}));
    EXPECT_TRUE(overlay->latitudeField()->isEditable());

    struct Entry {
        QString text;
        bool isLatitude;
        bool accepted;
        // The whole point flown to. The coordinate that was not entered comes from the readout, so
        // latitude -45.5 goes with longitude -40, and longitude 12.25 with latitude 20.
        std::optional<GeoPoint> target;
    };
    // 95 and 181 lie just outside the ranges of ±90 and ±180, and "north" is no number. 45°30'00"S
    // is 45 + 30/60 degrees, negative for south, so it must give the same target as -45.5.
    const Entry entries[] = {
        {"95", true, false, std::nullopt},           {"45°30'00\"S", true, true, GeoPoint{-45.5, -40}},
        {"-45.5", true, true, GeoPoint{-45.5, -40}}, {"181", false, false, std::nullopt},
        {"12.25", false, true, GeoPoint{20, 12.25}}, {"north", true, false, std::nullopt},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text.toStdString());
        surface.clearCalls();
        // The state stays at 20, -40 throughout the loop, since flights asked of the fake surface
        // do not move the readout. The expected targets depend on that.
        EXPECT_EQ(ReticleOverlay::submitCoordinate(m, reticle.state(), e.text, e.isLatitude), e.accepted);
        if (e.target)
            EXPECT_EQ(surface.last("flyTo"),
                      (Json{{"lon", e.target->lon}, {"lat", e.target->lat}, {"zoom", nullptr}, {"durationMs", 1000}}));
        else
            EXPECT_EQ(surface.count("flyTo"), 0);
        // Lets the 1000 ms flight of an accepted entry run out before the next one begins.
        advance(1200);
    }
    // Typed into the field: rejected text gives way to the shown latitude again.
    EditableCoordinateText* field = overlay->latitudeField();
    field->setFocus();
    // With the old text selected, the typed digits replace it. Otherwise they would be added to
    // 20.0000.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("95"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("20.0000"));
}

// Looks at the drawn pixels instead of a colour property, so anything that pales the text on its
// way to the window, such as the column's opacity, counts too.
TEST_F(MapControlsTest, TheReadoutCoordinatesAreDrawnInBlackLikeTheOtherValues)
{
    TestWindow window({800, 600});
    MapViewModel& m = make();
    ready();
    auto* stack = new QWidget(window.get());
    stack->resize(800, 600);
    auto* overlay = new ReticleOverlay(reticle, settings, m, stack);
    window.show();
    // Zoom 6 is past 4.5, where the column is fully opaque. Half faded, even black text would come
    // out grey.
    m.onDesktopCameraChanged({.center = {20, -40}, .zoom = 6});
    ASSERT_TRUE(waitUntil([&] { return reticle.state().lat.has_value(); }));
    ASSERT_TRUE(overlay->latitudeField()->isEditable());

    // The darkest ink of each coordinate as drawn in the window: black text has near-black
    // cores; grey (#666666) text never gets darker than 0x66.
    for (QWidget* field :
         {static_cast<QWidget*>(overlay->latitudeField()), static_cast<QWidget*>(overlay->longitudeField())}) {
        // Grabs this part of the window rather than the field alone, so the picture includes what
        // the parents do to the field.
        const QImage shot = window->grab(QRect(field->mapTo(window.get(), QPoint(0, 0)), field->size())).toImage();
        int darkest = 255;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // A pixel is as dark as its brightest channel: (0, 0, 200) counts as 200 and
                // cannot pass for black. The minimum over the field then finds the core of a
                // stroke and passes over the paler edges.
                darkest = std::min(darkest, std::max({c.red(), c.green(), c.blue()}));
            }
        }
        // 0x30 is 48, well under the 102 of 0x66, so grey text fails while black text has some
        // room for smoothing.
        EXPECT_LT(darkest, 0x30) << field->objectName().toStdString();
    }
}

// Clicks the same spot before and after accepting. The second click must reach the map, which
// proves that the first was stopped by the notice and did not simply miss.
TEST_F(MapControlsTest, TheDisclaimerBlocksTheMapUntilAccepted)
{
    // With no stored launch flag the notice is due. The key goes before make() and before the
    // overlay is built.
    store.remove(DisclaimerViewModel::kAlreadyLaunchedKey);
    TestWindow window({800, 600});
    make();
    auto* stack = new QWidget(window.get());
    stack->resize(800, 600);
    int mapClicks = 0;
    // Stands in for the map and counts taps. It is made before the overlay, and Qt stacks later
    // siblings above earlier ones, so the overlay covers it.
    auto* map = new TapArea(stack);
    map->setOnTap([&mapClicks] { ++mapClicks; });
    map->resize(800, 600);
    auto* overlay = new DisclaimerOverlay(*disclaimer, stack);
    window.show();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), stack->rect());
    // Half black over the map, the card in the middle at most of(320) (+ its shadow margin) wide.
    const QColor page = window->palette().color(QPalette::Window);
    const QColor dimmed = pixelOf(window.get(), {5, 5});
    // Black at half strength leaves about half of each channel: a page value of 255 becomes 127.
    // The tolerance of 1 allows for rounding.
    EXPECT_NEAR(dimmed.red(), page.red() * 127 / 255, 1);
    EXPECT_NEAR(dimmed.blue(), page.blue() * 127 / 255, 1);
    EXPECT_LE(overlay->card()->width(), qRound(AppScale::of(stack, 320)) + 16);
    EXPECT_NEAR(overlay->card()->geometry().center().x(), 400, 1);
    clickAt(window.get(), {20, 20});
    EXPECT_EQ(mapClicks, 0);
    // A click beside the card must not count as acceptance, so the flag is still absent, not
    // false.
    EXPECT_FALSE(store.getBool(DisclaimerViewModel::kAlreadyLaunchedKey).has_value());

    PrimaryButton* accept = overlay->acceptButton();
    // Aims at the middle of the painted face, given in the button's own coordinates and mapped to
    // the window.
    clickAt(window.get(), accept->mapTo(window.get(), accept->faceRect().center().toPoint()));
    EXPECT_EQ(store.getBool(DisclaimerViewModel::kAlreadyLaunchedKey), std::optional<bool>(true));
    EXPECT_FALSE(overlay->isVisible());
    clickAt(window.get(), {20, 20});
    EXPECT_EQ(mapClicks, 1);
}

// Sends keys to the card, to the controls behind it and to an application-wide arrow filter, first
// with the notice up and then after accepting, when the same keys must get through.
TEST_F(MapControlsTest, TheDisclaimerHoldsTheKeyboardUntilAccepted)
{
    store.remove(DisclaimerViewModel::kAlreadyLaunchedKey);
    TestWindow window({800, 600});
    make();
    auto* stack = new QWidget(window.get());
    stack->resize(800, 600);
    // Controls behind it, as the map screen has (the display toggle, the own-position button).
    QStringList behindTaps;
    auto* display = new PrimaryButton(
        QStringLiteral("Display"), [&] { behindTaps << QStringLiteral("display"); }, {}, stack);
    display->setGeometry(10, 10, 160, 60);
    auto* boat = new SecondaryActionButton(
        AppIcons::kShare, [&] { behindTaps << QStringLiteral("boat"); }, std::nullopt, stack);
    boat->setGeometry(10, 100, 60, 60);
    // The map takes the arrow keys from anywhere in the window (they pan it), through a filter
    // of the whole application installed before the notice.
    struct ArrowCounter final : QObject {
        int lefts = 0;
        // Only counts: returning false lets the event carry on, so the filter does not change what
        // it observes.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // Once per key: an ignored key press travels on to the parents.
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Left
                && watched == QApplication::focusWidget())
                ++lefts;
            return false;
        }
    } arrows;
    // Qt asks the filter installed last first. One that the overlay adds later therefore sees a
    // key before this counter and can keep it from getting here.
    qApp->installEventFilter(&arrows);
    auto* overlay = new DisclaimerOverlay(*disclaimer, stack);
    window.show();
    QApplication::setActiveWindow(window.get());
    // Without an active window QApplication::focusWidget() is null, and the focus checks below
    // would have nothing to look at.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    PrimaryButton* accept = overlay->acceptButton();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == accept; }));

    // Tab and Backtab stay on the card; Space and Enter do not reach what is behind.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab, Qt::Key_Tab}) {
        // Sent to whichever widget has the focus now, so if it had slipped off the card, the next
        // key would go there too.
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(QApplication::focusWidget(), accept) << QKeySequence(key).toString().toStdString();
    }
    // Focus put behind it (by a click that went through, or by the program) comes back, and a
    // key aimed there goes nowhere.
    for (QWidget* behind : {static_cast<QWidget*>(display), static_cast<QWidget*>(boat)}) {
        behind->setFocus(Qt::OtherFocusReason);
        // Delivered straight to the control behind, so the key must be stopped even when it is not
        // aimed at the card.
        QTest::keyClick(behind, Qt::Key_Space);
        QTest::keyClick(behind, Qt::Key_Return);
        // The focus may come back a little later, so this waits. It is asserted because the next
        // round begins from the accept button.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == accept; }));
    }
    QTest::keyClick(accept, Qt::Key_Left);
    EXPECT_EQ(arrows.lefts, 0);
    EXPECT_EQ(behindTaps, QStringList());
    EXPECT_FALSE(store.getBool(DisclaimerViewModel::kAlreadyLaunchedKey).has_value());

    // The focused button shows its ring.
    ASSERT_NE(accept->focusRing(), nullptr);
    EXPECT_TRUE(accept->focusRing()->isVisible());
    // Three pictures are compared: focused, without focus and focused again. The first and last
    // must be equal and the middle one different, so the change comes from the focus alone.
    const QImage focused = accept->grab().toImage();
    accept->clearFocus();
    EXPECT_NE(accept->grab().toImage(), focused);
    accept->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(accept->grab().toImage(), focused);

    // Space accepts; from then on the keyboard reaches the controls behind again.
    QTest::keyClick(accept, Qt::Key_Space);
    EXPECT_EQ(store.getBool(DisclaimerViewModel::kAlreadyLaunchedKey), std::optional<bool>(true));
    EXPECT_FALSE(overlay->isVisible());
    // Once the notice is gone the focus stays where it is put, and exactly one tap is recorded,
    // none left over from the keys sent earlier.
    boat->setFocus(Qt::TabFocusReason);
    QTest::keyClick(boat, Qt::Key_Space);
    EXPECT_EQ(behindTaps, QStringList{QStringLiteral("boat")});
    QTest::keyClick(boat, Qt::Key_Left);
    // Shows that the counter does work, so the 0 found earlier means the notice held the key back.
    EXPECT_EQ(arrows.lefts, 1);
}

// Compares pictures of each control without and with the focus, so a control that draws nothing
// different when focused fails.
TEST(FocusRing, EveryTapControlShowsARingWhileFocusedByKeyboard)
{
    TestWindow window({400, 300});
    // The window is the parent of the controls and deletes them; the vector only refers to them.
    std::vector<TapArea*> controls = {
        new PrimaryButton(
            QStringLiteral("Accept"), [] {}, {}, window.get()),
        new SecondaryActionButton(
            AppIcons::kShare, [] {}, std::nullopt, window.get()),
    };
    int y = 0;
    for (TapArea* control : controls) {
        control->setGeometry(10, y + 10, 160, 60);
        y += 80;
    }
    window.show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (TapArea* control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        // The window gives its first control the focus when it is activated.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        // Taken after the focus was cleared. With the ring already in the picture, the comparison
        // below would find no difference.
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_NE(control->grab().toImage(), plain);
        control->clearFocus();
        // Equal again, so the ring leaves no trace once the focus has gone.
        EXPECT_EQ(control->grab().toImage(), plain);
    }
}

// Gives the line one empty address, one web address and one with a script scheme, and clicks the
// four links. The opener is a lambda that records the address, so no browser starts.
TEST(AttributionOverlay, LinksOpenTheirPagesAndNothingWithoutASite)
{
    TestWindow window({800, 600});
    auto* stack = new QWidget(window.get());
    stack->resize(800, 600);
    QList<QUrl> opened;
    auto* line = new AttributionOverlay({.makerSite = "",
                                         .mapVendorSite = "https://maps.example/",
                                         .openStreetMapSite = "javascript:alert(1)"},
                                        stack, [&opened](const QUrl& url) { opened << url; });
    window.show();
    EXPECT_EQ(line->geometry().bottom(), 599);
    // right() is the last pixel inside, so a margin of 8 px in a stack 800 wide puts it at 791.
    EXPECT_EQ(line->geometry().right(), 800 - 8 - 1);
    const QStringList texts{"©Vorquellan", "©Mapbox", "©OpenStreetMap", "Improve this map"};
    // In step with texts. An empty QUrl means that the click must open nothing, which holds for
    // the empty site and for the script address alike. The two map vendor links are both built
    // from the one vendor site.
    const QList<QUrl> expected{QUrl(), QUrl("https://maps.example/about/maps/"), QUrl(),
                               QUrl("https://maps.example/map-feedback/#/-74.5/40/10")};
    for (int i = 0; i < 4; ++i) {
        QLabel* link = line->links()[i];
        EXPECT_EQ(link->text(), texts[i]);
        // Cleared before each click, so one link's page cannot be taken for another's.
        opened.clear();
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
        EXPECT_EQ(opened, expected[i].isValid() ? QList<QUrl>{expected[i]} : QList<QUrl>{}) << i;
    }
}

} // namespace
