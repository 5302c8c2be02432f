// The vessel sheet and the heads-up display on the offscreen platform: the sheet follows the AIS
// selection (a swept vessel leaves, returns when heard), refreshes in place, and a close clears
// the selection and asks for a review; the display's button, readouts in the user's units, its
// slide and its swipes.
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/instruments/views/vessel_details_sheet.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/navigation/view_models/heads_up_display_view_model.h"
#include "core/ui/navigation/views/heads_up_display.h"
#include "core/ui/navigation/views/toggle_heads_up_display_button.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/sheets/dismissible_bottom_sheet.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/manual_animation_driver.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// The clock is fixed here and each vessel was heard 5 s earlier, which makes the age row
// predictable.
const QDateTime kNow(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);

// Only the id and the name vary. A vessel without a name is one heard by position reports alone,
// and its title falls back to the MMSI.
VesselData vessel(int mmsi, std::optional<QString> name)
{
    VesselData v;
    v.mmsi = mmsi;
    v.name = std::move(name);
    v.latitude = 25.7;
    v.longitude = -79.9;
    v.speedOverGround = 10.0;
    v.lastUpdated = kNow.addSecs(-5);
    return v;
}

// The sheet's view sits in a stack widget inside a real window; Qt's parent links own both, so the
// raw pointers here are never deleted. Animations move only when a test runs them, and the
// callback given to the view counts the review requests.
struct VesselSheetFixture {
    TestWindow window{QSize(900, 800)};
    QWidget* stack = nullptr;
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    FakeClock clock;
    FakeAis ais;
    ManualAnimationDriver animations;
    int reviews = 0;
    VesselDetailsSheet* view = nullptr;

    VesselSheetFixture()
    {
        clock.set(kNow);
        stack = new QWidget(window.get());
        stack->setGeometry(window->rect());
        view = new VesselDetailsSheet(
            ais, settings, clock, [this] { ++reviews; }, stack);
        window.show();
    }
};

} // namespace

