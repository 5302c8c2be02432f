#pragma once

class QWidget;

// Where the picker triggers stand at the right edge of the map: one above the other, row n's
// bottom 72 + n × (40 + 2) units above the map's bottom edge (date picker n = 1, layer picker
// n = 2, range-mask picker n = 3). The 72 is read as logical pixels, as the pickers' other bare
// offsets are (the strip's 32 and 64, the −150 and −20 of the closed positions); the button rows
// above it are in units.
class PickerTriggerRow {
public:
    static constexpr double kBaseOffset = 72;   // logical pixels
    static constexpr double kRowPitch = 40 + 2; // units: a trigger and its gap

    static double bottomOffset(const QWidget* context, int row);
};
