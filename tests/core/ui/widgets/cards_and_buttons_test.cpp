/*
 * Drives cards, a chevron, buttons and a navigation item with mouse events and checks the taps
 * they report, their geometry and their painted pixels. Each widget sits in a TestWindow, directly
 * or in a plain container, and its callback raises a local counter. Where a test depends on an
 * animation, a ManualAnimationDriver is alive beside the widget, and the resting state is reached
 * only after the clock has been run past the animation's length. Colours and clipping are read
 * from an image grabbed off the widget.
 */
#include "core/ui/widgets/controls/app_card.h"
#include "core/ui/widgets/controls/base_control_button.h"
#include "core/ui/widgets/controls/expand_chevron.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/controls/primary_button.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/layout/expandable_info_card.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/manual_animation_driver.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(ExpandableInfoCard, CallsOnExpandedOnEveryOpeningOnly)
{
    TestWindow window;
    int opened = 0;
    auto* card = new ExpandableInfoCard(
        new StyledText(QStringLiteral("Title"), TextStyle{}), new StyledText(QStringLiteral("Subtitle"), TextStyle{}),
        {new StyledText(QStringLiteral("Body"), TextStyle{})}, [&opened] { ++opened; }, window.get());
    card->resize(400, 200);
    window.show();
    ManualAnimationDriver clock;
    TapArea* header = card->surface()->header();
    // The states after three taps on the same card, in order: open, closed, open again. The count
    // stays at 1 through the closing and reaches 2 with the second opening.
    const std::pair<bool, int> afterEachTap[] = {{true, 1}, {false, 1}, {true, 2}};
    for (const auto& [expanded, calls] : afterEachTap) {
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->rect().center());
        // Lets the turn and the body's height come to rest. Before that, the rotation would lie
        // between its two end values and a closing body would still have some height.
        clock.runFor(250);
        EXPECT_EQ(card->isExpanded(), expanded);
        EXPECT_EQ(card->surface()->chevron()->isExpanded(), expanded);
        EXPECT_DOUBLE_EQ(card->surface()->chevron()->rotation(), ExpandChevron::restingTurns(expanded));
        EXPECT_EQ(card->surface()->bodyArea()->height() > 0, expanded);
        EXPECT_EQ(opened, calls);
    }
}

TEST(ExpandableInfoCard, AnOpenBodyShowsEveryLineOfAWrappingTextWithItsLineBreaks)
{
    TestWindow window({300, 600});
    auto* text = new StyledText(QStringLiteral("One two three four five six seven eight nine ten eleven twelve\n\nEnd"),
                                TextStyle{});
    // No subtitle: the card accepts null for it.
    auto* card = new ExpandableInfoCard(
        new StyledText(QStringLiteral("Title"), TextStyle{}), nullptr, {text}, [] {}, window.get());
    card->resize(300, 400);
    window.show();
    ManualAnimationDriver clock;
    QTest::mouseClick(card->surface()->header(), Qt::LeftButton);
    clock.runFor(250);
    // The layout may still have requests waiting in the event queue; they have to be handled
    // before the text is measured.
    QApplication::processEvents();
    const QStringList lines = text->shownLines();
    // The long sentence wraps into at least two lines at this width, and the blank line and "End"
    // make four.
    ASSERT_GE(lines.size(), 4);
    // The blank line between the two paragraphs is an entry of its own, an empty string.
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{QString(), QStringLiteral("End")}));
    EXPECT_FALSE(text->isTruncated());
    // A wrapping text needs more height the narrower it is, so the height is checked against the
    // width it really got. The width check after it rules out a text squeezed into a thin column.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_GT(text->width(), 200);
}

