/*
 * Turns design sizes into the lengths and text styles the views use, all scaled by one rule. A
 * size enters as a plain number, the theme found from the asking widget supplies the body text
 * size, and the product comes back in logical pixels. Nothing is stored, so each call reads the
 * theme again and a changed text size shows at the next call. Text styles start from one helper
 * that scales the size, and some settings and navigation styles are variations of the mono
 * metadata style.
 */
#include "core/ui/widgets/style/app_scale.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_theme.h"

#include <QWidget>

namespace {

constexpr double kDefaultBodySize = 14;
constexpr double kFactor = 0.85;
constexpr double kWideSplitWidth = 800;

// Takes the unscaled design size and scales it here, so callers must not pass a value that has
// already been through of().
TextStyle style(const QWidget* c, double size, int weight, std::optional<QColor> color,
                TextStyle::Family family = TextStyle::Family::sans)
{
    TextStyle s;
    s.family = family;
    s.size = AppScale::of(c, size);
    s.weight = weight;
    s.color = color;
    return s;
}

QColor rgba(QRgb c)
{
    return QColor::fromRgba(c);
}

} // namespace

double AppScale::ofBodySize(std::optional<double> bodyTextSize, double v)
{
    // With no theme size the ratio is 1 and only the 0.85 remains: 16 gives 13.6. A body size of
    // 21 gives 16 × 1.5 × 0.85 = 20.4.
    const double u = bodyTextSize.value_or(kDefaultBodySize);
    return (v * (u / kDefaultBodySize)) * kFactor;
}

double AppScale::of(const QWidget* context, double v)
{
    return ofBodySize(AppTheme::of(context).bodyTextSize, v);
}

double AppScale::unit(const QWidget* context)
{
    // This is the theme's raw size without the 0.85 factor: with no size set it is 14, while
    // scale() is 0.85.
    return AppTheme::of(context).bodyTextSize.value_or(kDefaultBodySize);
}

double AppScale::scale(const QWidget* context)
{
    return of(context, 1);
}

bool AppScale::useWideSplitAt(double windowWidth)
{
    // The limit is compared with the unscaled window width, so a larger text size does not move
    // it. A comparison with NaN is false, which selects the narrow layout.
    return windowWidth >= kWideSplitWidth;
}

bool AppScale::useWideSplit(const QWidget* context)
{
    if (!context)
        return false;
    // Measures the top-level window and not the view itself, so a narrow pane inside a wide window
    // still counts as wide.
    return useWideSplitAt(context->window()->width());
}

double AppScale::topSafeAreaInset(const QWidget*)
{
    return 0;
}
double AppScale::bottomSafeAreaInset(const QWidget*)
{
    return 0;
}
double AppScale::keyboardInset(const QWidget*)
{
    return 0;
}

double AppScale::navDrawerWidth(const QWidget* c)
{
    // At the default text size this is 340 in a wide window and 258.4 in a narrow one.
    return useWideSplit(c) ? of(c, 400) : of(c, 304);
}
double AppScale::navItemGap(const QWidget* c)
{
    return of(c, 8);
}
double AppScale::navIconGap(const QWidget* c)
{
    return of(c, 16);
}
double AppScale::navIconSize(const QWidget* c)
{
    return of(c, 22);
}
double AppScale::navRadius(const QWidget* c)
{
    return of(c, 12);
}

QMarginsF AppScale::navItemPadding(const QWidget* c)
{
    const double across = of(c, 20);
    const double down = of(c, 16);
    // QMarginsF takes left, top, right, bottom.
    return {across, down, across, down};
}

double AppScale::pageHeaderHeight(const QWidget* c)
{
    // At the default text size this is 8.5 + 34 + 0 + 17 = 59.5.
    return of(c, 10) + of(c, 40) + topSafeAreaInset(c) + of(c, 20);
}

double AppScale::pageHeaderGlassHeight(const QWidget* c)
{
    // Derived from the full height so that both change together: 59.5 − 8.5 = 51 at the default
    // text size.
    return pageHeaderHeight(c) - of(c, 10);
}

QMarginsF AppScale::settingsCardPadding(const QWidget* c)
{
    const double across = of(c, 16);
    const double down = of(c, 12);
    return {across, down, across, down};
}

QMarginsF AppScale::settingsHeaderPadding(const QWidget* c)
{
    const double across = of(c, 4);
    // No top margin; the gap lies below the header only.
    return {across, 0, across, of(c, 12)};
}

double AppScale::settingsChevronSize(const QWidget* c)
{
    return of(c, 24);
}
double AppScale::settingsMenuButtonMinWidth(const QWidget* c)
{
    return of(c, 80);
}

TextStyle AppScale::body(const QWidget* c)
{
    TextStyle s = style(c, 15, 400, rgba(AppPalette::kInk));
    s.height = 1.5;
    return s;
}

