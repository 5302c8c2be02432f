/*
 * Builds the text styles and pill shape for text over the map. Sizes passed in by the caller are
 * used as they are, while the default font size and the padding go through AppScale for the given
 * widget.
 */
#include "core/ui/widgets/style/info_text_style.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

TextStyle InfoTextStyle::of(const QWidget* context, std::optional<double> fontSize, int fontWeight,
                            std::optional<QList<BoxShadow>> shadows)
{
    TextStyle s;
    s.family = TextStyle::Family::mono;
    s.size = fontSize ? *fontSize : AppScale::of(context, 15);
    s.weight = fontWeight;
    s.color = QColor::fromRgba(AppPalette::kBlack);
    // The optional tells an omitted argument, which gets the halo, from an empty list, which stays
    // empty and draws no shadow.
    s.shadows = shadows ? *shadows : QList<BoxShadow>{BoxShadow{QColor(Qt::white), QPointF(0, 0), 10}};
    return s;
}

TextStyle InfoTextStyle::mono(const QColor& color, double fontSize, std::optional<int> fontWeight,
                              std::optional<double> height)
{
    TextStyle s;
    s.family = TextStyle::Family::mono;
    s.size = fontSize;
    s.color = color;
    // Without a weight the style keeps TextStyle's default of 400, not the 500 that of() defaults
    // to.
    if (fontWeight)
        s.weight = *fontWeight;
    s.height = height;
    return s;
}

BoxDecoration InfoTextStyle::pillDecoration()
{
    BoxDecoration d;
    d.color = AppPalette::withAlpha(AppPalette::kWhite, 0x80);
    d.radii = CornerRadii::all(3);
    return d;
}

QMarginsF InfoTextStyle::pillPadding(const QWidget* context)
{
    const double across = AppScale::of(context, 8);
    const double down = AppScale::of(context, 4);
    return {across, down, across, down};
}
