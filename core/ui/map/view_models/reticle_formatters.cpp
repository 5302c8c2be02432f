#include "core/ui/map/view_models/reticle_formatters.h"

#include "core/data/content/fish_table.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/number_text.h"
#include "core/utils/numbering_system.h"

#include <algorithm>
#include <cmath>

namespace {

double metresToDepthUnit(double metres, DepthUnit unit)
{
    switch (unit) {
    case DepthUnit::feet:
        return metres * 3.28084;
    case DepthUnit::fathoms:
        return metres * 0.546807;
    case DepthUnit::meters:
        break;
    }
    return metres;
}

// The nearest multiple of `step`, halves away from zero.
double nearestMultiple(double value, double step)
{
    return NumberText::roundHalfAwayFromZero(value / step) * step;
}

QString integerText(double value)
{
    return QString::number(static_cast<qint64>(value));
}

QString withUnit(const QString& value, const QString& unit)
{
    return SettingsViewModel::formatWithUnit(value, unit);
}

QString prefixFor(DataPointRangeStatus status)
{
    switch (status) {
    case DataPointRangeStatus::above:
        return QStringLiteral(">");
    case DataPointRangeStatus::below:
        return QStringLiteral("<");
    case DataPointRangeStatus::inRange:
        break;
    }
    return {};
}

QString diveVisibility(double metres, const SettingsViewModel& settings)
{
    const double n = std::max(1.0, NumberText::roundHalfAwayFromZero(metresToDepthUnit(metres, settings.depthUnit())));
    double shown;
    if (n >= 61)
        shown = nearestMultiple(n, 20);
    else if (n >= 41)
        shown = nearestMultiple(n, 10);
    else if (n >= 11)
        shown = nearestMultiple(n, 5);
    else
        shown = std::max(1.0, nearestMultiple(n, 2));
    return integerText(shown);
}

QString seaSurfaceTemperature(double fahrenheit, bool hasPrefix, const SettingsViewModel& settings)
{
    const double t = settings.tempUnit() == TempUnit::fahrenheit ? fahrenheit : (fahrenheit - 32) * 5 / 9;
    QString text = NumberText::fixed(t, 1);
    if (hasPrefix && text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

double currentSpeed(double metresPerSecond, SpeedUnit unit)
{
    switch (unit) {
    case SpeedUnit::kmh:
        return metresPerSecond * 3.6;
    case SpeedUnit::knots:
        return metresPerSecond * 1.94384;
    case SpeedUnit::mph:
        return metresPerSecond * 2.23694;
    }
    return metresPerSecond;
}

} // namespace

std::optional<QString> ReticleFormatters::depth(const ReticleState& state, const SettingsViewModel& settings,
                                                const QString& localeName)
{
    if (!state.depth || !(*state.depth > 1))
        return std::nullopt;
    double shown = nearestMultiple(metresToDepthUnit(*state.depth, settings.depthUnit()), 5);
    if (shown > 500)
        shown = nearestMultiple(shown, 10);
    if (shown > 5000)
        shown = nearestMultiple(shown, 100);
    const QString grouped = NumberingSystem::groupedInteger(static_cast<qint64>(shown), localeName);
    return withUnit(grouped, settings.depthLabel());
}

std::optional<QString> ReticleFormatters::dataLabel(const AppLocalizations& l10n, const ReticleState& state)
{
    if (!state.layer)
        return std::nullopt;
    const QString& layer = *state.layer;
    if (layer == QLatin1String("Productivity")) {
        if (state.instrument == QLatin1String("Aggregation"))
            return QStringLiteral("AGG");
        if (state.instrument)
            if (const std::optional<FishId> fish = fishIdFromName(*state.instrument))
                return fishReadoutCode(*fish);
        return QStringLiteral("HAB");
    }
    if (layer == QLatin1String("True"))
        return l10n.layerTrueColorShort();
    if (layer == QLatin1String("Chl"))
        return l10n.layerChlorophyllShort();
    if (layer == QLatin1String("SST"))
        return l10n.layerSSTShort();
    if (layer == QLatin1String("Currents"))
        return l10n.layerCurrents();
    if (layer == QLatin1String("Dive Visibility"))
        return l10n.layerDiveVisibility();
    if (layer == QLatin1String("Sea Surface Height"))
        return l10n.layerSeaSurfaceHeightShort();
    if (layer == QLatin1String("Mixed Layer Depth"))
        return QStringLiteral("MLD");
    if (layer == QLatin1String("SSS"))
        return QStringLiteral("SSS");
    if (layer == QLatin1String("Dissolved Oxygen"))
        return l10n.layerDissolvedOxygenShort();
    return std::nullopt;
}

bool ReticleFormatters::dataValueIsRenderable(const ReticleState& state)
{
    if (!state.value)
        return false;
    if (state.rangeStatus != DataPointRangeStatus::inRange)
        return true;
    if (state.layer == QLatin1String("Sea Surface Height"))
        return std::abs(*state.value) > 1e-9;
    return *state.value > 0;
}

std::optional<QString> ReticleFormatters::dataValue(const ReticleState& state, const SettingsViewModel& settings)
{
    if (!dataValueIsRenderable(state) || !state.layer)
        return std::nullopt;
    const double v = state.bound.value_or(*state.value);
    const QString prefix = prefixFor(state.rangeStatus);
    const QString& layer = *state.layer;

    if (layer == QLatin1String("Dive Visibility"))
        return withUnit(prefix + diveVisibility(v, settings), settings.depthLabel());
    if (layer == QLatin1String("Chl"))
        return withUnit(prefix + NumberText::fixed(v, 2), QStringLiteral("mg/m³"));
    if (layer == QLatin1String("SST"))
        return withUnit(prefix + seaSurfaceTemperature(v, !prefix.isEmpty(), settings), settings.tempLabel());
    if (layer == QLatin1String("Currents"))
        return withUnit(prefix + NumberText::fixed(currentSpeed(v, settings.speedUnit()), 1), settings.speedLabel());
    if (layer == QLatin1String("Sea Surface Height")) {
        const double cm = v * 100;
        return withUnit(prefix + (cm >= 0 ? QStringLiteral("+") : QString()) + NumberText::fixed(cm, 0),
                        QStringLiteral("cm"));
    }
    if (layer == QLatin1String("Mixed Layer Depth"))
        return withUnit(
            prefix + integerText(NumberText::roundHalfAwayFromZero(metresToDepthUnit(v, settings.depthUnit()))),
            settings.depthLabel());
    if (layer == QLatin1String("SSS"))
        return withUnit(prefix + NumberText::fixed(v, 1), QStringLiteral("PSU"));
    if (layer == QLatin1String("Dissolved Oxygen"))
        return withUnit(prefix + NumberText::fixed(v, 0), QStringLiteral("mmol/m³"));
    if (layer == QLatin1String("Productivity")) {
        const double score = std::clamp(v, 0.0, 1.0);
        const int level = std::clamp(static_cast<int>(std::ceil(score * 5)), 1, 5);
        return prefix + QString::number(level) + QStringLiteral("/5");
    }
    return std::nullopt;
}