TEST(ExpandChevron, DefaultsAndTurn)
{
    TestWindow window;
    ManualAnimationDriver clock;
    // Both left empty, so the chevron picks its own colour and size: grey, and 24 scaled to 20.4.
    auto* chevron = new ExpandChevron(false, std::nullopt, std::nullopt, window.get());
    EXPECT_EQ(chevron->color(), QColor::fromRgba(AppPalette::kGrey));
    EXPECT_DOUBLE_EQ(chevron->iconSize(), AppScale::of(window.get(), 24));
    // Rotation is counted in turns, so 0.25 is a quarter turn and the expanded position is 0.
    EXPECT_DOUBLE_EQ(chevron->rotation(), 0.25); // pointing left
    chevron->setExpanded(true);
    clock.advanceBy(100);
    EXPECT_GT(chevron->rotation(), 0.0);
    EXPECT_LT(chevron->rotation(), 0.25);
    // 250 in total since the change, enough for the turn to end at exactly 0.
    clock.runFor(150);
    EXPECT_DOUBLE_EQ(chevron->rotation(), 0.0);
}

TEST(AppCard, ChildFillsTheSurfaceClippedToItsCorners)
{
    TestWindow window({300, 300});
    auto* child = new QWidget;
    // The child paints its whole rectangle red, corners included. Red in the card's corner would
    // therefore mean that nothing clips it.
    child->setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    child->setPalette(red);
    auto* card = new AppCard(child, std::nullopt, std::nullopt, window.get());
    card->setGeometry(10, 10, 200, 120);
    window.show();
    // The child is placed in its parent's coordinates, so it starts at 0, 0 and only its size
    // matches the surface.
    EXPECT_EQ(child->geometry(), QRect(QPoint(0, 0), card->surfaceRect().size()));
    const QImage image = card->grab().toImage();
    EXPECT_EQ(image.pixelColor(100, 60), QColor(Qt::red));                                    // edge to edge inside
    EXPECT_NE(image.pixelColor(0, 0).rgb(), QColor(Qt::red).rgb());                           // corner clipped
    // The middle of the top edge belongs to the child's area too, so the hairline there shows that
    // the border lies over the child.
    EXPECT_EQ(image.pixelColor(100, 0).rgb(), QColor::fromRgba(AppPalette::kHairline).rgb()); // border on top
}

// The clickable area is larger than the visible face by two pixels on each side; the third pixel
// out belongs to whatever lies behind.
TEST(BaseControlButton, TapsUpToTwoPixelsOutsideTheFace)
{
    TestWindow window({400, 300});
    auto* stack = new QWidget(window.get());
    stack->setGeometry(0, 0, 400, 300);
    int taps = 0;
    // Placed 20 from the top and 10 from the right, with the left distance open.
    auto* button = new BaseControlButton(
        AppIcons::kMenu, std::nullopt, [&taps] { ++taps; }, {20, std::nullopt, 10.0}, false, stack);
    window.show();
    const QRect face = button->faceGeometry();
    const int side = qRound(AppScale::of(stack, 40));
    // 40 scaled is 34, so the face starts at 400 - 10 - 34 = 356.
    EXPECT_EQ(face, QRect(400 - 10 - side, 20, side, side));

    struct Case {
        const char* name;
        QPoint at;
        bool taps;
    };
    // QRect's right() and bottom() name the last pixel inside, so adding 2 gives the second pixel
    // outside, just as subtracting 2 from left() and top() does.
    const Case cases[] = {
        {"centre", face.center(), true},
        {"2 px left", QPoint(face.left() - 2, face.center().y()), true},
        {"2 px above", QPoint(face.center().x(), face.top() - 2), true},
        {"2 px right", QPoint(face.right() + 2, face.center().y()), true},
        {"2 px below", QPoint(face.center().x(), face.bottom() + 2), true},
        {"3 px left", QPoint(face.left() - 3, face.center().y()), false},
        {"3 px below", QPoint(face.center().x(), face.bottom() + 3), false},
    };
    for (const Case& c : cases) {
        taps = 0;
        clickAt(stack, c.at);
        EXPECT_EQ(taps, c.taps ? 1 : 0) << c.name;
    }

    // Resizing the stack keeps the face at its distance from the right edge.
    stack->resize(500, 300);
    // The last pixel inside the face is 489, again because right() is one less than the edge.
    EXPECT_EQ(button->faceGeometry().right(), 500 - 10 - 1);
}

