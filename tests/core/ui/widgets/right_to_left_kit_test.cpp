// The kit in a right-to-left language: what mirrors (switches, directional icons, the order of
// an icon and its label), what keeps reading left to right inside (coordinates, values), and
// letter spacing that leaves joined letters joined.
#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/controls/editable_title_field.h"
#include "core/ui/widgets/controls/expand_chevron.h"
#include "core/ui/widgets/controls/settings_switch.h"
#include "core/ui/widgets/layout/drawer_edge_swipe.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/ui/widgets/style/icon_view.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/ui/widgets/style/text_style.h"

#include "tests/core/ui/widgets/widget_test_support.h"

#include <QGuiApplication>
#include <QImage>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Each test sets the application's direction as the localization scope would, and puts it back.
class RightToLeftKit : public ::testing::Test {
protected:
    void TearDown() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
};

// The smallest rectangle holding every pixel that is not transparent, copied out.
QImage inkOf(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) < 40)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    return image.copy(left, top, right - left + 1, bottom - top + 1);
}

QImage rendered(QWidget* view)
{
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage mirroredImage(const QImage& image)
{
    return image.mirrored(true, false);
}

// How many pixels of two pictures of one size differ by more than a little in some channel
// (antialiasing of a mirrored shape may differ by a shade at its edges).
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<int>::max();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 60 || std::abs(qGreen(p) - qGreen(q)) > 60
                || std::abs(qBlue(p) - qBlue(q)) > 60 || std::abs(qAlpha(p) - qAlpha(q)) > 60)
                ++differing;
        }
    }
    return differing;
}

TEST_F(RightToLeftKit, OnlyJoiningScriptsCountAsJoining)
{
    struct Case {
        const char16_t* text;
        bool joining;
    };
    const Case cases[] = {
        {u"الطبقات", true},     // Arabic
        {u"ܫܠܡܐ", true},        // Syriac
        {u"ߒߞߏ", true},         // N'Ko
        {u"Layers SST", false}, // Latin
        {u"שכבות", false},      // Hebrew letters do not join
        {u"レイヤー", false},   // Japanese
        {u"ชั้นข้อมูล", false},     // Thai
        {u"SST الطبقات", true}, // one joining letter is enough
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextStyle::hasJoiningLetters(QStringView(c.text)), c.joining)
            << QString::fromUtf16(c.text).toStdString();
}

// A tracked label style (the section labels') spaces Latin letters, but leaves Arabic letters
// joined: the Arabic label is exactly as wide as without tracking.
TEST_F(RightToLeftKit, LetterSpacingLeavesJoinedLettersJoined)
{
    TestWindow window;
    TextStyle tracked;
    tracked.size = 12;
    tracked.weight = 900;
    tracked.letterSpacing = 1.5;
    TextStyle plain = tracked;
    plain.letterSpacing = 0;
    auto widthOf = [&](const QString& text, const TextStyle& style) {
        StyledText label(text, style, window.get());
        label.setWrap(false);
        return label.sizeHint().width();
    };
    const QString arabic = QStringLiteral(u"الأسئلة الشائعة");
    const QString latin = QStringLiteral("FREQUENT QUESTIONS");
    EXPECT_EQ(widthOf(arabic, tracked), widthOf(arabic, plain));
    EXPECT_GT(widthOf(latin, tracked), widthOf(latin, plain) + latin.size());
    EXPECT_EQ(tracked.font(arabic).letterSpacing(), 0);
    EXPECT_EQ(tracked.font(latin).letterSpacing(), 1.5);
}

