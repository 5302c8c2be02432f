// The range-mask controls offscreen with pointer input: the compact band and bead sliders, the
// range picker over the real map view model (trigger, slide-in panel, drags that set the mask
// once at their end, the symmetric sea-surface-height band, one open panel at a time) and the
// habitat editor (draft during a drag, commit at its end, reset).
#include "core/ui/map/views/habitat_range_mask_picker.h"
#include "core/ui/map/views/range_mask_picker.h"
#include "core/ui/widgets/pickers/compact_slider_painter.h"
#include "core/ui/widgets/pickers/dual_bead_slider.h"
#include "core/ui/widgets/pickers/picker_close_button.h"
#include "core/ui/widgets/pickers/picker_range_slider.h"
#include "core/ui/widgets/pickers/picker_trigger_button.h"
#include "core/ui/widgets/pickers/quad_band_slider.h"
#include "core/ui/widgets/pickers/range_mask_picker_metrics.h"
#include "core/ui/widgets/pickers/range_mask_picker_shell.h"
#include "core/ui/widgets/pickers/slider_labels.h"

#include "tests/core/ui/map/view_models/map_view_model_fixture.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/manual_animation_driver.h"

#include <cmath>

using namespace MapModelTesting;
using Row = HabitatPickerLogic::Row;

