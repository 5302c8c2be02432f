#pragma once

#include "core/data/models/habitat_envelope.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/range_mask_math.h"

#include <QString>
#include <QStringList>

#include <optional>

// The habitat editor's rows and its draft: how each row maps envelope fields to slider
// positions and back, the value texts in the user's units, and the envelope being edited.
//
// Rows, top to bottom: SST band (linear, 0 … 35 °C), Chl band (logarithmic, 0.01 … 2 mg/m³),
// minimum bottom depth (logarithmic, 1 … 2500 m), fronts and structure (linear, 0 … 1, showing
// 1 − the aggregation or structure floor). aggregationSaturation is never edited.
class HabitatPickerLogic {
public:
    enum class Row { sst, chl, depth, fronts, structure };
    static constexpr Row kRows[] = {Row::sst, Row::chl, Row::depth, Row::fronts, Row::structure};

    struct Scale {
        double min = 0;
        double max = 1;
        bool isLog = false;
    };
    static Scale scaleOf(Row row);
    static bool isBand(Row row) { return row == Row::sst || row == Row::chl; }

    struct Units {
        TempUnit temp = TempUnit::celsius;
        DepthUnit depth = DepthUnit::meters;
    };

    // "24°C", "75°F": rounded to a whole number in the user's unit.
    static QString sstText(double celsius, TempUnit unit);
    // Two decimals below 1, else one; no unit.
    static QString chlText(double mgPerM3);
    // ">25 m", ">82 ft", ">14 ftm".
    static QString depthText(double meters, DepthUnit unit);
    // "40%".
    static QString weightText(double weight);

    // A band row's typical (outer) and ideal (inner) bands as positions, not clamped.
    static BandPositions bandPositions(Row row, const HabitatEnvelope& envelope);
    // A band row's texts: outer minimum, inner minimum, inner maximum, outer maximum.
    static QStringList bandLabels(Row row, const HabitatEnvelope& envelope, Units units);
    // A value row's position (clamped to 0..1) and its text.
    static double valuePosition(Row row, const HabitatEnvelope& envelope);
    static QString valueLabel(Row row, const HabitatEnvelope& envelope, Units units);

    // The envelope with a row's fields set from slider positions.
    static HabitatEnvelope withBand(Row row, const HabitatEnvelope& envelope, SliderRange outer, SliderRange inner);
    static HabitatEnvelope withValue(Row row, const HabitatEnvelope& envelope, double position);

    // Before each build: a new species (instrument) starts from its effective envelope (the stored
    // edit, else the preset), dropping the draft of the one before; so does a view with no draft
    // yet. Answers the draft.
    const HabitatEnvelope& sync(const std::optional<QString>& instrument, const HabitatEnvelope& effective);
    void setDraft(const HabitatEnvelope& envelope) { _draft = envelope; }
    const std::optional<HabitatEnvelope>& draft() const { return _draft; }
    // The draft differs from the preset by 0.001 or more in some field.
    bool modified(const HabitatEnvelope& preset) const;

private:
    std::optional<HabitatEnvelope> _draft;
    std::optional<QString> _draftInstrument;
    bool _synced = false;
};
