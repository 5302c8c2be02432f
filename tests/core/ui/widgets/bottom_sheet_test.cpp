/*
 * Tests a draggable bottom sheet from its bare rules up to the real widget. The first tests feed
 * plain numbers to DismissibleSheetLogic, SheetExtent and ClampingFling; a sheet's size is a
 * fraction of the area's height there, while drags and scroll offsets are pixels. The others build
 * a SheetFixture, whose manual clock moves the animations only when a test advances it, and whose
 * counters record the sheet's callbacks. A dismissal may arrive through the event loop, so those
 * tests wait for it and then process events a little longer to catch a second call.
 */
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/sheets/dismissible_bottom_sheet.h"
#include "core/ui/widgets/sheets/dismissible_sheet_logic.h"
#include "core/ui/widgets/sheets/dynamic_sticky_header.h"
#include "core/ui/widgets/sheets/sheet_extent.h"
#include "core/ui/widgets/style/clamping_fling.h"
#include "core/ui/widgets/style/styled_text.h"

#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/manual_animation_driver.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Logic = DismissibleSheetLogic;

// The limit lies between 0.06 and 0.0601: a size of 0.06 with a small rounding error must still
// close, while 0.0601 stays open.
TEST(DismissibleSheetLogic, CloseThresholdIsAHairAbove006)
{
    EXPECT_GT(Logic::kCloseThreshold, 0.06);
    struct Case {
        double size;
        bool opened;
        bool closes;
    };
    const Case cases[] = {
        {0.06, true, true},  {0.0601, true, false}, {0.05, true, true},
        {0.45, true, false}, {0.05, false, false}, // still opening: never closes
    };
    for (const Case& c : cases) {
        // Each case needs a fresh object, since a closing that has begun is final.
        Logic logic(false);
        if (c.opened)
            logic.markOpened();
        EXPECT_EQ(logic.sizeChanged(c.size), c.closes) << c.size << " opened " << c.opened;
        EXPECT_EQ(logic.isDismissing(), c.closes);
        if (c.closes) {
            EXPECT_FALSE(logic.sizeChanged(0.0)); // once closing, nothing closes it again
        }
    }
}

// Closing is allowed while the sheet is still opening, but the result then says it had not opened.
// Only the first dismiss() may proceed, so callers with several reasons to close can all call it
// and just one goes through.
TEST(DismissibleSheetLogic, DismissesOnceAndTellsWhetherItHadOpened)
{
    Logic opening(false);
    const Logic::Dismissal early = opening.dismiss();
    EXPECT_TRUE(early.proceed);
    EXPECT_FALSE(early.wasOpened);
    EXPECT_FALSE(opening.dismiss().proceed);
    opening.markOpened(); // an opening that ends after closing began does not reopen
    EXPECT_FALSE(opening.isOpened());

    Logic open(false);
    open.markOpened();
    const Logic::Dismissal late = open.dismiss();
    EXPECT_TRUE(late.proceed);
    EXPECT_TRUE(late.wasOpened);
    // Dismissing also ends the open state; wasOpened in the result is what still tells of it.
    EXPECT_FALSE(open.isOpened());
}

