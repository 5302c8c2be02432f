/*
 * Checks how sizes, paddings and text styles follow the body text size of the theme. A TestWindow
 * provides the theme, and a widget inside it is the context from which the AppScale and
 * InfoTextStyle helpers find their factor, body / 14 × 0.85. An unset body size, a widget without
 * a theme and a null context all count as body 14, which is why so many expected values are plain
 * multiples of 0.85. The wide split goes by the window's width instead.
 */
#include "core/ui/widgets/style/app_scale.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/info_text_style.h"

#include "tests/core/ui/widgets/widget_test_support.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(AppScale, FollowsTheBodyTextSizeOfTheTheme)
{
    struct Case {
        const char* name;
        std::optional<double> body;
        double v;
        double expected;
    };
    // With body 16, 10 becomes 10 × 16 / 14 × 0.85, about 9.71; with no body size the fraction is
    // 1 and 8.5 remains.
    const Case cases[] = {
        {"unset body size counts as 14", std::nullopt, 10, 8.5},
        {"body 16 grows proportionally", 16, 10, 10 * (16.0 / 14) * 0.85},
        {"negative sizes keep their sign", std::nullopt, -5, -4.25},
        {"zero", 18, 0, 0},
    };
    for (const Case& c : cases) {
        TestWindow window({400, 300}, c.body);
        // The child has no theme of its own, so the size has to be found through its parent.
        auto* child = new QWidget(window.get());
        EXPECT_DOUBLE_EQ(AppScale::of(child, c.v), c.expected) << c.name;
        EXPECT_DOUBLE_EQ(AppScale::scale(child), AppScale::of(child, 1)) << c.name;
    }
    // A view outside any theme scope uses the default theme.
    QWidget orphan;
    EXPECT_DOUBLE_EQ(AppScale::of(&orphan, 10), 8.5);
    EXPECT_DOUBLE_EQ(AppScale::of(nullptr, 10), 8.5);
}

