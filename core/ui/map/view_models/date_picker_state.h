#pragma once

#include "core/utils/date_picker_config.h"

#include <QDateTime>
#include <QList>

#include <optional>

class MapViewModel;

// Where the date picker's strip puts things, in logical pixels: slot width s = 50 units, item
// extent e = s + 2 units (a slot and its gap), right reserve r = 40 + 2 units + 10 (the close
// button's place), strip width W = the window width, at most 560. The wheel's centre line lies
// at W / 2 and is shifted so that the oldest slot, when selected, stands 10 from the left edge
// and the newest against the right reserve.
struct DatePickerGeometry {
    double slotWidth = 0;
    double itemExtent = 0;
    double rightReserve = 0;
    double stripWidth = 0;

    // `unit` is AppScale::of(1) of the view.
    static DatePickerGeometry forWindow(double unit, double windowWidth);

    // The sideways shift of the wheel for `count` slots at a scroll `offset` (pixels; none
    // before the wheel has a position, when `selectedIndex` stands in).
    double selectionShift(int count, std::optional<double> offset, int selectedIndex) const;
    // The slot a tap at `x` (strip coordinates) reaches from the wheel's current item.
    int tapTarget(double x, int currentItem, int count, double shift) const;
    // The wheel's item at `offset`: round(offset / e), kept within the slots.
    int itemAt(double offset, int count) const;
    // Where a slot's centre stands in the strip.
    double slotCentre(int index, double offset, double shift) const;
};

// The date picker without pixels: the slots of the selected layer's configuration, the selected
// slot, the taps and scrolls, and what the trigger shows. The picker keeps no date of its own:
// every choice goes to MapViewModel::setDate.
class DatePickerState {
public:
    explicit DatePickerState(MapViewModel& map);

    bool isOpen() const;
    // A data type is selected, or an overlay is on.
    bool isActive() const;

    // Build step: when the configuration differs from the one the slots were built for, builds
    // the slots anew and selects the one nearest the map's date; answers whether it did (the
    // wheel then starts anew at the selected slot).
    bool sync();

    const QList<QDateTime>& dateSlots() const { return _slots; }
    int selectedIndex() const { return _selectedIndex; }
    // The step is at least one day.
    bool isDaily() const;
    bool isAnimating() const { return _isAnimating; }
    void setAnimating(bool animating) { _isAnimating = animating; }

    // What a tap on slot `index` does, with the wheel at `currentItem`.
    enum class TapEffect { closed, scrollTo };
    TapEffect slotTapped(int index, int currentItem);
    // The wheel's centre line passed another slot (a drag or fling, not a tap's own scroll).
    void selectedItemChanged(int index);
    void toggleOpen();

    // The trigger's date and the version it is keyed by; answers true when the version moved
    // (the trigger slides in anew), false when only the date changed or nothing did.
    bool updateTrigger();
    const QDateTime& triggerDate() const { return _displayDate; }
    int triggerVersion() const { return _displayVersion; }

private:
    MapViewModel& _map;
    std::optional<DatePickerConfig> _config;
    QList<QDateTime> _slots;
    int _selectedIndex = -1;
    bool _isAnimating = false;
    int _displayVersion;
    QDateTime _displayDate;
};