// The first two arguments act as the close request before and after the change: false to true
// dismisses, true to true does nothing. The third asks for the preview, which is granted once in
// the life of the object, even if the wish is withdrawn and repeated.
TEST(DismissibleSheetLogic, GrowsToThePreviewOnce)
{
    using Action = Logic::FieldAction;
    Logic logic(false);
    EXPECT_EQ(logic.fieldsChanged(false, false, true), Action::none); // not open yet
    // The request before this point did not use up the single growth: the same call is granted as
    // soon as the sheet is open.
    logic.markOpened();
    EXPECT_EQ(logic.fieldsChanged(false, false, true), Action::growToPreview);
    EXPECT_EQ(logic.fieldsChanged(false, false, false), Action::none);
    EXPECT_EQ(logic.fieldsChanged(false, false, true), Action::none);
    EXPECT_EQ(logic.fieldsChanged(false, true, true), Action::dismiss);
    EXPECT_EQ(logic.fieldsChanged(true, true, true), Action::none);

    Logic preview(true); // opened straight to the preview: nothing to grow
    preview.markOpened();
    EXPECT_EQ(preview.fieldsChanged(false, false, true), Action::none);

    // Growing is for sizes below the preview only, so 0.5 stays put and is not pulled down to
    // 0.45. An unusable size (NaN) counts as one that has to grow.
    EXPECT_TRUE(Logic::growsToPreview(0.3, 0.45));
    EXPECT_FALSE(Logic::growsToPreview(0.5, 0.45));
    EXPECT_TRUE(Logic::growsToPreview(std::numeric_limits<double>::quiet_NaN(), 0.45));
}

TEST(DismissibleSheetLogic, HeaderFractionAndOpenTarget)
{
    Logic logic(false);
    // Until a header is measured, a fixed fraction of 0.3 stands in for it.
    EXPECT_DOUBLE_EQ(logic.headerFraction(1000), 0.3);
    EXPECT_TRUE(logic.setMeasuredHeader(142));
    EXPECT_FALSE(logic.setMeasuredHeader(500)); // measured once
    // 142 measured becomes 150, so 8 pixels are added. In an area of 1000 that makes the 0.15
    // opening target below.
    EXPECT_DOUBLE_EQ(*logic.headerHeight(), 150);
    EXPECT_DOUBLE_EQ(logic.openTarget(false, 0.45, 1000), 0.15);
    EXPECT_DOUBLE_EQ(logic.openTarget(true, 0.45, 1000), 0.45);
}

TEST(DismissibleSheetLogic, KeyboardRaisesAndRestores)
{
    using Anim = Logic::SizeAnimation;
    struct Step {
        double inset;
        double size;
        std::optional<Anim> expected;
    };
    Logic logic(false);
    logic.markOpened();
    // The rows share one object and depend on their order. At inset 100 the size 0.2 is remembered
    // and 0.6 becomes the target. The peak then rises to 300, and 95 % of it is 285: 290 still
    // counts as open, 280 as closed, which brings 0.2 back.
    const Step steps[] = {
        {0, 0.2, std::nullopt},     {100, 0.2, Anim{0.6, 250}}, // opening keyboard: up to 0.6
        {300, 0.6, std::nullopt},                               // still growing: open all along
        {290, 0.6, std::nullopt},                               // above 95 % of the peak
        {280, 0.6, Anim{0.2, 300}},                             // below 95 %: closed, back to where it was
        {0, 0.2, std::nullopt},
    };
    for (const Step& s : steps)
        EXPECT_EQ(logic.keyboardStep(s.inset, true, true, s.size, 0.92), s.expected) << s.inset;

    // A maximum below 0.6 caps the target; without keyboard handling nothing moves.
    Logic capped(false);
    capped.markOpened();
    // The target is the smaller of 0.6 and the maximum, here 0.5.
    EXPECT_EQ(capped.keyboardStep(200, true, true, 0.1, 0.5), (Anim{0.5, 250}));
    Logic unaware(false);
    unaware.markOpened();
    EXPECT_EQ(unaware.keyboardStep(200, false, true, 0.1, 0.9), std::nullopt);
    // The desktop's inset of 0 never moves the sheet.
    Logic desktop(false);
    desktop.markOpened();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(desktop.keyboardStep(0, true, true, 0.3, 0.9), std::nullopt);
}