TEST(VesselDetailsSheetView, FollowsTheSelectionThroughASweepAndAReturn)
{
    VesselSheetFixture f;
    f.ais.table = {vessel(211000001, QStringLiteral("PELAGIA")), vessel(211000002, std::nullopt)};
    f.ais.changed();
    EXPECT_EQ(f.view->sheet(), nullptr) << "nothing selected";

    struct Step {
        const char* name;
        std::function<void()> act;
        QString title; // empty: no sheet
    };
    // Each step changes the fake's state silently, and the loop then announces it. The sweep
    // removes the vessel but leaves the selection, which is why the same vessel brings its sheet
    // back when it is heard again, now with its later name.
    const Step steps[] = {
        {"a named vessel", [&] { f.ais.selected = 211000001; }, "PELAGIA"},
        {"a position-only vessel", [&] { f.ais.selected = 211000002; }, "MMSI 211000002"},
        {"swept from the table", [&] { f.ais.table.removeLast(); }, ""},
        {"heard again", [&] { f.ais.table.append(vessel(211000002, QStringLiteral("LATE NAME"))); }, "LATE NAME"},
        {"cleared", [&] { f.ais.selected.reset(); }, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        emit f.ais.changed();
        // The extra 50 ms carry the slide safely past its end, so that the check sees a settled
        // sheet.
        f.animations.runFor(DismissibleBottomSheet::kOpenMs + 50);
        EXPECT_EQ(f.view->titleText(), step.title);
        EXPECT_EQ(f.view->sheet() != nullptr, !step.title.isEmpty());
        EXPECT_EQ(f.view->isVisible(), !step.title.isEmpty()) << "no sheet: the view takes no input";
    }
}

// A refresh must reuse the open sheet, as a new one would slide in again at each report. Only a
// close that starts from the sheet itself clears the AIS selection and asks for a review.
TEST(VesselDetailsSheetView, RefreshesInPlaceAndAUsersCloseClearsTheSelection)
{
    VesselSheetFixture f;
    f.ais.table = {vessel(211000001, std::nullopt)};
    f.ais.selected = 211000001;
    emit f.ais.changed();
    f.animations.runFor(DismissibleBottomSheet::kOpenMs + 50);
    DismissibleBottomSheet* sheet = f.view->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(f.view->shownRows().contains("Speed: 10.0 kn"));
    EXPECT_TRUE(f.view->shownRows().contains("# Identification"));
    EXPECT_TRUE(f.view->shownRows().contains("MMSI: 211000001"));
    EXPECT_EQ(f.view->shownRows().last(), "Updated: 5 sec ago");
    // Only the sheet takes the pointer: the map beside it stays usable.
    EXPECT_FALSE(f.view->mask().contains(QPoint(10, 10)));
    EXPECT_TRUE(f.view->mask().contains(sheet->geometry().center()));

    // A new report and a unit change: the same sheet, new rows.
    f.ais.table.first().speedOverGround = 12.0;
    // The new speed and the new unit show together: 12 kn times 1.852 is 22.2 km/h.
    f.settings.setSpeedUnit(SpeedUnit::kmh);
    emit f.ais.changed();
    // The same pointer proves that the rows were replaced inside the existing sheet.
    EXPECT_EQ(f.view->sheet(), sheet);
    EXPECT_TRUE(f.view->shownRows().contains("Speed: 22.2 km/h")) << f.view->shownRows().join(u'|').toStdString();

    // Takes the path of a user's close: the sheet slides out, and the selection is cleared once it
    // has gone.
    sheet->setDismissRequested(true);
    f.animations.runFor(DismissibleBottomSheet::kCloseMs + 50);
    // Lets work queued at the end of the closing slide run before the results are read.
    drainPostedEvents();
    EXPECT_EQ(f.ais.events, QList<QString>{"clear"});
    EXPECT_EQ(f.reviews, 1) << "a close of an open sheet counts as the user's";
    EXPECT_EQ(f.view->sheet(), nullptr);
}

namespace {

// The display and the button share one view model and know nothing of each other, so a click on
// the button reaches the display only through it. The clock is declared before the timers, which
// keep a pointer to it.
struct HudFixture {
    TestWindow window{QSize(900, 700)};
    QWidget* stack = nullptr;
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    AnnotationViewModel points{store};
    FakeOwnLocation location;
    FakeClock clock;
    FakeTimerSource timers{&clock};
    HeadsUpDisplayViewModel hud{points, location, timers};
    ManualAnimationDriver animations;
    HeadsUpDisplay* display = nullptr;
    ToggleHeadsUpDisplayButton* button = nullptr;

    HudFixture()
    {
        stack = new QWidget(window.get());
        stack->setGeometry(window->rect());
        display = new HeadsUpDisplay(hud, settings, stack);
        button = new ToggleHeadsUpDisplayButton(hud, stack);
        window.show();
    }

    // A vertical swipe on the display from `fromY` by `dy` over `ms`, in ten steps.
    void swipe(int fromY, int dy, int ms)
    {
        const QPoint start(display->width() / 2, fromY);
        QTest::mousePress(display, Qt::LeftButton, Qt::NoModifier, start);
        // The later events are stamped relative to the press, so the measured speed depends on the
        // given ms and not on how fast the test runs.
        const ulong t0 = QTest::lastMouseTimestamp;
        for (int i = 1; i <= 10; ++i) {
            const QPoint at = start + QPoint(0, dy * i / 10);
            QMouseEvent move(QEvent::MouseMove, at, display->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            move.setTimestamp(t0 + ulong(ms * i / 10));
            QApplication::sendEvent(display, &move);
        }
        // Released where the last move ended and 1 ms later, so the release adds hardly anything
        // to the measured speed.
        QMouseEvent release(QEvent::MouseButtonRelease, start + QPoint(0, dy),
                            display->mapToGlobal(start + QPoint(0, dy)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(t0 + ulong(ms) + 1);
        QApplication::sendEvent(display, &release);
    }
};

} // namespace

TEST(HeadsUpDisplayView, TheButtonSwitchesItAndTheReadoutsFollowTheUnits)
{
    HudFixture f;
    EXPECT_FALSE(f.button->isActive());
    // 1 is wholly out of sight and 0 fully slid in.
    EXPECT_DOUBLE_EQ(f.display->hiddenFraction(), 1);
    clickAt(f.stack, f.button->faceGeometry().center());
    EXPECT_TRUE(f.hud.isEnabled());
    EXPECT_TRUE(f.button->isActive());
    f.animations.runFor(HeadsUpDisplay::kSlideMs + 50);
    EXPECT_DOUBLE_EQ(f.display->hiddenFraction(), 0) << "slid in";
    EXPECT_EQ(f.display->speedText(), "0.0 kn") << "no position yet";
    EXPECT_EQ(f.display->distanceText(), "");

    // 4.115 m/s is 8.0 kn, and times 3.6 it is 14.8 km/h. The unit change alone must update the
    // text, without a new fix.
    f.location.send(OwnPositionFix{.position = {25.7, -79.9}, .speed = 4.115});
    EXPECT_EQ(f.display->speedText(), "8.0 kn");
    f.settings.setSpeedUnit(SpeedUnit::kmh);
    EXPECT_EQ(f.display->speedText(), "14.8 km/h");
    EXPECT_EQ(f.display->accessibleName(), "14.8 km/h");

    // A point 1852 m due east: the distance over the earth's radius gives radians, turned into
    // degrees and divided by the cosine of the latitude, because degrees of longitude shrink away
    // from the equator. It reads 1.0 nm, or 1.9 km after rounding 1.852.
    const MapAnnotation point = f.points.getOrCreateAnnotationAtPoint(
        {25.7, -79.9 + 1852.0 / 6378137.0 * 180 / M_PI / std::cos(25.7 * M_PI / 180)});
    f.points.selectAndShowSheet(point);
    EXPECT_EQ(f.display->distanceText(), "1.0 nm");
    f.settings.setDistanceUnit(DistanceUnit::kilometers);
    EXPECT_EQ(f.display->distanceText(), "1.9 km");

    clickAt(f.stack, f.button->faceGeometry().center());
    EXPECT_FALSE(f.hud.isEnabled());
    EXPECT_FALSE(f.button->isActive());
    f.animations.runFor(HeadsUpDisplay::kSlideMs + 50);
    EXPECT_DOUBLE_EQ(f.display->hiddenFraction(), 1) << "slid away";
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints as usual.
        return false;
    }
};

// Fixes arrive often, so a repaint is tied to the shown text and not to the fix.
TEST(HeadsUpDisplayView, RepaintsOnlyWhenTheReadoutChanges)
{
    HudFixture f;
    PaintCounter counter;
    f.display->installEventFilter(&counter);
    f.location.send(OwnPositionFix{.position = {25.7, -79.9}, .speed = 4.115});
    // Paint events are delivered by the event loop; without this time a count of 0 would prove
    // nothing.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.paints, 0) << "fixes while the display is off";

    f.hud.toggleEnabled();
    f.animations.runFor(HeadsUpDisplay::kSlideMs + 50);
    f.location.send(OwnPositionFix{.position = {25.7, -79.9}, .speed = 4.115});
    processEventsFor(std::chrono::milliseconds(20));
    ASSERT_EQ(f.display->speedText(), "8.0 kn");
    // Drops the paints of the slide and of the first readout.
    counter.paints = 0;
    // A fix per sentence, each second: the same readout paints nothing.
    for (int i = 0; i < 4; ++i)
        f.location.send(OwnPositionFix{.position = {25.7, -79.9 + i * 1e-5}, .speed = 4.12});
    // 4.12 m/s is 8.01 kn and still reads 8.0, and the small moves change nothing shown as no
    // point is selected. The 4.2 m/s that follow are 8.16 kn and read 8.2.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.paints, 0);
    f.location.send(OwnPositionFix{.position = {25.7, -79.9}, .speed = 4.2});
    ASSERT_TRUE(waitUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(f.display->speedText(), "8.2 kn");
}

// The widget has two widths: a narrow swipe zone while hidden and the wider panel while any of it
// shows. It may shrink only when the slide has ended, or the panel would be cut off on its way
// out.
TEST(HeadsUpDisplayView, ThePanelKeepsItsWholeWidthWhileItSlidesOut)
{
    HudFixture f;
    const int zone = f.display->width();
    f.hud.toggleEnabled();
    f.animations.runFor(HeadsUpDisplay::kSlideMs + 50);
    const QRect shown = f.display->geometry();
    ASSERT_GT(shown.width(), zone) << "the panel is wider than the swipe zone";
    f.hud.toggleEnabled();
    // Stops the slide in the middle; the two checks that follow make sure it is neither unstarted
    // nor finished.
    f.animations.runFor(HeadsUpDisplay::kSlideMs / 2);
    ASSERT_GT(f.display->hiddenFraction(), 0);
    ASSERT_LT(f.display->hiddenFraction(), 1);
    EXPECT_EQ(f.display->geometry(), shown) << "half way out, nothing of the panel is cut off";
    f.animations.runFor(HeadsUpDisplay::kSlideMs);
    EXPECT_DOUBLE_EQ(f.display->hiddenFraction(), 1);
    EXPECT_EQ(f.display->width(), zone) << "out of sight: the swipe zone alone";
}

// The swipe must be faster than 200 px/s and go the right way: down, positive, when the display is
// off and up, negative, when it is on. Exactly 200 does nothing.
TEST(HeadsUpDisplayView, OnlyAQuickSwipeSwitchesIt)
{
    const std::tuple<bool, double, bool> cases[] = {
        {false, 201, true}, {false, 200, false}, {false, -500, false},
        {true, -201, true}, {true, -200, false}, {true, 500, false},
    };
    for (const auto& [enabled, velocity, toggles] : cases)
        EXPECT_EQ(HeadsUpDisplay::swipeToggles(enabled, velocity), toggles) << enabled << " " << velocity;

    HudFixture f;
    f.swipe(5, 40, 400); // 100 px/s down on the hidden zone: too slow
    EXPECT_FALSE(f.hud.isEnabled());
    f.swipe(5, 60, 100); // 600 px/s down
    EXPECT_TRUE(f.hud.isEnabled());
    // The panel has to be in place before the upward swipe, which starts at 60 and ends at 10.
    f.animations.runFor(HeadsUpDisplay::kSlideMs + 50);
    f.swipe(60, -50, 100); // 500 px/s up on the panel
    EXPECT_FALSE(f.hud.isEnabled());
}