TEST(BaseControlButton, TextWinsOverIconAndActiveColour)
{
    TestWindow window({400, 300});
    auto* stack = new QWidget(window.get());
    stack->resize(400, 300);
    // The three buttons differ in their left distance, 0, 100 and 200, so they do not overlap in
    // the container.
    auto* both = new BaseControlButton(AppIcons::kMenu, QStringLiteral("3D"), {}, {0, 0.0, std::nullopt}, false, stack);
    auto* textOnly = new BaseControlButton(AppIcon{}, QStringLiteral("3D"), {}, {0, 100.0, std::nullopt}, false, stack);
    auto* iconOnly = new BaseControlButton(AppIcons::kMenu, std::nullopt, {}, {0, 200.0, std::nullopt}, true, stack);
    window.show();
    // With a text given the icon leaves no trace: the picture is the same as that of a button
    // without one. The comparison after it shows that an icon on its own does draw something
    // different.
    EXPECT_EQ(both->grab().toImage(), textOnly->grab().toImage());
    EXPECT_NE(iconOnly->grab().toImage(), textOnly->grab().toImage());
    // Face fill, away from the glyph: brand blue at alpha 0xE6 while active, black otherwise.
    const QPoint edge(int(BaseControlButton::kHalo) + 2, both->height() / 2);
    EXPECT_EQ(iconOnly->grab().toImage().pixelColor(edge).rgba(), QColor::fromRgba(AppPalette::kControlActive).rgba());
    EXPECT_EQ(textOnly->grab().toImage().pixelColor(edge).rgba(), QColor::fromRgba(AppPalette::kControlIdle).rgba());
}

TEST(PrimaryButton, PressDraggedOffCancelsAndSpringsBack)
{
    TestWindow window({400, 300});
    ManualAnimationDriver clock;
    int taps = 0;
    auto* button = new PrimaryButton(
        QStringLiteral("Go"), [&taps] { ++taps; }, {}, window.get());
    button->adjustSize();
    window.show();
    const QPoint centre = button->faceRect().center().toPoint();

    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, centre);
    // Long enough for the press animation to reach its full shrink to 0.97.
    clock.runFor(120);
    EXPECT_DOUBLE_EQ(button->faceScale(), 0.97);
    // 40 pixels past the right edge with the button still held. The release there must neither tap
    // nor leave the face shrunk.
    QTest::mouseMove(button, QPoint(button->width() + 40, centre.y()));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() + 40, centre.y()));
    clock.runFor(120);
    EXPECT_DOUBLE_EQ(button->faceScale(), 1.0);
    EXPECT_EQ(taps, 0);

    // An ordinary click afterwards shows that the cancelled press has left nothing behind that
    // blocks the next one.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Go"));
}

TEST(SidebarNavItem, LongSubtitleIsOneLineWithAnEllipsis)
{
    TestWindow window({400, 300});
    int taps = 0;
    auto* item = new SidebarNavItem(
        QStringLiteral("Units"), QStringLiteral("Temperature, depth, distance, speed and coordinates in one place"),
        AppIcons::kSettings, true, [&taps] { ++taps; }, window.get());
    // Too narrow for the long subtitle, which has to be cut instead of wrapping to a second line.
    item->setFixedWidth(260);
    window.show();
    const QStringList lines = item->subtitleText()->shownLines();
    // ASSERT, because first() on the next line needs a list that is not empty.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(item->subtitleText()->isTruncated());
    // The item was created with its selected flag on, which turns the title white.
    EXPECT_EQ(item->titleText()->style().color, QColor(Qt::white));
    QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, item->rect().center());
    EXPECT_EQ(taps, 1);
}

} // namespace
