#include "core/ui/map/view_models/date_picker_state.h"

#include "core/ui/map/view_models/map_view_model.h"

#include <algorithm>
#include <cmath>

DatePickerGeometry DatePickerGeometry::forWindow(double unit, double windowWidth)
{
    DatePickerGeometry g;
    g.slotWidth = 50 * unit;
    g.itemExtent = g.slotWidth + 2 * unit;
    g.rightReserve = (40 + 2) * unit + 10;
    g.stripWidth = std::min(windowWidth, 560.0);
    return g;
}

double DatePickerGeometry::selectionShift(int count, std::optional<double> offset, int selectedIndex) const
{
    if (count < 2)
        return 0;
    const double position = offset ? *offset / itemExtent : double(selectedIndex);
    const double t = std::clamp(position / (count - 1), 0.0, 1.0);
    const double oldest = std::min(-stripWidth / 2 + 10 + slotWidth / 2, 0.0);
    const double newest = std::max(stripWidth / 2 - rightReserve - slotWidth / 2, 0.0);
    return oldest + (newest - oldest) * t;
}

int DatePickerGeometry::tapTarget(double x, int currentItem, int count, double shift) const
{
    if (count <= 0)
        return 0;
    const double centre = stripWidth / 2 + shift;
    const int k = int(std::lround((x - centre) / itemExtent));
    return std::clamp(currentItem + k, 0, count - 1);
}

int DatePickerGeometry::itemAt(double offset, int count) const
{
    if (count <= 0)
        return 0;
    return std::clamp(int(std::lround(offset / itemExtent)), 0, count - 1);
}

double DatePickerGeometry::slotCentre(int index, double offset, double shift) const
{
    return stripWidth / 2 + shift + index * itemExtent - offset;
}

DatePickerState::DatePickerState(MapViewModel& map)
    : _map(map), _displayVersion(map.dateAdjustedCount()), _displayDate(map.selectedDate())
{
}

bool DatePickerState::isOpen() const
{
    return _map.openPanel() == OpenMapPanel::datePicker;
}

bool DatePickerState::isActive() const
{
    return _map.selectedDataType().has_value() || !_map.overlayInstruments().isEmpty();
}

bool DatePickerState::isDaily() const
{
    return _config && !_config->isSubDaily();
}

bool DatePickerState::sync()
{
    const DatePickerConfig config = _map.datePickerConfig();
    if (_config && *_config == config)
        return false;
    _config = config;
    const Clock& clock = _map.clock();
    _slots.clear();
    const int count = config.slotCount(clock);
    for (int i = 0; i < count; ++i)
        _slots << config.slotAt(clock, i);
    // The slots are the configuration's, in order: a slot's position is its index.
    const int nearest = config.indexOfNearest(clock, _map.selectedDate());
    _selectedIndex = nearest >= 0 && nearest < count ? nearest : 0;
    return true;
}

DatePickerState::TapEffect DatePickerState::slotTapped(int index, int currentItem)
{
    if (index == currentItem) {
        _map.toggleDatePickerDrawer();
        return TapEffect::closed;
    }
    _selectedIndex = index;
    _isAnimating = true;
    if (index >= 0 && index < _slots.size())
        _map.setDate(_slots[index]);
    return TapEffect::scrollTo;
}

void DatePickerState::selectedItemChanged(int index)
{
    if (!_config || _isAnimating || index < 0 || index >= _slots.size() || index == _selectedIndex)
        return;
    _selectedIndex = index;
    _map.setDate(_slots[index]);
}

void DatePickerState::toggleOpen()
{
    _map.toggleDatePickerDrawer();
}

bool DatePickerState::updateTrigger()
{
    const int version = _map.dateAdjustedCount();
    if (version != _displayVersion) {
        _displayVersion = version;
        _displayDate = _map.selectedDate();
        return true;
    }
    if (_displayDate != _map.selectedDate())
        _displayDate = _map.selectedDate();
    return false;
}
