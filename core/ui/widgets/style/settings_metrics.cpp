/*
 * Gives settings rows and controls their shared measures, scaled for the widget passed in, apart
 * from the text field width, which follows from widths the caller supplies.
 */
#include "core/ui/widgets/style/settings_metrics.h"

#include "core/ui/widgets/style/app_scale.h"

#include <algorithm>

double settingsRowHeight(const QWidget* c)
{
    return AppScale::of(c, 48);
}
double settingsControlHeight(const QWidget* c)
{
    return AppScale::of(c, 36);
}
double settingsControlIconSize(const QWidget* c)
{
    return AppScale::of(c, 20);
}
QMarginsF settingsControlPadding(const QWidget* c)
{
    return {AppScale::of(c, 12), 0, AppScale::of(c, 12), 0};
}

QMarginsF settingsExpandableBodyPadding(const QWidget* c)
{
    const double down = AppScale::of(c, 10);
    return {AppScale::of(c, 16), down, AppScale::of(c, 8), down};
}

double settingsTextFieldWidth(double innerWidth, double maxWidth)
{
    // Raising a negative maxWidth to 0 keeps the bounds ordered, as std::clamp requires. Inner
    // width 500 with maximum 200 gives 300, cut to 200.
    return std::clamp(0.6 * innerWidth, 0.0, std::max(0.0, maxWidth));
}
