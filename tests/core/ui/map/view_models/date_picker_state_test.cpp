// The date picker without pixels: the strip's geometry (the selection shift and which slot a tap
// reaches), the slots of each configuration, and what taps and scrolls do to the map's date.
#include "core/ui/map/view_models/date_picker_state.h"

#include "tests/core/ui/map/view_models/map_view_model_fixture.h"

using namespace MapModelTesting;

namespace {

// The sizes at the default scale (a unit is 0.85 logical pixels) in a wide window.
DatePickerGeometry wide()
{
    return DatePickerGeometry::forWindow(0.85, 1280);
}

TEST(DatePickerGeometry, SizesFollowTheUnitAndTheWindow)
{
    const DatePickerGeometry g = wide();
    EXPECT_DOUBLE_EQ(g.slotWidth, 42.5);
    EXPECT_DOUBLE_EQ(g.itemExtent, 44.2);
    EXPECT_DOUBLE_EQ(g.rightReserve, 42 * 0.85 + 10);
    EXPECT_DOUBLE_EQ(g.stripWidth, 560);
    EXPECT_DOUBLE_EQ(DatePickerGeometry::forWindow(0.85, 400).stripWidth, 400);
}

TEST(DatePickerGeometry, TheSelectionShiftRunsFromTheLeftEdgeToTheRightReserve)
{
    const DatePickerGeometry g = wide();
    const double oldest = -560 / 2.0 + 10 + g.slotWidth / 2;            // the oldest slot 10 from the left
    const double newest = 560 / 2.0 - g.rightReserve - g.slotWidth / 2; // the newest against the reserve
    struct Case {
        const char* name;
        int count;
        std::optional<double> offset;
        int selectedIndex;
        double expected;
    };
    const Case cases[] = {
        {"one slot: centred", 1, 0.0, 0, 0},
        {"no slots", 0, std::nullopt, -1, 0},
        {"oldest selected", 15, 0.0, 0, oldest},
        {"newest selected", 15, 14 * g.itemExtent, 14, newest},
        {"halfway", 15, 7 * g.itemExtent, 7, (oldest + newest) / 2},
        {"before a position: the selected index", 15, std::nullopt, 14, newest},
        {"between two slots", 3, 0.5 * g.itemExtent, 0, oldest + (newest - oldest) * 0.25},
        {"beyond the end is clamped", 3, 5 * g.itemExtent, 0, newest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(g.selectionShift(c.count, c.offset, c.selectedIndex), c.expected, 1e-9);
    }
    // Drawn: the oldest slot's left edge at 10, the newest's right edge at W − r.
    EXPECT_NEAR(g.slotCentre(0, 0, oldest) - g.slotWidth / 2, 10, 1e-9);
    EXPECT_NEAR(g.slotCentre(14, 14 * g.itemExtent, newest) + g.slotWidth / 2, 560 - g.rightReserve, 1e-9);
    // In a narrow strip neither end shifts past the centre.
    const DatePickerGeometry narrow = DatePickerGeometry::forWindow(0.85, 80);
    EXPECT_DOUBLE_EQ(narrow.selectionShift(5, 4 * narrow.itemExtent, 4), 0);
}

TEST(DatePickerGeometry, ATapReachesTheSlotUnderIt)
{
    const DatePickerGeometry g = wide();
    const double shift = g.selectionShift(15, 14 * g.itemExtent, 14);
    const double centre = 560 / 2.0 + shift;
    struct Case {
        const char* name;
        double x;
        int current;
        int expected;
    };
    const Case cases[] = {
        {"on the current slot", centre, 14, 14},
        {"one slot to the left", centre - g.itemExtent, 14, 13},
        {"two to the left", centre - 2 * g.itemExtent, 14, 12},
        {"just short of halfway to the next", centre - 0.49 * g.itemExtent, 14, 14},
        {"past halfway", centre - 0.51 * g.itemExtent, 14, 13},
        {"right of the newest is clamped", centre + 2 * g.itemExtent, 14, 14},
        {"far left is clamped to the oldest", -1000, 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(g.tapTarget(c.x, c.current, 15, shift), c.expected);
    }
    EXPECT_EQ(g.itemAt(3.4 * g.itemExtent, 15), 3);
    EXPECT_EQ(g.itemAt(3.5 * g.itemExtent, 15), 4);
    EXPECT_EQ(g.itemAt(-g.itemExtent, 15), 0);
    EXPECT_EQ(g.itemAt(99 * g.itemExtent, 15), 14);
}

class DatePickerStateTest : public MapViewModelFixture {};

TEST_F(DatePickerStateTest, DailyAndHourlySlotsOfTheSelectedLayer)
{
    MapViewModel& m = make();
    ready(); // SST with the composite
    DatePickerState state(m);
    ASSERT_TRUE(state.sync());
    EXPECT_FALSE(state.sync()); // the same configuration: nothing new
    ASSERT_EQ(state.dateSlots().size(), 15);
    EXPECT_TRUE(state.isDaily());
    EXPECT_EQ(state.dateSlots().first(), localDate(2026, 6, 30));
    EXPECT_EQ(state.dateSlots().last(), localDate(2026, 7, 14));
    EXPECT_EQ(state.selectedIndex(), 14);

    // Newest data two days old: fewer slots, ending there.
    probes.answerLast(localDate(2026, 7, 12));
    drainPostedEvents();
    ASSERT_TRUE(state.sync());
    EXPECT_EQ(state.dateSlots().size(), 13);
    EXPECT_EQ(state.dateSlots().last(), localDate(2026, 7, 12));

    m.setLayer(QString("SST"), QString("GOES-EAST"));
    ASSERT_TRUE(state.sync());
    EXPECT_FALSE(state.isDaily());
    // Two days back to the current hour (15:00 of the 14th), hour by hour.
    EXPECT_EQ(state.dateSlots().first(), localDate(2026, 7, 12));
    EXPECT_EQ(state.dateSlots().last(), localDate(2026, 7, 14, 15));
    EXPECT_EQ(state.dateSlots().size(), 2 * 24 + 16);
    // Opened on the hour nearest to seven hours ago.
    EXPECT_EQ(state.dateSlots()[state.selectedIndex()], localDate(2026, 7, 14, 9));
}

TEST_F(DatePickerStateTest, ATapSelectsAtOnceAndASecondTapOnTheSelectionCloses)
{
    MapViewModel& m = make();
    ready();
    DatePickerState state(m);
    state.sync();
    m.toggleDatePickerDrawer();
    ASSERT_TRUE(state.isOpen());

    EXPECT_EQ(state.slotTapped(12, 14), DatePickerState::TapEffect::scrollTo);
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 12)); // before the scroll has run
    EXPECT_EQ(state.selectedIndex(), 12);
    EXPECT_TRUE(state.isAnimating());
    // The tap's own scroll passes slot 13: not reported.
    state.selectedItemChanged(13);
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 12));
    state.setAnimating(false);

    EXPECT_EQ(state.slotTapped(12, 12), DatePickerState::TapEffect::closed);
    EXPECT_FALSE(state.isOpen());
}