// The extent runs from 0.05 to 0.6 and starts at 0.3. Drags are in pixels, negative upwards, so
// -100 in an area of 1000 adds 0.1. The return value tells which of the two, size or content, took
// the movement.
TEST(SheetExtent, DragResizesFirstAndScrollsOnlyAtTheMaximum)
{
    SheetExtent extent(0.05, 0.6, 0.3);
    extent.setAreaHeight(1000);
    extent.setMaxScroll(200);
    using Moved = SheetExtent::Moved;
    EXPECT_EQ(extent.drag(-100), Moved::size); // up: grows
    EXPECT_DOUBLE_EQ(extent.size(), 0.4);
    // 0.4 + 0.5 would be 0.9. What is cut off at the maximum is dropped and not handed to the
    // body: the next drag of 50 scrolls exactly 50.
    EXPECT_EQ(extent.drag(-500), Moved::size); // clamped at the maximum
    EXPECT_DOUBLE_EQ(extent.size(), 0.6);
    EXPECT_EQ(extent.drag(-50), Moved::content); // at the maximum: the body scrolls
    EXPECT_DOUBLE_EQ(extent.scrollOffset(), 50);
    EXPECT_EQ(extent.drag(30), Moved::content); // down while scrolled: back towards the top
    EXPECT_DOUBLE_EQ(extent.scrollOffset(), 20);
    EXPECT_DOUBLE_EQ(extent.size(), 0.6);
    // Only 20 were left to scroll back. The other 10 pixels do not shrink the sheet; the next drag
    // starts from a full 0.6.
    EXPECT_EQ(extent.drag(30), Moved::content);
    EXPECT_DOUBLE_EQ(extent.scrollOffset(), 0);
    EXPECT_EQ(extent.drag(100), Moved::size); // at the top: shrinks
    EXPECT_DOUBLE_EQ(extent.size(), 0.5);
    EXPECT_EQ(extent.drag(2000), Moved::size);
    EXPECT_DOUBLE_EQ(extent.size(), 0.05);
    EXPECT_EQ(extent.drag(10), Moved::nothing); // at the minimum, down does nothing
}

TEST(ClampingFling, SlowsDownAndStops)
{
    const ClampingFling fling(100, 1000);
    EXPECT_GT(fling.duration(), 0.3);
    EXPECT_LT(fling.duration(), 1.0);
    EXPECT_NEAR(fling.velocityAt(0), 1000, 1e-6);
    EXPECT_NEAR(fling.positionAt(fling.duration()), 100 + fling.distance(), 1e-9);
    // The fling need not end at exactly zero speed, only below a tenth of the starting speed.
    EXPECT_LT(std::abs(fling.velocityAt(fling.duration())), 0.1 * 1000);
    const ClampingFling back(100, -1000);
    // The opposite velocity travels the same distance the other way.
    EXPECT_NEAR(back.positionAt(back.duration()), 100 - fling.distance(), 1e-9);
    // Distance grows faster than speed: three times the velocity carries more than three times as
    // far.
    EXPECT_GT(ClampingFling(0, 3000).distance(), fling.distance() * 3);
}

// A sheet in a 400 × 1000 area with a header of known height and a tall body.
struct SheetFixture {
    TestWindow window{QSize(400, 1000)};
    // Plain pointers: the Qt parents own both widgets, with the window at the root.
    QWidget* area = nullptr;
    DismissibleBottomSheet* sheet = nullptr;
    int dismissed = 0;
    int opened = 0;
    int closedByUser = 0;
    // Not passed to the sheet; it works by being alive. As a member it exists before the
    // constructor body creates the sheet.
    ManualAnimationDriver clock;