namespace {

// Pointer input in a view's own coordinates.
void send(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Carries both the local and the global position, as a real mouse event does. sendEvent
    // delivers before it returns, so callbacks have already run when the next line of a test reads
    // their counters.
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}
void press(QWidget* view, QPointF at)
{
    // On a press the button counts among those held, so it is given both as the cause and in the
    // held set.
    send(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void moveTo(QWidget* view, QPointF at)
{
    // No button causes a move, but the left one is still held, which makes it a drag and not a
    // hover.
    send(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
void release(QWidget* view, QPointF at)
{
    // The opposite of the press: the left button is the cause and is no longer in the held set.
    send(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A point given in a slider's box, in the slider's own coordinates.
QPointF inBox(const QWidget* slider, QPointF at)
{
    // The slider widget is wider than its box, since the beads reach past both ends. Its contents
    // rectangle begins where the box does, so only x needs the shift.
    return at + QPointF(slider->contentsRect().left(), 0);
}

// What a band slider reported. Both callbacks write the same ranges, so outer and inner hold the
// values of the latest call of either kind.
struct BandCalls {
    int changed = 0;
    int ended = 0;
    SliderRange outer;
    SliderRange inner;
};

// Builds a slider whose box is width pixels wide, so a position in the box is x / width: 100 of
// 400 is 0.25. The parent owns the slider, and calls is kept by reference, so it has to outlive
// the input sent to it.
QuadBandSlider* bandSlider(QWidget* parent, BandCalls& calls, SliderRange outer, SliderRange inner, int width = 400)
{
    auto* slider = new QuadBandSlider(parent);
    slider->setGeometry(CompactSliderPainter::geometryFor(QRect(0, 0, width, 38)));
    // Set before the callbacks are attached, so the starting bands cannot add to the counts.
    slider->setBands(outer, inner);
    slider->setOnChanged([&calls](SliderRange o, SliderRange i) {
        ++calls.changed;
        calls.outer = o;
        calls.inner = i;
    });
    slider->setOnChangeEnd([&calls](SliderRange o, SliderRange i) {
        ++calls.ended;
        calls.outer = o;
        calls.inner = i;
    });
    return slider;
}

// At 0.25 the inner start (0.3) is 0.05 away and the outer start (0.1) is 0.15 away, so the inner
// one jumps to the tap. The click is a press and a release, yet it must report one change and one
// end.
TEST(QuadBandSlider, ATapMovesTheNearestThumbOnceAndEndsOnce)
{
    TestWindow window({500, 100});
    BandCalls calls;
    QuadBandSlider* slider = bandSlider(window.get(), calls, {0.1, 0.9}, {0.3, 0.6});
    window.show();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                      inBox(slider, QPoint(100, 30)).toPoint()); // t = 0.25: the inner start
    EXPECT_EQ(calls.changed, 1);
    EXPECT_EQ(calls.ended, 1);
    EXPECT_NEAR(calls.inner.start, 0.25, 1e-12);
    EXPECT_FALSE(slider->dragged().has_value());
}

// Drags one thumb against its neighbour while the owner tries to set other bands, then repeats the
// same call after the release, when it must take effect.
TEST(QuadBandSlider, DraggedThumbsKeepTheirGapAndIgnoreTheOwnerUntilReleased)
{
    TestWindow window({500, 100});
    BandCalls calls;
    QuadBandSlider* slider = bandSlider(window.get(), calls, {0.1, 0.9}, {0.3, 0.6});
    window.show();
    press(slider, inBox(slider, {120, 30})); // t = 0.3: the inner start
    ASSERT_EQ(slider->dragged(), BandThumb::innerMin);
    // 390 / 400 asks for 0.975, but the inner end stands at 0.6 and the gap is 0.02, so the thumb
    // stops at 0.58.
    moveTo(slider, inBox(slider, {390, 30})); // far right: stops 0.02 before the inner end
    EXPECT_NEAR(slider->thumbs().inner.start, 0.58, 1e-12);
    slider->setBands({0, 1}, {0.4, 0.5}); // the owner rebuilds mid-drag: ignored
    EXPECT_NEAR(slider->thumbs().inner.start, 0.58, 1e-12);
    // The outer start is checked too: a refused update must leave the thumbs that are not being
    // dragged alone as well.
    EXPECT_NEAR(slider->thumbs().outer.start, 0.1, 1e-12);
    release(slider, inBox(slider, {390, 30}));
    EXPECT_EQ(calls.ended, 1);
    EXPECT_NEAR(calls.inner.start, 0.58, 1e-12);
    slider->setBands({0, 1}, {0.4, 0.5}); // after the drag: taken
    EXPECT_NEAR(slider->thumbs().outer.end, 1, 1e-12);

    press(slider, inBox(slider, {399, 30})); // the outer end, dragged left: stops 0.02 after the inner end
    // The inner end is now 0.5 from the bands just taken, so the outer end stops at 0.52 although
    // the pointer goes to 0.
    moveTo(slider, inBox(slider, {0, 30}));
    release(slider, inBox(slider, {0, 30}));
    EXPECT_NEAR(slider->thumbs().outer.end, 0.52, 1e-12);
}

// When the gap leaves a thumb an empty range to move in, the drag must neither move it nor produce
// a value that is no number, and it must still end in the usual way.
TEST(QuadBandSlider, AThumbWithoutRoomStaysWhereItIs)
{
    TestWindow window({500, 100});
    BandCalls calls;
    // The inner start at 0.01: the outer start may go only to 0 … −0.01, which is empty.
    QuadBandSlider* slider = bandSlider(window.get(), calls, {0.005, 0.9}, {0.01, 0.6});
    window.show();
    press(slider, inBox(slider, {0, 30})); // nearest: the outer start
    ASSERT_EQ(slider->dragged(), BandThumb::outerMin);
    // Tries points to the right, inside the box near its start and off both ends. Even 1 / 400 =
    // 0.0025, to the left of the thumb, must not move it.
    for (double x : {200.0, 1.0, -50.0, 600.0})
        moveTo(slider, inBox(slider, {x, 30}));
    release(slider, inBox(slider, {600, 30}));
    // Compared exactly and without a tolerance: the value is to be left as it was, not worked out
    // again.
    EXPECT_EQ(slider->thumbs().outer.start, 0.005);
    EXPECT_EQ(calls.outer.start, 0.005);
    EXPECT_FALSE(std::isnan(calls.outer.start));
    EXPECT_EQ(calls.ended, 1);
}

// The first three thumbs stand at 0.30, 0.33 and 0.36 of 300 px, only 9 px apart, so their labels
// cannot simply be centred on them. The test reads the centres after the slider has spread them.
TEST(QuadBandSlider, LabelsDodgeEachOtherAndTheTitle)
{
    TestWindow window({500, 100});
    BandCalls calls;
    QuadBandSlider* slider = bandSlider(window.get(), calls, {0.3, 0.6}, {0.33, 0.36}, 300);
    slider->setTitle(QStringLiteral("SST"));
    slider->setLabels({QStringLiteral("0°C"), QStringLiteral("2°C"), QStringLiteral("4°C"), QStringLiteral("7°C")});
    window.show();
    const QList<double> centres = slider->labelCentres();
    ASSERT_EQ(centres.size(), 4);
    const double reserved = SliderLabels::reservedLeftFor(QStringLiteral("SST"));
    // One half width serves for all four labels, as each is a single digit with °C. Neighbours are
    // then clear of each other when their centres are at least twice that apart.
    const double half = SliderLabels::estimateLabelWidth(QStringLiteral("0°C")) / 2;
    EXPECT_GE(centres[0] - half, reserved - 1e-9); // clear of the title
    for (int k = 0; k < 3; ++k)
        EXPECT_GE(centres[k + 1] - centres[k], 2 * half - 1e-6) << k;
    // A slider too narrow for one label beside its title: the label keeps clear of the title.
    slider->setGeometry(CompactSliderPainter::geometryFor(QRect(0, 0, 40, 38)));
    // In 40 px not everything fits. The first label begins exactly where the title's reserved
    // space ends, so its centre lies half a label further right.
    EXPECT_NEAR(slider->labelCentres().first(), reserved + half, 1e-9);
}

// Both values are the same here, so the slider shows one position. A tap and a drag must each move
// the pair together and report one end.
TEST(DualBeadSlider, ATapAndADragMoveTheBead)
{
    TestWindow window({500, 100});
    auto* slider = new DualBeadSlider(window.get());
    slider->setGeometry(CompactSliderPainter::geometryFor(QRect(0, 0, 200, 38)));
    slider->setValues({0.4, 0.4});
    int changed = 0;
    int ended = 0;
    SliderRange last;
    slider->setOnChanged([&](SliderRange v) {
        ++changed;
        last = v;
    });
    slider->setOnChangeEnd([&](SliderRange) { ++ended; });
    window.show();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, inBox(slider, QPoint(50, 20)).toPoint());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(ended, 1);
    // 50 px in a box 200 wide is 0.25.
    EXPECT_NEAR(last.start, 0.25, 1e-12);
    EXPECT_EQ(last.start, last.end);
    press(slider, inBox(slider, {100, 20}));
    moveTo(slider, inBox(slider, {300, 20}));
    slider->setValues({0.1, 0.1}); // ignored while dragging
    // The pointer at 300 is beyond the 200 px box, so the value stops at 1. The values set from
    // outside during the drag have left no mark.
    EXPECT_NEAR(slider->values().start, 1, 1e-12);
    release(slider, inBox(slider, {300, 20}));
    EXPECT_EQ(ended, 2);
}

// Puts the picker over the real map view model. make() has to run before build(), which
// dereferences the model.
class RangeMaskPickerTest : public MapViewModelFixture {
protected:
    // The picker in a map-sized stack.
    RangeMaskPicker* build(TestWindow& window)
    {
        // The stack has its size before the picker is made and is kept in a member, so tests can
        // compare positions with its edges.
        stack = new QWidget(window.get());
        stack->resize(window->size());
        auto* picker = new RangeMaskPicker(*model, settings, stack);
        window.show();
        return picker;
    }
    // A position on the range slider's track, in the slider's coordinates.
    static QPointF onTrack(PickerRangeSlider* slider, double t) { return {slider->xOf(t), slider->height() / 2.0}; }

    QWidget* stack = nullptr;
    // Slide animations advance only by runFor, so a test can stop a panel halfway.
    ManualAnimationDriver animations;
};

// Changes the layer under a single picker: none at all, one without a range, then one with a
// range. The same object must appear and switch its mode without being built again.
TEST_F(RangeMaskPickerTest, AbsentWithoutAMaskableLayerAndATriggerOtherwise)
{
    TestWindow window({1000, 700});
    make();
    model->setLayer(std::nullopt, std::nullopt);
    RangeMaskPicker* picker = build(window);
    EXPECT_EQ(picker->mode(), RangeMaskPicker::Mode::none);
    EXPECT_FALSE(picker->isVisible());
    model->setLayer(QStringLiteral("True"), QStringLiteral("MODIS-A"));
    EXPECT_FALSE(picker->isVisible());

    model->setLayer(QStringLiteral("SST"), QStringLiteral("NASA/JPL Composite"));
    ASSERT_EQ(picker->mode(), RangeMaskPicker::Mode::standard);
    EXPECT_TRUE(picker->isVisible());
    const RangeMaskPickerMetrics metrics = RangeMaskPickerMetrics::of(stack);
    const QRect face = picker->shell()->triggerFaceGeometry();
    // right() and bottom() name the last pixel inside, so adding 1 gives the edge to compare with
    // the stack's size.
    EXPECT_EQ(face.right() + 1, stack->width());
    EXPECT_EQ(face.bottom() + 1, stack->height() - std::lround(metrics.triggerBottom));
    // Only the trigger takes input: the map beside it is not covered.
    EXPECT_EQ(widgetAt(window.get(), face.center()), picker->shell()->trigger());
    EXPECT_EQ(widgetAt(window.get(), QPoint(500, 300)), stack);
    EXPECT_EQ(picker->startText(), "0°C");
    EXPECT_EQ(picker->endText(), "32°C");
}

// Follows the panel through opening, being pushed out by another panel and being closed by its own
// button. The model's openPanel() is the shared state by which the panels take turns.
TEST_F(RangeMaskPickerTest, TheTriggerSlidesThePanelInAndOtherPanelsCloseIt)
{
    TestWindow window({1000, 700});
    make();
    model->setLayer(QStringLiteral("SST"), QStringLiteral("NASA/JPL Composite"));
    RangeMaskPicker* picker = build(window);
    clickAt(window.get(), picker->shell()->triggerFaceGeometry().center());
    EXPECT_EQ(model->openPanel(), OpenMapPanel::rangeMaskPicker);
    animations.runFor(100);
    // rowRight is the distance to the right edge, negative while the row is still outside. Closed,
    // it is the row's width plus 20 px beyond the edge; 0 is fully in.
    EXPECT_GT(picker->shell()->rowRight(), -picker->shell()->state().width - 20); // on its way
    EXPECT_LT(picker->shell()->rowRight(), 0);
    // Makes 300 ms in all, by which time the slide is over and the end position can be compared
    // exactly.
    animations.runFor(200);
    EXPECT_EQ(picker->shell()->rowRight(), 0);
    EXPECT_EQ(picker->shell()->triggerRight(), RangeMaskPickerShell::kTriggerOpenRight);
    const QRect row = picker->shell()->rowGeometry();
    EXPECT_EQ(row.right() + 1, stack->width());
    EXPECT_EQ(row.width(), std::lround(RangeMaskPickerMetrics::of(stack).totalWidth));

    model->toggleLayerPickerDrawer(); // one open panel at a time
    EXPECT_EQ(model->openPanel(), OpenMapPanel::layerPicker);
    animations.runFor(300);
    // The same resting place seen from the left: with its right edge out by its own width plus 20,
    // the row begins 20 px beyond the stack.
    EXPECT_EQ(picker->shell()->rowGeometry().left(), stack->width() + 20); // waiting beyond the edge
    EXPECT_EQ(picker->shell()->triggerRight(), 0);

    model->toggleRangeMaskPicker();
    animations.runFor(300);
    auto* close = picker->shell()->findChild<PickerCloseButton*>(QStringLiteral("RangeMaskClose"));
    ASSERT_TRUE(close);
    // Clicked through the window and not on the button itself, so anything lying over it would
    // make the test fail.
    clickAt(window.get(), close->mapTo(window.get(), close->rect().center()));
    EXPECT_FALSE(model->openPanel().has_value());
}

// The slider covers 0 to 3 m/s in 30 steps of 0.1, with the default range from 0 to 2. The texts
// are in knots while the mask stays in m/s: 2 m/s reads 3.9 kn.
TEST_F(RangeMaskPickerTest, DraggingTheStartThumbSetsTheMaskOnceAtTheEnd)
{
    TestWindow window({1000, 700});
    make();
    settings.setSpeedUnit(SpeedUnit::knots);
    model->setLayer(QStringLiteral("Currents"), QStringLiteral("NEMO"));
    RangeMaskPicker* picker = build(window);
    model->toggleRangeMaskPicker();
    animations.runFor(300);
    EXPECT_EQ(picker->startText(), "0.0 kn");
    EXPECT_EQ(picker->endText(), "3.9 kn");
    PickerRangeSlider* slider = picker->slider();
    EXPECT_EQ(slider->divisions(), 30);

    int maskChanges = 0;
    // Counts the notices from the mask's view model, which is how the test sees whether a value
    // left the slider during the drag.
    QObject::connect(&model->rangeMaskViewModel(), &RangeMaskViewModel::changed, window.get(), [&] { ++maskChanges; });
    press(slider, onTrack(slider, 0));
    moveTo(slider, onTrack(slider, 0.3));
    moveTo(slider, onTrack(slider, 0.61)); // 1.83 m/s snaps to 1.8, within 0.3 of the end: end − 0.3
    EXPECT_EQ(maskChanges, 0);             // nothing goes out during the drag
    // The end stands at 2 m/s, so the start is held at 2 − 0.3 = 1.7, a position of 1.7 / 3 on the
    // track. The value shown follows the drag even though the model has not been told yet.
    EXPECT_NEAR(slider->values().start, 1.7 / 3, 1e-9);
    EXPECT_EQ(picker->startText(), "3.3 kn"); // 1.7 m/s
    release(slider, onTrack(slider, 0.61));
    EXPECT_EQ(maskChanges, 1);
    ASSERT_TRUE(model->rangeMaskEnabled());
    EXPECT_NEAR(*model->rangeMaskMin(), 1.7, 1e-9);
    EXPECT_NEAR(*model->rangeMaskMax(), 2, 1e-9);
    EXPECT_TRUE(picker->shell()->trigger()->isActive());

    // Back onto the default range: the mask goes off and the trigger loses its highlight.
    press(slider, onTrack(slider, 1.7 / 3));
    // The end is still at the default 2, so a start of 0 restores the full default range, and that
    // counts as no mask at all.
    moveTo(slider, onTrack(slider, 0));
    release(slider, onTrack(slider, 0));
    EXPECT_FALSE(model->rangeMaskEnabled());
    EXPECT_FALSE(picker->shell()->trigger()->isActive());
    EXPECT_NEAR(slider->values().start, 0, 1e-12);
    EXPECT_EQ(picker->startText(), "0.0 kn");
}

// The scale runs from -2 to +2 m, so a height h lies at (h + 2) / 4: -0.3 is at 1.7 / 4, zero in
// the middle. Dragging one thumb must move the other to the mirrored height.
TEST_F(RangeMaskPickerTest, SeaSurfaceHeightMovesBothThumbsAboutTheZeroMark)
{
    TestWindow window({1000, 700});
    make();
    model->setLayer(QStringLiteral("Sea Surface Height"), QStringLiteral("DUACS"));
    RangeMaskPicker* picker = build(window);
    model->toggleRangeMaskPicker();
    animations.runFor(300);
    // The text uses the real minus sign U+2212, so comparing it with an ordinary hyphen would
    // fail.
    EXPECT_EQ(picker->startText(), QString(QChar(0x2212)) + "0.3 m");
    EXPECT_EQ(picker->endText(), "+0.3 m");
    PickerRangeSlider* slider = picker->slider();
    ASSERT_TRUE(picker->zeroMark() && picker->zeroMark()->isVisible());
    const QRect mark = picker->zeroMark()->geometry();
    // The centre of a QRect is rounded down to a whole pixel; the half added makes up for that,
    // and the tolerance covers the placing of the mark.
    EXPECT_NEAR(mark.center().x() + 0.5, slider->geometry().left() + slider->xOf(0.5), 1.0);
    // A press on the mark has to go through to the slider, or the mark would get in the way of a
    // drag near zero.
    EXPECT_TRUE(picker->zeroMark()->testAttribute(Qt::WA_TransparentForMouseEvents));

    press(slider, onTrack(slider, 1.7 / 4));
    moveTo(slider, onTrack(slider, 1.2 / 4)); // the start to −0.8 m: the end follows to +0.8 m
    EXPECT_EQ(picker->startText(), QString(QChar(0x2212)) + "0.8 m");
    EXPECT_EQ(picker->endText(), "+0.8 m");
    release(slider, onTrack(slider, 1.2 / 4));
    // Both limits come out of a drag of the start thumb alone, so the model receives the pair and
    // not just the moved end.
    EXPECT_NEAR(*model->rangeMaskMin(), -0.8, 1e-9);
    EXPECT_NEAR(*model->rangeMaskMax(), 0.8, 1e-9);
}

// The mask is held in Fahrenheit and only its text is converted: 50 is 10°C, and 80 is 26.7, shown
// as 27°C. Changing the unit must leave the stored limits alone.
TEST_F(RangeMaskPickerTest, CelsiusTextsForAFahrenheitMask)
{
    TestWindow window({1000, 700});
    make();
    settings.setTempUnit(TempUnit::celsius);
    model->setLayer(QStringLiteral("SST"), QStringLiteral("NASA/JPL Composite"));
    // Set before the picker is built, so its first texts have to come from the model's present
    // mask.
    model->setRangeMask(50, 80);
    RangeMaskPicker* picker = build(window);
    EXPECT_EQ(picker->startText(), "10°C");
    EXPECT_EQ(picker->endText(), "27°C");
    EXPECT_NEAR(*model->rangeMaskMin(), 50, 1e-12);
    settings.setTempUnit(TempUnit::fahrenheit); // the settings model notifies: the texts follow
    EXPECT_EQ(picker->startText(), "50°F");
}

// Opens the picker on a productivity layer, where it shows the habitat editor in place of the
// single range slider.
class HabitatPickerTest : public RangeMaskPickerTest {
protected:
    // Needs make() to have run. It returns with the panel fully in, so the sliders are at their
    // final places when a test works out pointer positions.
    HabitatRangeMaskPicker* open(TestWindow& window)
    {
        model->setLayer(QStringLiteral("Productivity"), QStringLiteral("bluefinAtlantic"));
        RangeMaskPicker* picker = build(window);
        EXPECT_EQ(picker->mode(), RangeMaskPicker::Mode::habitat);
        model->toggleRangeMaskPicker();
        animations.runFor(300);
        return picker->habitatPicker();
    }
    // Looks in the store and not in the model, so a draft that is only shown on screen does not
    // count.
    bool storedEdit() const
    {
        return store.contains(RangeMaskViewModel::habitatKey(QStringLiteral("bluefinAtlantic")));
    }
};

// Watches one drag at three moments: before it, while the button is held and after the release.
// The reset button and the highlight react to the draft, the store only to the release.
TEST_F(HabitatPickerTest, APresetShowsNoResetAndADragShowsItAtOnce)
{
    TestWindow window({1000, 800});
    make();
    HabitatRangeMaskPicker* habitat = open(window);
    ASSERT_TRUE(habitat);
    EXPECT_EQ(habitat->valueSlider(Row::fronts)->labels().value(0), "40%");
    EXPECT_EQ(habitat->valueSlider(Row::structure)->labels().value(0), "20%");
    EXPECT_FALSE(habitat->resetButton()->isVisible());
    EXPECT_FALSE(habitat->shell()->trigger()->isActive());
    EXPECT_EQ(habitat->shell()->rowRight(), 0);
    EXPECT_EQ(habitat->shell()->rowGeometry().width(),
              std::lround(RangeMaskPickerMetrics::of(habitat, HabitatRangeMaskPicker::kMaxPanelWidth).totalWidth));

    DualBeadSlider* depth = habitat->valueSlider(Row::depth);
    // Turns the bead's value into pixels: value times box width, shifted to where the box begins.
    // Pressing exactly there keeps the press itself from moving the bead.
    const double presetX = inBox(depth, {depth->values().start * depth->boxWidth(), 0}).x();
    press(depth, {presetX, 30});
    moveTo(depth, {presetX + 40, 30});
    EXPECT_TRUE(habitat->resetButton()->isVisible()); // during the drag
    EXPECT_TRUE(habitat->shell()->trigger()->isActive());
    EXPECT_FALSE(storedEdit()); // nothing stored before the drag ends
    release(depth, {presetX + 40, 30});
    EXPECT_TRUE(storedEdit());
    // Going right on this slider raises the smallest bottom depth, and the effective habitat
    // already has the new value after the release.
    EXPECT_GT(model->rangeMaskViewModel().effectiveHabitat().bottomDepthMinM, 25);
}

// At 0 and 1 half of a bead lies outside the slider's box. The test reads pixels on both sides of
// the box edge, so a bead cut off there would fail.
TEST_F(HabitatPickerTest, BeadsAtTheEndsAreDrawnWhole)
{
    TestWindow window({1000, 800});
    make();
    HabitatRangeMaskPicker* habitat = open(window);
    ASSERT_TRUE(habitat);
    DualBeadSlider* depth = habitat->valueSlider(Row::depth);
    QuadBandSlider* sst = habitat->bandSlider(Row::sst);
    // Held at 0 and at 1 by drags that have not ended.
    press(depth, inBox(depth, {depth->values().start * depth->boxWidth(), 30}));
    // Far off the slider, so the value is held at the end of its range. The other slider is
    // dragged off the opposite end without the first being released, which works because events go
    // straight to their widget.
    moveTo(depth, {-200, 30});
    press(sst, inBox(sst, {sst->thumbs().outer.end * sst->boxWidth(), 30}));
    moveTo(sst, {sst->width() + 200.0, 30});
    ASSERT_EQ(depth->values().start, 0);
    ASSERT_EQ(sst->thumbs().outer.end, 1);

    // Taken while both beads are held at the ends, and from the whole window, so clipping by any
    // of the parents would show as well.
    const QImage shot = window->grab().toImage();
    const double beadMiddle = CompactSliderPainter::kBeadTop + CompactSliderPainter::kBeadDiameter / 2;
    const auto light = [&](const QWidget* slider, double boxX) {
        const QPoint at =
            slider->mapTo(window.get(), QPointF(slider->contentsRect().left() + boxX, beadMiddle)).toPoint();
        const QColor c = shot.pixelColor(at);
        // Judged by the darkest channel, so the pixel must be bright in red, green and blue
        // together; a strongly coloured track does not pass for a bead.
        return std::min({c.red(), c.green(), c.blue()}) > 150;
    };
    // The bead's centre sits on the box edge, so points half a radius to either side are both well
    // within the bead.
    const double r = CompactSliderPainter::kBeadDiameter / 2;
    // Both halves of each bead: the one over the box and the one past its end.
    EXPECT_TRUE(light(depth, r / 2)) << "inside the box";
    EXPECT_TRUE(light(depth, -r / 2)) << "left of the box";
    EXPECT_TRUE(light(sst, sst->boxWidth() - r / 2)) << "inside the box";
    EXPECT_TRUE(light(sst, sst->boxWidth() + r / 2)) << "right of the box";
    release(depth, {-200, 30});
    release(sst, {sst->width() + 200.0, 30});
}

// A drag that goes away and returns must end as if nothing had been changed: no reset button, no
// stored edit and the old label.
TEST_F(HabitatPickerTest, DraggingBackOntoThePresetHidesTheResetAndStoresNoEdit)
{
    TestWindow window({1000, 800});
    make();
    HabitatRangeMaskPicker* habitat = open(window);
    DualBeadSlider* fronts = habitat->valueSlider(Row::fronts);
    const double presetX = inBox(fronts, {0.4 * fronts->boxWidth(), 0}).x(); // 1 − the preset aggregation floor 0.6
    // Pressing on the preset value itself gives a drag that starts without any difference from the
    // preset.
    press(fronts, {presetX, 30});
    EXPECT_FALSE(habitat->resetButton()->isVisible()); // a press on the preset changes nothing
    moveTo(fronts, {presetX + 50, 30});
    EXPECT_TRUE(habitat->resetButton()->isVisible());
    EXPECT_NE(fronts->labels().value(0), "40%");
    moveTo(fronts, {presetX, 30});
    EXPECT_FALSE(habitat->resetButton()->isVisible()); // back within 0.001 of the preset
    // Released on the preset, so the end of the drag finds nothing that differs and the store
    // stays without an entry, although the draft did differ on the way.
    release(fronts, {presetX, 30});
    EXPECT_FALSE(storedEdit());
    EXPECT_EQ(fronts->labels().value(0), "40%");
}

// First makes a real, stored edit, then clicks reset and checks the store, the highlight and the
// labels, so the reset has to undo both the shown and the saved state.
TEST_F(HabitatPickerTest, ResetBringsThePresetBackAndClearsTheStoredEdit)
{
    TestWindow window({1000, 800});
    make();
    HabitatRangeMaskPicker* habitat = open(window);
    QuadBandSlider* sst = habitat->bandSlider(Row::sst);
    // The inner end of the temperature band, whose text is the third label, index 2, after those
    // of the outer start and the inner start.
    const double x = inBox(sst, {sst->thumbs().inner.end * sst->boxWidth(), 0}).x();
    press(sst, {x, 30});
    moveTo(sst, {x + 30, 30});
    release(sst, {x + 30, 30});
    ASSERT_TRUE(storedEdit());
    EXPECT_NE(sst->labels().value(2), "21°C");
    ASSERT_TRUE(habitat->resetButton()->isVisible());
    EXPECT_TRUE(habitat->resetButton()->iconMirrored());

    clickAt(window.get(), habitat->resetButton()->mapTo(window.get(), habitat->resetButton()->rect().center()));
    EXPECT_FALSE(storedEdit());
    EXPECT_FALSE(habitat->resetButton()->isVisible());
    EXPECT_FALSE(habitat->shell()->trigger()->isActive());
    // All four labels are compared, not just the dragged one, so the reset must bring back the
    // whole band: 10 and 24 outside, 17 and 21 inside.
    EXPECT_EQ(sst->labels(), (QStringList{"10°C", "17°C", "21°C", "24°C"}));
}

} // namespace

namespace {

// Edits one species, switches to another and back. The edit is kept per species, so it must be
// there again on the return.
TEST_F(HabitatPickerTest, AStoredEditComesBackWithItsSpecies)
{
    TestWindow window({1000, 800});
    make();
    HabitatRangeMaskPicker* habitat = open(window);
    // Starts from the preset and changes two values only, so the later comparison also covers the
    // fields that were left alone.
    const HabitatEnvelope edited = model->rangeMaskViewModel().defaultHabitat()->copyWith(
        {.bottomDepthMinM = 200, .structureFloor = 0.5});
    // Belongs to the species selected at this moment, so it has to come before the layer changes.
    model->setProductivityHabitat(edited);
    model->setLayer(QStringLiteral("Productivity"), QStringLiteral("yellowfin"));
    model->setLayer(QStringLiteral("Productivity"), QStringLiteral("bluefinAtlantic"));
    // Looked up again through the stack, so the checks do not lean on the pointer obtained before
    // the layer changed.
    habitat = static_cast<RangeMaskPicker*>(stack->findChild<RangeMaskPicker*>())->habitatPicker();
    ASSERT_TRUE(habitat);
    // A comparison with some tolerance, and against the editor's draft, so the edit must have
    // reached the controls and not only the model.
    EXPECT_TRUE(habitat->logic().draft()->nearlyEquals(edited));
    EXPECT_EQ(habitat->valueSlider(Row::structure)->labels().value(0), "50%");
    EXPECT_TRUE(habitat->resetButton()->isVisible());
}

} // namespace