TextStyle AppScale::bodySecondary(const QWidget* c)
{
    TextStyle s = style(c, 15, 400, rgba(AppPalette::kGrey));
    s.height = 1.5;
    return s;
}

TextStyle AppScale::caption(const QWidget* c)
{
    TextStyle s = style(c, 14, 400, rgba(AppPalette::kGrey));
    s.height = 1.4;
    return s;
}

TextStyle AppScale::captionStrong(const QWidget* c)
{
    return style(c, 14, 600, rgba(AppPalette::kGrey));
}
TextStyle AppScale::cardTitle(const QWidget* c)
{
    return style(c, 16, 700, rgba(AppPalette::kInk));
}

TextStyle AppScale::cardSubtitle(const QWidget* c)
{
    TextStyle s = style(c, 14, 400, rgba(AppPalette::kGrey));
    s.italic = true;
    s.height = 1.4;
    return s;
}

TextStyle AppScale::pageTitle(const QWidget* c)
{
    return style(c, 22, 700, rgba(AppPalette::kInk));
}

TextStyle AppScale::tip(const QWidget* c)
{
    TextStyle s = style(c, 14, 500, rgba(AppPalette::kBrandBlue));
    s.height = 1.4;
    return s;
}

TextStyle AppScale::link(const QWidget* c)
{
    TextStyle s = style(c, 14, 600, rgba(AppPalette::kBrandBlue));
    s.underline = true;
    s.decorationColor = rgba(AppPalette::kBrandBlue);
    return s;
}

TextStyle AppScale::sectionLabel(const QWidget* c)
{
    TextStyle s = style(c, 12, 900, rgba(AppPalette::kGrey));
    s.letterSpacing = 1.5;
    return s;
}

TextStyle AppScale::metaLabel(const QWidget* c)
{
    // Alpha 0xCC is 204 of 255, so the grey is 80% opaque.
    TextStyle s = style(c, 11, 700, AppPalette::withAlpha(AppPalette::kGrey, 0xCC));
    s.letterSpacing = 0.5;
    return s;
}

TextStyle AppScale::metaValue(const QWidget* c)
{
    return style(c, 13, 400, rgba(AppPalette::kInk), TextStyle::Family::mono);
}

TextStyle AppScale::settingsLabel(const QWidget* c)
{
    return style(c, 16, 600, rgba(AppPalette::kInk));
}

TextStyle AppScale::settingsMetaSecondary(const QWidget* c)
{
    // Keeps the mono family and weight 400 of metaValue(). The size is replaced from the design
    // value 12, not multiplied onto the already scaled 13.
    TextStyle s = metaValue(c);
    s.size = of(c, 12);
    s.color = rgba(AppPalette::kGrey);
    return s;
}

TextStyle AppScale::settingsBadgeLabel(const QWidget* c)
{
    TextStyle s = metaValue(c);
    s.size = of(c, 11);
    // Heavier than the 400 that metaValue() sets.
    s.weight = 500;
    s.color = rgba(AppPalette::kGrey);
    return s;
}

TextStyle AppScale::settingsGroupLabel(const QWidget* c)
{
    TextStyle s = style(c, 12, 600, AppPalette::withAlpha(AppPalette::kGrey, 0xC8));
    s.letterSpacing = 0.2;
    return s;
}

TextStyle AppScale::settingsFieldValue(const QWidget* c)
{
    TextStyle s = style(c, 13, 500, rgba(AppPalette::kInk), TextStyle::Family::mono);
    s.letterSpacing = 0.2;
    return s;
}

TextStyle AppScale::settingsButtonLabel(const QWidget* c)
{
    TextStyle s = style(c, 13, 700, std::nullopt);
    s.letterSpacing = 0.3;
    return s;
}

TextStyle AppScale::settingsIdentity(const QWidget* c, bool emphasised)
{
    // Emphasis changes the weight alone; size and colour stay the same.
    return style(c, 14, emphasised ? 500 : 400, rgba(AppPalette::kInk));
}

TextStyle AppScale::navTitle(const QWidget* c, bool selected)
{
    TextStyle s = style(c, 16, 600, rgba(selected ? AppPalette::kWhite : AppPalette::kInk));
    s.letterSpacing = 0.3;
    return s;
}

TextStyle AppScale::navSubtitle(const QWidget* c, bool selected)
{
    TextStyle s = metaValue(c);
    s.size = of(c, 12);
    // Alpha 217 of 255 leaves the white about 85% opaque on a selected item, a little weaker than
    // the solid white of navTitle().
    s.color = selected ? AppPalette::withAlpha(AppPalette::kWhite, 217) : rgba(AppPalette::kGrey);
    return s;
}