// A text with no right-to-left letter (a value with its unit, a coordinate, an address) reads
// left to right in a right-to-left window: its glyphs are drawn exactly as in English, only
// aligned to the reader's start.
TEST_F(RightToLeftKit, ValuesReadLeftToRightInARightToLeftWindow)
{
    for (const QString& value : {QStringLiteral("12.5 kn"), QStringLiteral("26.4°C"), QStringLiteral("a@b.io ok")}) {
        SCOPED_TRACE(value.toStdString());
        QImage ink[2];
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            TestWindow window({300, 60});
            QGuiApplication::setLayoutDirection(direction); // after the window's English scope
            auto* text = new StyledText(value, TextStyle{}, window.get());
            text->setWrap(false);
            text->resize(260, 30);
            // Aligned the same way in both, so only the order of the glyphs can differ.
            text->setLayoutDirection(Qt::LeftToRight);
            EXPECT_EQ(text->paragraphDirection(), Qt::LeftToRight);
            ink[direction == Qt::RightToLeft] = inkOf(rendered(text));
        }
        ASSERT_FALSE(ink[0].isNull());
        EXPECT_EQ(ink[0], ink[1]);
    }
}

// Arabic text takes the language's direction, not its first letter's; it is aligned to the
// right of its view, and a view laid out left to right on purpose still reads it from the right.
TEST_F(RightToLeftKit, ArabicParagraphsTakeTheLanguagesDirection)
{
    TestWindow window({400, 60});
    QGuiApplication::setLayoutDirection(Qt::RightToLeft); // after the window's English scope
    auto* text = new StyledText(QStringLiteral(u"SST هو درجة حرارة سطح البحر"), TextStyle{}, window.get());
    text->setWrap(false);
    text->resize(380, 30);
    EXPECT_EQ(text->paragraphDirection(), Qt::RightToLeft);
    const QImage image = rendered(text);
    const QImage ink = inkOf(image);
    ASSERT_FALSE(ink.isNull());
    // Aligned to the reader's start: the ink ends at the right edge.
    int rightmost = -1;
    for (int x = image.width() - 1; x >= 0 && rightmost < 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) >= 40) {
                rightmost = x;
                break;
            }
    EXPECT_GE(rightmost, image.width() - 3);

    text->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(text->paragraphDirection(), Qt::RightToLeft);
}

// Material's rule: arrows meaning forward or back and the log-out door mirror; other icons do not.
TEST_F(RightToLeftKit, DirectionalIconsMirrorAndOthersDoNot)
{
    struct Case {
        AppIcon icon;
        bool mirrors;
    };
    const Case cases[] = {
        {AppIcons::kArrowForward, true}, {AppIcons::kChevronLeft, true}, {AppIcons::kLogout, true},
        {AppIcons::kShare, false},       {AppIcons::kNorthEast, false},  {AppIcons::kCalendarToday, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon.codePoint));
        EXPECT_EQ(AppIcons::mirrored(c.icon, Qt::RightToLeft), c.mirrors);
        EXPECT_FALSE(AppIcons::mirrored(c.icon, Qt::LeftToRight));
    }

    // Drawn: the arrow in a right-to-left view is the left-to-right one flipped.
    QImage drawn[2];
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        TestWindow window({100, 100});
        auto* icon = new IconView(AppIcons::kArrowForward, 24, Qt::black, window.get());
        icon->setLayoutDirection(direction);
        drawn[direction == Qt::RightToLeft] = rendered(icon);
    }
    ASSERT_FALSE(inkOf(drawn[0]).isNull());
    EXPECT_GT(differingPixels(drawn[0], drawn[1]), 20);
    EXPECT_LE(differingPixels(mirroredImage(drawn[0]), drawn[1]), 3);
}

// A switch is mirrored: it stays against its row's end and "on" is towards the reader's end.
TEST_F(RightToLeftKit, SwitchesMirror)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        QImage drawn[2];
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            TestWindow window({200, 100});
            auto* toggle = new SettingsSwitch(
                on, [](bool) {}, window.get());
            toggle->setLayoutDirection(direction);
            toggle->resize(120, 48);
            drawn[direction == Qt::RightToLeft] = rendered(toggle);
        }
        EXPECT_GT(differingPixels(drawn[0], drawn[1]), 50);
        EXPECT_LE(differingPixels(mirroredImage(drawn[0]), drawn[1]), 6);
    }
}

