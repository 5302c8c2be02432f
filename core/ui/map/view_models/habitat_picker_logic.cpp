#include "core/ui/map/view_models/habitat_picker_logic.h"

#include "core/utils/number_text.h"

#include <algorithm>

namespace {

constexpr double kFeetPerMeter = 3.28084;
constexpr double kFathomsPerMeter = 0.546807;

QString whole(double value)
{
    return QString::number(static_cast<qint64>(NumberText::roundHalfAwayFromZero(value)));
}

double toPosition(HabitatPickerLogic::Row row, double value)
{
    const HabitatPickerLogic::Scale s = HabitatPickerLogic::scaleOf(row);
    return RangeMaskMath::linearToNormalized(s.isLog, value, s.min, s.max);
}

double toValue(HabitatPickerLogic::Row row, double position)
{
    const HabitatPickerLogic::Scale s = HabitatPickerLogic::scaleOf(row);
    return RangeMaskMath::normalizedToLinear(s.isLog, position, s.min, s.max);
}

// The value a value row shows, in the row's own terms.
double shownValue(HabitatPickerLogic::Row row, const HabitatEnvelope& e)
{
    switch (row) {
    case HabitatPickerLogic::Row::depth:
        return e.bottomDepthMinM;
    case HabitatPickerLogic::Row::fronts:
        return 1 - e.aggregationFloor;
    case HabitatPickerLogic::Row::structure:
        return 1 - e.structureFloor;
    default:
        return 0;
    }
}

} // namespace

HabitatPickerLogic::Scale HabitatPickerLogic::scaleOf(Row row)
{
    switch (row) {
    case Row::sst:
        return {0, 35, false};
    case Row::chl:
        return {0.01, 2, true};
    case Row::depth:
        return {1, 2500, true};
    case Row::fronts:
    case Row::structure:
        return {0, 1, false};
    }
    return {};
}

QString HabitatPickerLogic::sstText(double celsius, TempUnit unit)
{
    const double shown = unit == TempUnit::celsius ? celsius : celsius * 9 / 5 + 32;
    return SettingsViewModel::formatWithUnit(whole(shown), unitLabel(unit));
}

QString HabitatPickerLogic::chlText(double mgPerM3)
{
    return NumberText::fixed(mgPerM3, mgPerM3 < 1 ? 2 : 1);
}

QString HabitatPickerLogic::depthText(double meters, DepthUnit unit)
{
    const double shown = unit == DepthUnit::meters ? meters
                         : unit == DepthUnit::feet ? meters * kFeetPerMeter
                                                   : meters * kFathomsPerMeter;
    return QStringLiteral(">") + SettingsViewModel::formatWithUnit(whole(shown), unitLabel(unit));
}

QString HabitatPickerLogic::weightText(double weight)
{
    return whole(weight * 100) + QStringLiteral("%");
}

BandPositions HabitatPickerLogic::bandPositions(Row row, const HabitatEnvelope& e)
{
    const Scale s = scaleOf(row);
    if (row == Row::sst)
        return {RangeMaskMath::linearRangeToValues(s.min, s.max, s.isLog, e.sstTypicalMinC, e.sstTypicalMaxC),
                RangeMaskMath::linearRangeToValues(s.min, s.max, s.isLog, e.sstIdealMinC, e.sstIdealMaxC)};
    return {RangeMaskMath::linearRangeToValues(s.min, s.max, s.isLog, e.chlTypicalMinMgPerM3, e.chlTypicalMaxMgPerM3),
            RangeMaskMath::linearRangeToValues(s.min, s.max, s.isLog, e.chlIdealMinMgPerM3, e.chlIdealMaxMgPerM3)};
}

QStringList HabitatPickerLogic::bandLabels(Row row, const HabitatEnvelope& e, Units units)
{
    if (row == Row::sst)
        return {sstText(e.sstTypicalMinC, units.temp), sstText(e.sstIdealMinC, units.temp),
                sstText(e.sstIdealMaxC, units.temp), sstText(e.sstTypicalMaxC, units.temp)};
    return {chlText(e.chlTypicalMinMgPerM3), chlText(e.chlIdealMinMgPerM3), chlText(e.chlIdealMaxMgPerM3),
            chlText(e.chlTypicalMaxMgPerM3)};
}

double HabitatPickerLogic::valuePosition(Row row, const HabitatEnvelope& e)
{
    return std::clamp(toPosition(row, shownValue(row, e)), 0.0, 1.0);
}

QString HabitatPickerLogic::valueLabel(Row row, const HabitatEnvelope& e, Units units)
{
    const double value = shownValue(row, e);
    return row == Row::depth ? depthText(value, units.depth) : weightText(value);
}

HabitatEnvelope HabitatPickerLogic::withBand(Row row, const HabitatEnvelope& e, SliderRange outer, SliderRange inner)
{
    HabitatEnvelope::Changes changes;
    if (row == Row::sst) {
        changes.sstTypicalMinC = toValue(row, outer.start);
        changes.sstTypicalMaxC = toValue(row, outer.end);
        changes.sstIdealMinC = toValue(row, inner.start);
        changes.sstIdealMaxC = toValue(row, inner.end);
    } else if (row == Row::chl) {
        changes.chlTypicalMinMgPerM3 = toValue(row, outer.start);
        changes.chlTypicalMaxMgPerM3 = toValue(row, outer.end);
        changes.chlIdealMinMgPerM3 = toValue(row, inner.start);
        changes.chlIdealMaxMgPerM3 = toValue(row, inner.end);
    }
    return e.copyWith(changes);
}

HabitatEnvelope HabitatPickerLogic::withValue(Row row, const HabitatEnvelope& e, double position)
{
    const double v = toValue(row, position);
    HabitatEnvelope::Changes changes;
    if (row == Row::depth)
        changes.bottomDepthMinM = v;
    else if (row == Row::fronts)
        changes.aggregationFloor = 1 - v;
    else if (row == Row::structure)
        changes.structureFloor = 1 - v;
    return e.copyWith(changes);
}

const HabitatEnvelope& HabitatPickerLogic::sync(const std::optional<QString>& instrument,
                                                const HabitatEnvelope& effective)
{
    if (!_synced || _draftInstrument != instrument) {
        _synced = true;
        _draftInstrument = instrument;
        _draft = effective;
    }
    if (!_draft)
        _draft = effective;
    return *_draft;
}

bool HabitatPickerLogic::modified(const HabitatEnvelope& preset) const
{
    return _draft && !_draft->nearlyEquals(preset);
}