    explicit SheetFixture(bool openToPreview = false)
    {
        area = new QWidget(window.get());
        // The area gets its full height before the sheet is made, so sizes are fractions of 1000.
        area->setGeometry(window->rect());
        window.show();
        auto* header = new QWidget;
        // With the 8 pixels added, this makes the 150 high header box and the resting size of
        // 0.15.
        header->setFixedHeight(142);
        auto* body = new QWidget;
        // Taller than the 920 pixels the sheet can reach, so there is something left to scroll at
        // the maximum.
        body->setFixedHeight(2000);
        DismissibleBottomSheet::Options options;
        options.header = header;
        options.slivers = {body};
        // The callbacks keep `this`, so the fixture has to stay where it is for as long as the
        // sheet lives.
        options.onDismiss = [this] { ++dismissed; };
        options.onClosedByUser = [this] {
            EXPECT_EQ(dismissed, 1); // after onDismiss
            ++closedByUser;
        };
        options.onOpened = [this]() -> QCoro::Task<> {
            ++opened;
            co_return;
        };
        options.maxSize = 0.92;
        options.openToPreview = openToPreview;
        sheet = new DismissibleBottomSheet(options, area);
    }
    // Runs 50 past the opening's length, so the animation is at its end and not on its last frame.
    void open() { clock.runFor(DismissibleBottomSheet::kOpenMs + 50); }
    QPointer<QWidget> dragTarget;
    QPoint dragGlobal;
    int dragMs = 0;

