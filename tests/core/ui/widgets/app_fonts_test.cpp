// The bundled faces: every icon the interface names exists in the face of its style, a drawer
// icon's outlined face draws differently from its filled one, Roboto Mono is what monospaced
// text gets, and the settings text field draws its own brand-blue cursor.
#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/style/app_fonts.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/text_style.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/test_support.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Maps an icon's style to the face that holds its glyph. `filled` leaves the switch through
// `break` and shares the last return, so a value outside the three styles also gets the filled
// face.
AppFonts::IconFace faceOf(AppIcon icon)
{
    switch (icon.style) {
    case AppIcon::Style::outlined:
        return AppFonts::IconFace::outlined;
    case AppIcon::Style::round:
        return AppFonts::IconFace::round;
    case AppIcon::Style::filled:
        break;
    }
    return AppFonts::IconFace::filled;
}

// Paints the icon at size 40 into a 48 × 48 image with nothing else in it, so whatever alpha the
// image holds afterwards comes from the glyph.
QImage drawn(AppIcon icon)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Without this fill the alpha counts below would read
    // leftovers from memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    AppIcons::paint(painter, icon, QRectF(0, 0, 48, 48), 40, Qt::black);
    return image;
}

// Counts the pixels that are more than half opaque: alpha 129 counts, 128 does not. Faint
// antialiased edges are left out that way.
int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

TEST(AppFontsTest, EveryBundledFaceLoads)
{
    const AppFonts::Report& report = AppFonts::load();
    // On failure the message lists the faces the report holds as missing.
    EXPECT_TRUE(report.complete()) << report.missing.join(", ").toStdString();
}

TEST(AppFontsTest, EveryNamedIconHasAGlyphInTheFaceOfItsStyle)
{
    struct Row {
        const char* name;
        AppIcon icon;
    };
    const Row rows[] = {
        {"explore", AppIcons::kExplore},
        {"explore outlined", AppIcons::kExploreOutlined},
        {"menu_book", AppIcons::kMenuBook},
        {"menu_book outlined", AppIcons::kMenuBookOutlined},
        {"info", AppIcons::kInfo},
        {"info_outline", AppIcons::kInfoOutline},
        {"settings", AppIcons::kSettings},
        {"settings outlined", AppIcons::kSettingsOutlined},
        {"straighten rounded", AppIcons::kStraightenRounded},
        {"person_outline", AppIcons::kPersonOutline},
        {"sensors rounded", AppIcons::kSensorsRounded},
        {"timeline rounded", AppIcons::kTimelineRounded},
        {"place outlined", AppIcons::kPlaceOutlined},
        {"route outlined", AppIcons::kRouteOutlined},
        {"satellite_alt outlined", AppIcons::kSatelliteAltOutlined},
        {"ios_share", AppIcons::kIosShare},
        {"delete_outline", AppIcons::kDeleteOutline},
    };
    // Asks two things of each icon: that the face knows the code point, and that painting it
    // really leaves ink. The 24 here is only the size of the face being asked; the drawing uses
    // its own 40.
    for (const Row& row : rows) {
        const QRawFont face = AppFonts::iconFace(faceOf(row.icon), 24);
        ASSERT_TRUE(face.isValid()) << row.name;
        EXPECT_TRUE(face.supportsCharacter(uint(row.icon.codePoint))) << row.name;
        // At least 21 solid pixels out of 2304, which an empty glyph cannot reach.
        EXPECT_GT(inkedPixels(drawn(row.icon)), 20) << row.name;
    }
}

TEST(AppFontsTest, SelectedAndUnselectedDrawerIconsLookDifferent)
{
    // The outlined icon comes first in each pair; the names bound in the loop rely on that order.
    const std::pair<AppIcon, AppIcon> pairs[] = {{AppIcons::kExploreOutlined, AppIcons::kExplore},
                                                 {AppIcons::kMenuBookOutlined, AppIcons::kMenuBook},
                                                 {AppIcons::kInfoOutline, AppIcons::kInfo},
                                                 {AppIcons::kSettingsOutlined, AppIcons::kSettings}};
    for (const auto& [outlined, filled] : pairs) {
        // Not the same glyph twice (menu_book's two faces differ only in a few strokes).
        const QImage a = drawn(outlined), b = drawn(filled);
        // Counts the pixels that are solid in one image and not in the other, with the same limit
        // as inkedPixels. Alphas 200 and 140 count as equal, 200 and 100 as one difference.
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += (qAlpha(a.pixel(x, y)) > 128) != (qAlpha(b.pixel(x, y)) > 128) ? 1 : 0;
        EXPECT_GE(differing, 8) << int(filled.codePoint);
    }
}

TEST(AppFontsTest, MonospacedTextIsRobotoMono)
{
    TextStyle style;
    style.family = TextStyle::Family::mono;
    // QFontInfo names the font that was really matched, while QFont would only repeat the family
    // asked for. A silent substitute therefore fails here.
    EXPECT_EQ(QFontInfo(style.font()).family(), "Roboto Mono");
}

TEST(AppFontsTest, SettingsTextFieldDrawsABrandBlueCursorOneAndAHalfWide)
{
    TestWindow window{{400, 120}};
    TextFieldController controller(QStringLiteral("10110"));
    auto* field = new SettingsTextField(&controller, {}, window.get());
    field->setGeometry(20, 20, 300, field->height());
    window.show();
    // Showing the window may already have given the field the focus, so it is taken away first:
    // without focus there is no cursor bar.
    field->clearFocus();
    EXPECT_EQ(field->cursorBar(), std::nullopt);
    field->setFocus();
    // Focus can arrive only after the window system's events are handled, hence the wait instead
    // of a plain check.
    ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }));
    // Moves the cursor behind the last character without selecting; the comparison with the text's
    // end depends on it.
    field->end(false);
    const std::optional<QRectF> bar = field->cursorBar();
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(bar->width(), 1.5);
    // The window sets no body size, so this is 13 × 0.85 = 11.05.
    EXPECT_DOUBLE_EQ(bar->height(), AppScale::of(field, 13));
    // Drawn in brand blue: the pixel column at the bar's left edge is blue mid-height.
    const QImage image = field->grab().toImage();
    // A bar 1.5 wide cannot fill whole pixels on both sides, so an edge may be blended with the
    // background. The colour is therefore tested by ranges, not by an exact value.
    const QColor pixel = image.pixelColor(int(bar->x()), int(bar->center().y()));
    EXPECT_LT(pixel.red(), 90);
    EXPECT_GT(pixel.blue(), 100);
    EXPECT_GT(pixel.blue(), pixel.red() + 50);
    // And right after the text: the cursor follows the text's end.
    const int textEnd = field->fontMetrics().horizontalAdvance(QStringLiteral("10110"));
    EXPECT_GT(bar->x(), textEnd);
}

} // namespace
