/*
 * Turns slider positions in 0..1 into layer values and back, and keeps a two-thumb range within
 * the rules of its data type. sync() loads the positions from the mask, drag() constrains each
 * proposal against the positions held so far, and finish() returns the resulting band in layer
 * units. All three share _sliderValues, which the shown positions and values are read from. The
 * static helpers hold no state and take what they need from a Layer snapshot.
 */
#include "core/ui/map/view_models/range_mask_picker_logic.h"

#include "core/ui/map/view_models/map_view_model.h"
#include "core/utils/number_text.h"

#include <QHash>

#include <algorithm>
#include <cmath>

const QString RangeMaskPickerLogic::kSeaSurfaceHeight = QStringLiteral("Sea Surface Height");

namespace {

constexpr double kSlaMinHalfWidth = 0.1;
constexpr double kSlaMaxHalfWidth = 1.5;
constexpr double kMovedEpsilon = 1e-9;
constexpr QChar kMinusSign = QChar(0x2212);

const QHash<QString, RangeMaskPickerLogic::Rule>& rules()
{
    // Built on the first call, which reads kSeaSurfaceHeight; do not call this from another file's
    // static initialisation, where that string may not be constructed yet.
    static const QHash<QString, RangeMaskPickerLogic::Rule> table{
        {QStringLiteral("SST"), {std::nullopt, 0, 40}},
        {QStringLiteral("Chl"), {std::nullopt, 0, 42}},
        {QStringLiteral("Currents"), {0.1, 0.3, 48}},
        {QStringLiteral("SSS"), {0.5, 1, 34}},
        {QStringLiteral("Dissolved Oxygen"), {25, 20, 38}},
        {RangeMaskPickerLogic::kSeaSurfaceHeight, {0.1, 0, 52}},
        {QStringLiteral("Mixed Layer Depth"), {std::nullopt, 0, 44}},
    };
    return table;
}

// The number and its unit text; the unit is shown only when it has one or two characters.
QString withShortUnit(const QString& number, const QString& unit)
{
    if (unit.size() == 1 || unit.size() == 2)
        return SettingsViewModel::formatWithUnit(number, unit);
    return number;
}

double toLayer(double t, const RangeMaskPickerLogic::Layer& layer)
{
    return RangeMaskMath::normalizedToLinear(layer.isLog, t, layer.bounds.min, layer.bounds.max);
}

} // namespace

RangeMaskPickerLogic::Layer RangeMaskPickerLogic::layerOf(const MapViewModel& map)
{
    return {.dataType = map.selectedDataType().value_or(QString()),
            .bounds = map.getRangeMaskBoundsForDataType(),
            .defaultRange = map.getDefaultRangeForDataType(),
            .isLog = map.isLogarithmicRange(),
            .isDivergent = map.isDivergentRange(),
            .maskMin = map.rangeMaskMin(),
            .maskMax = map.rangeMaskMax()};
}

RangeMaskPickerLogic::Rule RangeMaskPickerLogic::ruleFor(const QString& dataType, bool isLog, bool isDivergent)
{
    const auto found = rules().constFind(dataType);
    if (found != rules().cend())
        return *found;
    // Types outside the table get a continuous slider with no gap; divergent is tested before log,
    // so a layer that is both gets width 46.
    return {std::nullopt, 0, isDivergent ? 46.0 : isLog ? 40.0 : 30.0};
}

std::optional<int> RangeMaskPickerLogic::divisionsFor(const Layer& layer)
{
    const Rule rule = ruleFor(layer.dataType, layer.isLog, layer.isDivergent);
    // Written as a negated comparison so that a NaN step is refused along with zero and negative
    // ones.
    if (!rule.step || !(*rule.step > 0))
        return std::nullopt;
    // Bounds 0 to 2 with step 0.1 give 20 divisions; rounding absorbs floating-point error in the
    // quotient. Less than one division, or NaN, falls back to a continuous slider.
    const double divisions = std::round((layer.bounds.max - layer.bounds.min) / *rule.step);
    if (!(divisions >= 1))
        return std::nullopt;
    return static_cast<int>(divisions);
}

QString RangeMaskPickerLogic::formatValue(const QString& dataType, double value, bool isDivergent, Units units)
{
    QString number;
    QString unit;
    if (dataType == QLatin1String("SST")) {
        const bool celsius = units.temp == TempUnit::celsius;
        // Layer values are in °F, so 77 prints as 25 in Celsius and stays 77 otherwise.
        number = NumberText::fixed(celsius ? (value - 32) * 5 / 9 : value, 0);
        unit = unitLabel(units.temp);
    } else if (dataType == QLatin1String("Chl")) {
        number = NumberText::fixed(value, value < 1 ? 2 : 1);
        unit = QStringLiteral("mg/m³");
    } else if (dataType == QLatin1String("Currents")) {
        // Layer speeds are in m/s: 0.3 becomes 1.08 km/h and prints as 1.1. Any unit other than
        // km/h and knots takes the mph factor.
        const double factor = units.speed == SpeedUnit::kmh ? 3.6 : units.speed == SpeedUnit::knots ? 1.94384 : 2.23694;
        number = NumberText::fixed(value * factor, 1);
        unit = unitLabel(units.speed);
    } else if (dataType == QLatin1String("SSS")) {
        number = NumberText::fixed(value, 1);
        unit = QStringLiteral("PSU");
    } else if (dataType == QLatin1String("Dissolved Oxygen")) {
        number = NumberText::fixed(value, 0);
        unit = QStringLiteral("mmol/m³");
    } else if (dataType == kSeaSurfaceHeight) {
        // The sign is dropped here and put back by the divergent step below, which reads it from
        // `value`: -0.3 becomes "0.3" and then gets its minus.
        number = NumberText::fixed(std::abs(value), 1);
        unit = QStringLiteral("m");
    } else if (dataType == QLatin1String("Mixed Layer Depth")) {
        number = NumberText::fixed(value, 0);
        unit = QStringLiteral("m");
    } else {
        number = NumberText::fixed(value, 0);
    }
    if (isDivergent) {
        // The sign follows the printed number, so a value that rounds to 0 reads "0.0", never "−0.0".
        if (number.toDouble() != 0) {
            if (number.startsWith(u'-'))
                number.remove(0, 1);
            number.prepend(value > 0 ? QChar(u'+') : kMinusSign);
        }
    }
    return withShortUnit(number, unit);
}