TEST(AppScale, WideSplitFromAWindowWidthOf800)
{
    EXPECT_TRUE(AppScale::useWideSplitAt(800));
    EXPECT_FALSE(AppScale::useWideSplitAt(799.9));
    // A comparison with NaN is false, so an unknown width gives the narrow layout, as does a null
    // context.
    EXPECT_FALSE(AppScale::useWideSplitAt(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(AppScale::useWideSplit(nullptr));

    TestWindow window({800, 600});
    auto* child = new QWidget(window.get());
    EXPECT_TRUE(AppScale::useWideSplit(child));
    EXPECT_DOUBLE_EQ(AppScale::navDrawerWidth(child), 340);
    // The same window made one pixel narrower: the answer follows the current width, and the
    // drawer drops from 340 to 304 × 0.85 = 258.4.
    window->resize(799, 600);
    EXPECT_FALSE(AppScale::useWideSplit(child));
    EXPECT_DOUBLE_EQ(AppScale::navDrawerWidth(child), 304 * 0.85);
}

TEST(AppScale, NamedSizesAndPageHeader)
{
    TestWindow window;
    const QWidget* c = window.get();
    // The three parts are 10, 40 and 20 at the factor 0.85, 59.5 together. The glass leaves out
    // the first 8.5 and is 51 high.
    EXPECT_DOUBLE_EQ(AppScale::pageHeaderHeight(c), 8.5 + 34 + 17);
    EXPECT_DOUBLE_EQ(AppScale::pageHeaderGlassHeight(c), AppScale::pageHeaderHeight(c) - 8.5);
    // Margins run left, top, right, bottom: 16 and 12 scaled give 13.6 and 10.2. The header
    // padding has 4 scaled at the sides and no top.
    EXPECT_EQ(AppScale::settingsCardPadding(c), QMarginsF(13.6, 10.2, 13.6, 10.2));
    EXPECT_EQ(AppScale::settingsHeaderPadding(c), QMarginsF(3.4, 0, 3.4, 10.2));
    EXPECT_DOUBLE_EQ(AppScale::settingsMenuButtonMinWidth(c), 68);
}

TEST(AppScale, TextStyles)
{
    TestWindow window({400, 300}, 16.0);
    const QWidget* c = window.get();
    // About 0.971, so the section label's 12 comes out near 11.66.
    const double k = 16.0 / 14 * 0.85;

    const TextStyle section = AppScale::sectionLabel(c);
    EXPECT_DOUBLE_EQ(section.size, 12 * k);
    EXPECT_EQ(section.weight, 900);
    // Letter spacing does not take part in the scaling: it is 1.5 here although the body size is
    // 16.
    EXPECT_EQ(section.letterSpacing, 1.5);
    EXPECT_EQ(section.color, QColor::fromRgba(AppPalette::kGrey));

    EXPECT_EQ(AppScale::navTitle(c, true).color, QColor(Qt::white));
    EXPECT_EQ(AppScale::navTitle(c, false).color, QColor::fromRgba(AppPalette::kInk));
    EXPECT_EQ(AppScale::navSubtitle(c, true).color->alpha(), 217);
    EXPECT_EQ(AppScale::navSubtitle(c, true).family, TextStyle::Family::mono);
    // The button label leaves its colour to the button.
    EXPECT_FALSE(AppScale::settingsButtonLabel(c).color.has_value());
    // Styles derived from metaValue keep its monospaced family.
    EXPECT_EQ(AppScale::settingsMetaSecondary(c).family, TextStyle::Family::mono);
    EXPECT_EQ(AppScale::settingsBadgeLabel(c).weight, 500);
    EXPECT_EQ(AppScale::settingsIdentity(c, true).weight, 500);
    EXPECT_EQ(AppScale::settingsIdentity(c, false).weight, 400);
    EXPECT_TRUE(AppScale::link(c).underline);
    EXPECT_EQ(AppScale::body(c).height, 1.5);

    // A style's size is the size its font draws at, in logical pixels.
    const TextStyle body = AppScale::body(c);
    // QFontInfo gives whole pixels, while the style's size may have a fraction; half a pixel
    // covers the rounding.
    EXPECT_NEAR(QFontInfo(body.font()).pixelSize(), body.size, 0.5);
    EXPECT_EQ(QFontInfo(body.font()).family(), QStringLiteral("Inter"));
    EXPECT_EQ(QFontInfo(AppScale::metaValue(c).font()).fixedPitch(), true);
}

TEST(InfoTextStyle, OverlayTextAndPill)
{
    TestWindow window({400, 300}, 20.0);
    const QWidget* c = window.get();
    // An explicit size is not scaled; without one it is of(15).
    EXPECT_DOUBLE_EQ(InfoTextStyle::of(c, 12.0).size, 12);
    // At body 20 this is about 18.21; the plain window below gives 15 × 0.85 = 12.75.
    EXPECT_DOUBLE_EQ(InfoTextStyle::of(c).size, AppScale::of(c, 15));
    TestWindow plain;
    EXPECT_DOUBLE_EQ(InfoTextStyle::of(plain.get()).size, 12.75);

    const TextStyle halo = InfoTextStyle::of(c);
    // ASSERT, because the lines below index the first shadow and an empty list has none.
    ASSERT_EQ(halo.shadows.size(), 1);
    EXPECT_EQ(halo.shadows[0].color, QColor(Qt::white));
    EXPECT_EQ(halo.shadows[0].offset, QPointF(0, 0));
    EXPECT_EQ(halo.shadows[0].blurRadius, 10);
    EXPECT_EQ(halo.weight, 500);
    // An explicitly empty list removes the halo; only leaving the argument out brings the white
    // one.
    EXPECT_TRUE(InfoTextStyle::of(c, std::nullopt, 500, QList<BoxShadow>{}).shadows.isEmpty());

    // The pill keeps its radius of 3 at any theme; its padding scales.
    EXPECT_EQ(InfoTextStyle::pillDecoration().radii.topLeft, 3);
    EXPECT_EQ(InfoTextStyle::pillDecoration().color.alpha(), 128);
    // At body 20 the sides are about 9.71 and the top about 4.86.
    EXPECT_DOUBLE_EQ(InfoTextStyle::pillPadding(c).left(), AppScale::of(c, 8));
    EXPECT_DOUBLE_EQ(InfoTextStyle::pillPadding(c).top(), AppScale::of(c, 4));

    // Takes no widget, so there is no theme to scale by and 11 stays 11.
    const TextStyle mono = InfoTextStyle::mono(Qt::red, 11, 700);
    EXPECT_EQ(mono.size, 11);
    EXPECT_EQ(mono.weight, 700);
    EXPECT_EQ(mono.family, TextStyle::Family::mono);
}

} // namespace