    // A press on the panel, a drag by `dy` in steps `msPerStep` apart, and a release one step
    // later (unless told not to release). The pointer moves on the screen; the panel under it
    // moves too, so local positions are taken from the screen position at each step.
    void drag(int dy, int steps = 10, int msPerStep = 40, bool andRelease = true)
    {
        // The press goes to the innermost widget near the panel's top, as a real pointer's would.
        // It is kept, with the screen position and elapsed time, so that release() can finish the
        // gesture later.
        dragTarget = widgetAt(sheet, QPoint(sheet->width() / 2, 10));
        const QPoint start = dragTarget->mapFrom(sheet, QPoint(sheet->width() / 2, 10));
        dragGlobal = dragTarget->mapToGlobal(start);
        QTest::mousePress(dragTarget, Qt::LeftButton, Qt::NoModifier, start);
        const QPoint origin = dragGlobal;
        for (int i = 1; i <= steps; ++i) {
            // Multiplied before dividing, so the last step lands exactly on dy.
            dragGlobal = origin + QPoint(0, dy * i / steps);
            const QPoint local = dragTarget->mapFromGlobal(dragGlobal);
            // Built by hand to give each move its own timestamp; the speed of a drag, and with it
            // the fling, comes from these times. Sending it directly leaves QTest's own mouse time
            // at the press, so every step counts from there.
            QMouseEvent move(QEvent::MouseMove, local, dragGlobal, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            move.setTimestamp(QTest::lastMouseTimestamp + msPerStep * i);
            QApplication::sendEvent(dragTarget, &move);
        }
        dragMs = msPerStep * steps;
        if (andRelease)
            release(msPerStep);
    }
    void release(int afterMs)
    {
        // The delay is added to QTest's time, which is still that of the press. The whole length
        // of the drag therefore has to be included.
        QTest::mouseRelease(dragTarget, Qt::LeftButton, Qt::NoModifier, dragTarget->mapFromGlobal(dragGlobal),
                            dragMs + afterMs);
    }
};

TEST(DismissibleBottomSheet, OpensToTheHeaderOrThePreview)
{
    for (const bool preview : {false, true}) {
        SheetFixture f(preview);
        // Partway through the opening: the sheet has begun to grow but does not yet count as open.
        f.clock.advanceBy(200);
        EXPECT_FALSE(f.sheet->logic().isOpened());
        EXPECT_GT(f.sheet->size(), 0.05);
        f.open();
        EXPECT_TRUE(f.sheet->logic().isOpened());
        EXPECT_EQ(f.opened, 1);
        EXPECT_DOUBLE_EQ(f.sheet->size(), preview ? 0.45 : 150.0 / 1000.0);
        EXPECT_EQ(f.sheet->headerBox()->pinnedHeight(), 150.0);
        // Anchored bottom-right, at most of(500) wide.
        EXPECT_EQ(f.sheet->geometry().bottom(), 999);
        // The cap of 500 scaled is 425, more than the area offers, so the sheet takes the full
        // 400.
        EXPECT_EQ(f.sheet->width(), 400);
    }
}

TEST(DismissibleBottomSheet, DragDownClosesOnceAsTheUsersClose)
{
    SheetFixture f;
    f.open();
    // 400 pixels down is far more than the 150 the sheet stands high, so it passes the closing
    // limit on the way.
    f.drag(400);
    ASSERT_TRUE(waitUntil([&] { return f.dismissed == 1; }));
    EXPECT_TRUE(f.sheet->logic().isDismissing());
    // A second drag on a sheet that is already closing must not report anything again.
    f.drag(100);
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(f.dismissed, 1);
    EXPECT_EQ(f.closedByUser, 1);
}

TEST(DismissibleBottomSheet, DragDuringOpeningNeverCloses)
{
    SheetFixture f;
    f.clock.advanceBy(100); // opening
    f.drag(500, 10, 40, false);
    // An opened sheet of this size would close. The opening has not finished, so the size alone
    // has no effect.
    EXPECT_LE(f.sheet->size(), Logic::kCloseThreshold);
    EXPECT_FALSE(f.sheet->logic().isOpened());
    EXPECT_EQ(f.dismissed, 0);
    // Released: the opening completes and the sheet counts as open, where it was left.
    f.release(500);
    f.clock.runFor(100);
    EXPECT_TRUE(f.sheet->logic().isOpened());
    EXPECT_EQ(f.opened, 1);
    EXPECT_EQ(f.dismissed, 0);
}

TEST(DismissibleBottomSheet, TwoOutsideTapsDismissOnce)
{
    // In the second round the clock has not moved at all, so both taps meet a sheet at the very
    // start of its opening.
    for (const bool letItOpen : {true, false}) {
        SheetFixture f;
        if (letItOpen)
            f.open();
        clickAt(f.area, QPoint(20, 20));
        clickAt(f.area, QPoint(30, 40));
        f.clock.runFor(DismissibleBottomSheet::kCloseMs + 50);
        ASSERT_TRUE(waitUntil([&] { return f.dismissed > 0; }));
        processEventsFor(std::chrono::milliseconds(20));
        EXPECT_EQ(f.dismissed, 1);
        EXPECT_EQ(f.closedByUser, letItOpen ? 1 : 0); // only a sheet that had opened asks
        EXPECT_DOUBLE_EQ(f.sheet->size(), 0.05);
    }
}

TEST(DismissibleBottomSheet, TapInsideOrDragOfTheMapDoesNotClose)
{
    SheetFixture f;
    f.open();
    int taps = 0;
    auto* button = new TapArea(f.sheet->content());
    button->setOnTap([&taps] { ++taps; });
    button->setGeometry(0, 0, 100, 40);
    button->show();
    // Lands on the button, which lies within the content: the button gets the tap and the sheet
    // does not take it for one outside.
    clickAt(f.sheet->content(), QPoint(50, 20));
    EXPECT_EQ(taps, 1);
    // A press, a move of 30 pixels and a release on the map is a drag, not a tap.
    QTest::mousePress(f.area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(f.area, QPoint(50, 80));
    QTest::mouseRelease(f.area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 80));
    // Gives a wrongly started closing the time to show up before the checks.
    f.clock.runFor(200);
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(f.dismissed, 0);
    EXPECT_TRUE(f.sheet->logic().isOpened());
}

TEST(DismissibleBottomSheet, PreviewGrowthHappensOnceAndNeverShrinks)
{
    SheetFixture f;
    f.open();
    EXPECT_DOUBLE_EQ(f.sheet->size(), 0.15);
    f.sheet->setOpenToPreview(true);
    f.clock.runFor(450);
    EXPECT_DOUBLE_EQ(f.sheet->size(), 0.45);
    // Five steps of 20 pixels, the first of which is used up by starting the drag: 80 pixels
    // count, and 0.45 + 0.08 = 0.53.
    f.drag(-100, 5, 200); // slow: no fling; the first step only starts the drag
    f.clock.runFor(50);
    const double dragged = f.sheet->size();
    EXPECT_NEAR(dragged, 0.53, 0.001);
    // Withdrawing and repeating the wish finds the single growth already used, so the size the
    // user dragged to stays.
    f.sheet->setOpenToPreview(false);
    f.sheet->setOpenToPreview(true);
    f.clock.runFor(450);
    EXPECT_DOUBLE_EQ(f.sheet->size(), dragged);
}

TEST(DismissibleBottomSheet, DismissRequestedClosesWithAnAnimation)
{
    for (const bool letItOpen : {true, false}) {
        SheetFixture f;
        if (letItOpen)
            f.open();
        else
            f.clock.advanceBy(100); // still opening
        f.sheet->setDismissRequested(true);
        // Partway down the callback must still be silent; it comes only when the closing has run
        // its course.
        f.clock.advanceBy(50);
        EXPECT_GT(f.sheet->size(), 0.05);
        EXPECT_EQ(f.dismissed, 0);
        f.clock.runFor(150);
        ASSERT_TRUE(waitUntil([&] { return f.dismissed == 1; }));
        processEventsFor(std::chrono::milliseconds(20));
        // A requested close counts as the user's only once the sheet had opened.
        EXPECT_EQ(f.closedByUser, letItOpen ? 1 : 0);
    }
}

TEST(DismissibleBottomSheet, HiddenSheetClosesAtOnceAndNotAsTheUsers)
{
    SheetFixture f;
    f.open();
    f.sheet->hide();
    // The clock is not advanced here, so the dismissal has to come without any animation. It is
    // not the user's, although the sheet had opened.
    f.sheet->setDismissRequested(true);
    ASSERT_TRUE(waitUntil([&] { return f.dismissed == 1; }));
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(f.closedByUser, 0);
}

TEST(DismissibleBottomSheet, FlingCarriesOnAfterTheRelease)
{
    SheetFixture f;
    f.open();
    f.drag(-100, 5, 10); // 100 px in 50 ms: 2000 px/s upwards
    const double atRelease = f.sheet->size();
    f.clock.runFor(1000);
    // At least 50 more pixels after the pointer has let go, but never past the maximum.
    EXPECT_GT(f.sheet->size(), atRelease + 0.05);
    EXPECT_LE(f.sheet->size(), 0.92);
}

TEST(DismissibleBottomSheet, BodyScrollsOnlyAtTheMaximum)
{
    SheetFixture f;
    f.open();
    // 270 of the 300 pixels count after the first step, which leaves the sheet near 0.42, below
    // its maximum, so the body must not have moved.
    f.drag(-300, 10, 100);
    EXPECT_DOUBLE_EQ(f.sheet->scrollOffset(), 0);
    // More than the roughly 500 pixels still missing to 0.92; the rest of the drag goes to the
    // body.
    f.drag(-1000, 20, 100);
    EXPECT_DOUBLE_EQ(f.sheet->size(), 0.92);
    EXPECT_GT(f.sheet->scrollOffset(), 0);
    // The header stays pinned while the body scrolls under it.
    EXPECT_EQ(f.sheet->headerBox()->geometry().top(), 0);
    // The content's top, seen from the sheet, lies above the header's lower edge: the body has
    // slid under it.
    EXPECT_LT(f.sheet->content()->mapTo(f.sheet, QPoint(0, 0)).y(), f.sheet->headerBox()->height());
}

TEST(DismissibleBottomSheet, RemovedWhileClosingCallsNothing)
{
    SheetFixture f;
    f.open();
    f.sheet->setDismissRequested(true);
    f.clock.advanceBy(50);
    // Deleting a child also takes it out of its parent, so the window will not delete it again.
    // The pointer is dead from here on, and only the fixture's counters are read.
    delete f.sheet;
    f.clock.runFor(200);
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(f.dismissed, 0);
    EXPECT_EQ(f.closedByUser, 0);
}

} // namespace
