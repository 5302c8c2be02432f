#pragma once

#include "core/data/models/habitat_envelope.h"
#include "core/data/models/value_range.h"

#include <QObject>
#include <QString>

#include <optional>

class Clock;
class PreferenceStore;
class RasterLayerSpec;
class RasterLayerTable;
struct FishBaseData;

// The range mask of the data layer on screen (on while its range differs from the layer's
// default range) and, on a per-species productivity layer, the user's edited habitat envelope.
// Both are kept in the preference store, the mask per data layer and the envelope per species,
// and restored when the layer is shown again; masks not touched for seven days are not restored
// on the first visit. Notifies `changed()` after each change. Does not take ownership of the
// table, the store or the clock, which must outlive it.
class RangeMaskViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRestoreWindowMs = 604'800'000; // seven days
    static constexpr double kDefaultRangeTolerance = 0.001;

    static const QString kLastSaveKey;       // "range_mask_last_save"
    static const QString kProductivityLayer; // "Productivity"

    RangeMaskViewModel(const RasterLayerTable& layers, PreferenceStore& store, const Clock& clock,
                       QObject* parent = nullptr);

    // State.
    const std::optional<QString>& dataLayer() const { return _dataLayer; }
    const std::optional<QString>& instrument() const { return _instrument; }
    bool enabled() const { return _enabled; }
    std::optional<double> min() const { return _min; }
    std::optional<double> max() const { return _max; }
    const std::optional<HabitatEnvelope>& habitat() const { return _habitat; }

    // Derived.
    const RasterLayerSpec* spec() const;
    // The species row on "Productivity" with a species id as instrument; null otherwise.
    const FishBaseData* fishDefaults() const;
    bool isProductivityHabitat() const { return fishDefaults() != nullptr; }
    bool canUse() const;
    ValueRange defaultRange() const;
    ValueRange bounds() const;
    bool isDivergent() const;
    bool isLogarithmic() const;
    std::optional<ValueRange> activeRange() const;
    std::optional<HabitatEnvelope> activeHabitat() const;
    std::optional<HabitatEnvelope> defaultHabitat() const;
    HabitatEnvelope effectiveHabitat() const;

    // Used without a species: 0, 0, 1, 1, 0.01, 0.01, 0.1, 1, 0, 0.6, 0.7, 0.8.
    static const HabitatEnvelope kFallbackHabitat;

    static QString enabledKey(const QString& layer);
    static QString minKey(const QString& layer);
    static QString maxKey(const QString& layer);
    static QString habitatKey(const QString& speciesId);

public slots:
    void setDataLayer(const std::optional<QString>& layer, const std::optional<QString>& instrument);
    void setInstrument(const QString& instrument);
    void setRange(double min, double max);
    void setHabitat(const HabitatEnvelope& envelope);
    void resetHabitat();

signals:
    void changed();

private:
    void _clearDefaultRange();
    void _save();
    void _saveHabitat();
    std::optional<HabitatEnvelope> _loadHabitat(const QString& speciesId) const;
    void _writeLastSave();

    const RasterLayerTable& _layers;
    PreferenceStore& _store;
    const Clock& _clock;

    std::optional<QString> _dataLayer;
    std::optional<QString> _instrument;
    bool _enabled = false;
    std::optional<double> _min;
    std::optional<double> _max;
    std::optional<HabitatEnvelope> _habitat;
};
