#pragma once

#include "core/data/models/value_range.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/range_mask_math.h"

#include <QString>

#include <optional>

class MapViewModel;

// The range picker's rules per data type and the positions it carries through a drag. All
// per-layer behaviour is keyed on the data type ("SST", "Chl", "Currents", ...), never on the
// instrument. Values are in the layer's own unit ("SST" in °F whatever the user chose); only
// the texts follow the user's units.
class RangeMaskPickerLogic {
public:
    static const QString kSeaSurfaceHeight; // "Sea Surface Height": symmetric about 0

    // The active layer as the map view model describes it.
    struct Layer {
        QString dataType;
        ValueRange bounds;
        ValueRange defaultRange;
        bool isLog = false;
        bool isDivergent = false;
        // The mask's minimum and maximum, empty while the mask is off.
        std::optional<double> maskMin;
        std::optional<double> maskMax;
    };

    // The layer on show in `map`.
    static Layer layerOf(const MapViewModel& map);

    // The user's units the texts use.
    struct Units {
        TempUnit temp = TempUnit::celsius;
        SpeedUnit speed = SpeedUnit::knots;
    };

    // Per data type: the slider step (none: continuous), the minimum gap between the thumbs in
    // layer units (0: none) and the width of each value text's box.
    struct Rule {
        std::optional<double> step;
        double minGap = 0;
        double labelWidth = 30;
    };
    static Rule ruleFor(const QString& dataType, bool isLog, bool isDivergent);
    // round((max − min) / step), or none for a continuous slider.
    static std::optional<int> divisionsFor(const Layer& layer);

    // A value in layer units as the picker prints it: in the user's unit, rounded as the data
    // type says, with its unit only when that unit text has one or two characters ("°C", "kn",
    // "m"), and on divergent layers with "+" or "−" (U+2212) in front of a value that does not
    // round to 0.
    static QString formatValue(const QString& dataType, double value, bool isDivergent, Units units);

    // The positions of −h and +h, with h clamped to 0.1 … min(bounds max, −bounds min, 1.5).
    static SliderRange centeredSlaValues(double halfWidth, ValueRange bounds);

    // Moves proposed positions back into the layer's rules: on "Sea Surface Height" a band
    // symmetric about 0 following the thumb that moved more (against `previous`); elsewhere the
    // minimum gap (the thumb that moved gives way) and the bounds.
    static SliderRange constrainValues(SliderRange positions, const Layer& layer,
                                       const std::optional<SliderRange>& previous);

    // Re-reads the positions from the layer when the data type or the mask's ends changed since
    // the last time (a drag's positions survive notifications that change neither).
    void sync(const Layer& layer);
    // While dragging: the constrained positions become the shown ones.
    void drag(SliderRange proposed, const Layer& layer);
    // At the end of a drag: the band to send, in layer units.
    ValueRange finish(SliderRange final, const Layer& layer);

    const std::optional<SliderRange>& sliderValues() const { return _sliderValues; }
    // What the slider shows: the positions clamped to 0..1.
    SliderRange shownPositions() const;
    // The layer values of the shown positions.
    ValueRange shownValues(const Layer& layer) const;

private:
    std::optional<SliderRange> _sliderValues;
    std::optional<QString> _syncedDataType;
    std::optional<double> _syncedMin;
    std::optional<double> _syncedMax;
};