// A closed chevron points to the reader's start; an open one points down in both directions.
TEST_F(RightToLeftKit, ChevronsMirror)
{
    for (const bool expanded : {false, true}) {
        SCOPED_TRACE(expanded);
        QImage drawn[2];
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            TestWindow window({100, 100});
            auto* chevron = new ExpandChevron(expanded, Qt::black, 24, window.get());
            chevron->setLayoutDirection(direction);
            drawn[direction == Qt::RightToLeft] = rendered(chevron);
        }
        EXPECT_LE(differingPixels(mirroredImage(drawn[0]), drawn[1]), 3);
        if (!expanded) {
            EXPECT_GT(differingPixels(drawn[0], drawn[1]), 20);
        }
    }
}

// A coordinate reads left to right in every language and still sits at its reader's start,
// following its surroundings when their direction changes.
TEST_F(RightToLeftKit, CoordinatesReadLeftToRightAtTheReadersStart)
{
    TestWindow window({300, 60});
    auto* row = new QWidget(window.get());
    row->setLayoutDirection(Qt::RightToLeft);
    EditableCoordinateText::Options options;
    options.textAlign = Qt::AlignLeft | Qt::AlignVCenter;
    auto* field = new EditableCoordinateText(QStringLiteral("45.5000, -12.2500"), options, row);
    EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(field->alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter), Qt::AlignRight);
    EXPECT_TRUE(field->alignment() & Qt::AlignVCenter);

    row->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(field->alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter), Qt::AlignLeft);
}

// A title the user named in Latin letters still starts where its reader starts: at the right of
// a right-to-left sheet.
TEST_F(RightToLeftKit, TitlesStartAtTheReadersStart)
{
    TestWindow window({300, 60});
    auto* row = new QWidget(window.get());
    row->setLayoutDirection(Qt::RightToLeft);
    auto* title = new EditableTitleField(QStringLiteral("Canyon edge"), {}, std::nullopt, false, row);
    const auto horizontal = [title] {
        return title->alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
    };
    EXPECT_EQ(horizontal(), Qt::AlignRight);
    row->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(horizontal(), Qt::AlignLeft);
}

// The edge swipe: only a press on the left edge that moves inwards past the slop pulls the
// drawer; it settles open from half way.
TEST(DrawerEdgeSwipe, PullsFromTheEdgeAndSettlesByHowFarItCame)
{
    struct Case {
        const char* name;
        QPointF press;
        QList<QPointF> moves;
        std::optional<double> lastOpenness;
        std::optional<bool> open;
    };
    const Case cases[] = {
        {"pulled past half", {5, 300}, {{10, 301}, {20, 302}, {205, 303}}, 0.5, true},
        {"pulled a little", {5, 300}, {{30, 300}, {85, 300}}, 0.2, false},
        {"within the slop", {5, 300}, {{12, 300}}, std::nullopt, std::nullopt},
        {"off the edge", {25, 300}, {{300, 300}}, std::nullopt, std::nullopt},
        {"a vertical drag", {5, 300}, {{7, 340}, {300, 340}}, std::nullopt, std::nullopt},
        {"pulled beyond the drawer", {0, 10}, {{900, 10}}, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawerEdgeSwipe swipe(400);
        swipe.press(c.press);
        std::optional<double> openness;
        for (const QPointF& at : c.moves)
            openness = swipe.move(at);
        ASSERT_EQ(openness.has_value(), c.lastOpenness.has_value());
        if (openness) {
            EXPECT_NEAR(*openness, *c.lastOpenness, 1e-9);
        }
        EXPECT_EQ(swipe.release(c.moves.back()), c.open);
        EXPECT_FALSE(swipe.isSwiping());
    }
}

} // namespace