TEST_F(DatePickerStateTest, ScrollingMovesTheDateAsEachSlotPasses)
{
    MapViewModel& m = make();
    ready();
    DatePickerState state(m);
    state.sync();
    state.selectedItemChanged(13);
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 13));
    m.setDate(localDate(2026, 7, 9)); // moved elsewhere: a report of the same slot changes nothing
    state.selectedItemChanged(13);
    state.selectedItemChanged(15); // outside the slots: nothing
    state.selectedItemChanged(-1);
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 9));
    state.selectedItemChanged(12);
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 12));
}

TEST_F(DatePickerStateTest, TheTriggerIsActiveWithALayerAndSlidesInAnewOnlyWhenTheModelMovedTheDate)
{
    MapViewModel& m = make();
    DatePickerState state(m);
    EXPECT_FALSE(state.isActive()); // nothing on the map yet
    ready();
    EXPECT_TRUE(state.isActive());
    probes.answerLast(localDate(2026, 7, 14));
    drainPostedEvents();
    state.updateTrigger();
    const int version = state.triggerVersion();

    // A date chosen in the picker: only the text changes.
    m.setDate(localDate(2026, 7, 10));
    EXPECT_FALSE(state.updateTrigger());
    EXPECT_EQ(state.triggerDate(), localDate(2026, 7, 10));

    // A layer change whose newest data lies before that date moves it: a new trigger.
    m.setLayer(QString("Chl"), QString("ACRI-ST Composite"));
    probes.answerLast(localDate(2026, 7, 8));
    drainPostedEvents();
    EXPECT_TRUE(state.updateTrigger());
    EXPECT_EQ(state.triggerVersion(), version + 1);
    EXPECT_EQ(state.triggerDate(), localDate(2026, 7, 8));

    // Only overlays on: still active.
    m.setLayer(std::nullopt, std::nullopt);
    EXPECT_FALSE(state.isActive());
    m.toggleOverlayInstrument("Currents", "NEMO");
    EXPECT_TRUE(state.isActive());
}

} // namespace