SliderRange RangeMaskPickerLogic::centeredSlaValues(double halfWidth, ValueRange bounds)
{
    // The band has to fit on both sides of 0, so the nearer bound limits it: bounds -1 to 2 give a
    // limit of 1.
    const double limit = std::min({bounds.max, -bounds.min, kSlaMaxHalfWidth});
    // The minimum is applied last and so wins over a limit below 0.1. With a limit of 1, a
    // half-width of 2 becomes 1 and one of 0.02 becomes 0.1.
    const double h = std::max(kSlaMinHalfWidth, std::min(halfWidth, limit));
    return RangeMaskMath::linearRangeToValues(bounds.min, bounds.max, false, -h, h);
}

SliderRange RangeMaskPickerLogic::constrainValues(SliderRange positions, const Layer& layer,
                                                  const std::optional<SliderRange>& previous)
{
    double c = toLayer(positions.start, layer);
    double d = toLayer(positions.end, layer);
    if (layer.dataType == kSeaSurfaceHeight) {
        double h = std::max(std::abs(c), std::abs(d));
        if (previous) {
            const double pc = toLayer(previous->start, layer);
            const double pd = toLayer(previous->end, layer);
            // The thumb that moved further sets the half-width, and a tie goes to the end thumb.
            // From -0.5..0.5, pulling the start to -0.8 gives h = 0.8 and so -0.8..0.8.
            h = std::abs(c - pc) > std::abs(d - pd) ? std::abs(c) : std::abs(d);
        }
        return centeredSlaValues(h, layer.bounds);
    }
    const double gap = ruleFor(layer.dataType, layer.isLog, layer.isDivergent).minGap;
    if (gap > 0 && d - c < gap) {
        // Without previous positions the start counts as unmoved, so the end gives way.
        const double p = previous ? toLayer(previous->start, layer) : c;
        // With a gap of 0.3 and a previous range 0.5..1.0, dragging the start to 0.9 puts it at
        // 0.7, while dragging the end to 0.6 puts it at 0.8. The epsilon keeps conversion rounding
        // from passing as movement.
        if (std::abs(c - p) > kMovedEpsilon)
            c = d - gap;
        else
            d = c + gap;
    }
    // Comes after the gap step, which can push a thumb past a bound. std::clamp requires
    // bounds.min <= bounds.max.
    c = std::clamp(c, layer.bounds.min, layer.bounds.max);
    d = std::clamp(d, layer.bounds.min, layer.bounds.max);
    return RangeMaskMath::linearRangeToValues(layer.bounds.min, layer.bounds.max, layer.isLog, c, d);
}

void RangeMaskPickerLogic::sync(const Layer& layer)
{
    // Compares the mask with the one last read, not with the slider, so a drag in progress is left
    // alone until the layer's own values change.
    if (_syncedDataType == layer.dataType && _syncedMin == layer.maskMin && _syncedMax == layer.maskMax
        && _sliderValues)
        return;
    // Each end falls back to the default separately, so a mask that is off shows the default
    // range.
    const double vmin = layer.maskMin.value_or(layer.defaultRange.min);
    const double vmax = layer.maskMax.value_or(layer.defaultRange.max);
    // The larger magnitude sets the band, so a mask of -0.2..0.5 shows as ±0.5 if the bounds allow
    // it.
    if (layer.dataType == kSeaSurfaceHeight)
        _sliderValues = centeredSlaValues(std::max(std::abs(vmin), std::abs(vmax)), layer.bounds);
    else
        _sliderValues = RangeMaskMath::linearRangeToValues(layer.bounds.min, layer.bounds.max, layer.isLog, vmin, vmax);
    _syncedDataType = layer.dataType;
    _syncedMin = layer.maskMin;
    _syncedMax = layer.maskMax;
}

void RangeMaskPickerLogic::drag(SliderRange proposed, const Layer& layer)
{
    // The previous positions are those of the last drag step, not of the start of the drag, so the
    // moved thumb is worked out afresh at each step.
    _sliderValues = constrainValues(proposed, layer, _sliderValues);
}

ValueRange RangeMaskPickerLogic::finish(SliderRange final, const Layer& layer)
{
    // For sea surface height the positions already held are symmetric and are sent as they are;
    // `final` counts only when there are none. Either way _sliderValues has a value below.
    if (!(layer.dataType == kSeaSurfaceHeight && _sliderValues))
        _sliderValues = constrainValues(final, layer, _sliderValues);
    return {toLayer(_sliderValues->start, layer), toLayer(_sliderValues->end, layer)};
}

SliderRange RangeMaskPickerLogic::shownPositions() const
{
    // Before the first sync() the full slider is shown. Clamping works on a copy and leaves the
    // held positions unchanged.
    const SliderRange values = _sliderValues.value_or(SliderRange{0, 1});
    return {std::clamp(values.start, 0.0, 1.0), std::clamp(values.end, 0.0, 1.0)};
}

ValueRange RangeMaskPickerLogic::shownValues(const Layer& layer) const
{
    const SliderRange shown = shownPositions();
    return {toLayer(shown.start, layer), toLayer(shown.end, layer)};
}
