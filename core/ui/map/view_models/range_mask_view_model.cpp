/*
 * Holds the value mask of the selected layer and the habitat envelope of the selected species, and
 * keeps both in the preference store. Switching layer clears the state, announces that, then
 * restores saved values if the last save is recent enough. Edits go the other way: they update the
 * members, write the store and then emit changed(). A mask at the layer's default, or a habitat
 * close to the species preset, is held as empty, so empty means "not customised". Because
 * changed() can re-enter the setters, the switching methods check their selection again after
 * emitting.
 */
#include "core/ui/map/view_models/range_mask_view_model.h"

#include "core/data/content/fish_table.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/preference_store.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <cmath>

namespace {

// Stands in for a missing default range and for missing bounds alike.
const ValueRange kNoSpecRange{0, 100};

// Absent equals absent; a NaN equals nothing, itself included.
bool sameValue(const std::optional<double>& a, const std::optional<double>& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

void warnIfFailed(bool ok, const QString& key)
{
    if (!ok)
        qCWarning(lcMap).noquote() << "RangeMask: could not store" << key;
}

} // namespace

const QString RangeMaskViewModel::kLastSaveKey = QStringLiteral("range_mask_last_save");
const QString RangeMaskViewModel::kProductivityLayer = QStringLiteral("Productivity");
const HabitatEnvelope RangeMaskViewModel::kFallbackHabitat{0, 0, 1, 1, 0.01, 0.01, 0.1, 1, 0, 0.6, 0.7, 0.8};

RangeMaskViewModel::RangeMaskViewModel(const RasterLayerTable& layers, PreferenceStore& store, const Clock& clock,
                                       QObject* parent)
    : QObject(parent), _layers(layers), _store(store), _clock(clock)
{
}

QString RangeMaskViewModel::enabledKey(const QString& layer)
{
    return QStringLiteral("range_mask_enabled_") + layer;
}

QString RangeMaskViewModel::minKey(const QString& layer)
{
    return QStringLiteral("range_mask_min_") + layer;
}

QString RangeMaskViewModel::maxKey(const QString& layer)
{
    return QStringLiteral("range_mask_max_") + layer;
}

QString RangeMaskViewModel::habitatKey(const QString& speciesId)
{
    return QStringLiteral("productivity_habitat_") + speciesId;
}

const RasterLayerSpec* RangeMaskViewModel::spec() const
{
    return _layers.specFor(_dataLayer.value_or(QString()), _instrument);
}

const FishBaseData* RangeMaskViewModel::fishDefaults() const
{
    // On the productivity layer the instrument carries the species id; on other layers there is no
    // fish preset, whatever the instrument.
    if (_dataLayer != kProductivityLayer || !_instrument)
        return nullptr;
    return fishBaseDataById(*_instrument);
}

bool RangeMaskViewModel::canUse() const
{
    const RasterLayerSpec* s = spec();
    // The spec must supply both a default range and bounds; failing that, a known fish on the
    // productivity layer is enough.
    if (s && s->defaultRange && s->bounds)
        return true;
    return fishDefaults() != nullptr;
}

ValueRange RangeMaskViewModel::defaultRange() const
{
    const RasterLayerSpec* s = spec();
    return s && s->defaultRange ? *s->defaultRange : kNoSpecRange;
}

ValueRange RangeMaskViewModel::bounds() const
{
    const RasterLayerSpec* s = spec();
    return s && s->bounds ? *s->bounds : kNoSpecRange;
}

bool RangeMaskViewModel::isDivergent() const
{
    const RasterLayerSpec* s = spec();
    return s && s->isDivergent();
}

bool RangeMaskViewModel::isLogarithmic() const
{
    const RasterLayerSpec* s = spec();
    return s && s->isLogarithmic();
}

std::optional<ValueRange> RangeMaskViewModel::activeRange() const
{
    // The enabled flag alone is not enough: a restored mask may lack an end, and then no range is
    // active.
    if (!_enabled || !canUse() || !_min || !_max)
        return std::nullopt;
    return ValueRange{*_min, *_max};
}

std::optional<HabitatEnvelope> RangeMaskViewModel::activeHabitat() const
{
    // Gives the custom envelope only; an untouched preset yields nothing here, and callers who
    // need numbers in every case use effectiveHabitat().
    return fishDefaults() ? _habitat : std::nullopt;
}

std::optional<HabitatEnvelope> RangeMaskViewModel::defaultHabitat() const
{
    const FishBaseData* fish = fishDefaults();
    if (!fish)
        return std::nullopt;
    return HabitatEnvelope::fromFish(*fish);
}

HabitatEnvelope RangeMaskViewModel::effectiveHabitat() const
{
    // Order of preference: custom envelope, then species preset, then the fixed fallback, so there
    // is always a result.
    if (_habitat)
        return *_habitat;
    if (const FishBaseData* fish = fishDefaults())
        return HabitatEnvelope::fromFish(*fish);
    return kFallbackHabitat;
}

void RangeMaskViewModel::setDataLayer(const std::optional<QString>& layer, const std::optional<QString>& instrument)
{
    _dataLayer = layer;
    _instrument = instrument;
    // Cleared before the first notification so that listeners do not see the old layer's mask
    // paired with the new layer.
    _enabled = false;
    _min.reset();
    _max.reset();
    _habitat.reset();
    emit changed();
    // A listener may have switched the layer again from within the notification; the newer
    // call has then done its own restore, and this one must not write the old layer's mask
    // over it.
    if (!layer || _dataLayer != layer || _instrument != instrument)
        return;

    // One timestamp serves all layers and habitats, so saving any of them extends the window for
    // the others. It must be read before it is renewed below; a missing one counts as 0, the
    // oldest possible save.
    const qint64 lastSave = _store.getInt(kLastSaveKey).value_or(0);
    const qint64 now = _clock.nowMillis();
    if (lastSave > now - kRestoreWindowMs) {
        _enabled = _store.getBool(enabledKey(*layer)).value_or(false);
        _min = _store.getDouble(minKey(*layer));
        _max = _store.getDouble(maxKey(*layer));
        if (instrument)
            _habitat = _loadHabitat(*instrument);
    }
    // Renewed whether or not anything was restored: a mask older than the window is kept in
    // the store and comes back on the next visit.
    warnIfFailed(_store.setInt(kLastSaveKey, now), kLastSaveKey);

    // A stored mask can equal the default of the current layer and instrument, in which case it is
    // dropped from memory; the stored copy stays.
    _clearDefaultRange();
    emit changed();
}

void RangeMaskViewModel::setInstrument(const QString& instrument)
{
    if (_instrument == instrument)
        return;
    _instrument = instrument;
    // The old species' envelope must be gone before listeners run. The mask's ends are kept, but
    // the default can depend on the instrument, so they are compared with it again.
    _habitat.reset();
    _clearDefaultRange();
    emit changed();
    if (_instrument != instrument)
        return; // changed again from within the notification
    // Loaded whatever the age of the last save, unlike in setDataLayer(), and without renewing the
    // timestamp.
    _habitat = _loadHabitat(instrument);
    emit changed();
}

void RangeMaskViewModel::setRange(double min, double max)
{
    const ValueRange d = defaultRange();
    // A NaN difference is not below the tolerance, so a NaN end counts as "not at default".
    const bool atDefault = std::fabs(min - d.min) < kDefaultRangeTolerance
                           && std::fabs(max - d.max) < kDefaultRangeTolerance;

    const bool newEnabled = !atDefault;
    const std::optional<double> newMin = atDefault ? std::nullopt : std::optional<double>(min);
    const std::optional<double> newMax = atDefault ? std::nullopt : std::optional<double>(max);
    // Stops repeated slider reports from writing the store. A NaN end never compares equal, so
    // such a range is saved and announced on each call.
    if (newEnabled == _enabled && sameValue(newMin, _min) && sameValue(newMax, _max))
        return;

    _enabled = newEnabled;
    _min = newMin;
    _max = newMax;
    _save();
    emit changed();
}

void RangeMaskViewModel::setHabitat(const HabitatEnvelope& envelope)
{
    std::optional<HabitatEnvelope> next = envelope;
    if (const FishBaseData* fish = fishDefaults()) {
        // Back near the preset means no customisation, so the stored entry is removed below.
        // Without a fish preset the envelope is kept as given.
        if (envelope.nearlyEquals(HabitatEnvelope::fromFish(*fish)))
            next.reset();
    }
    _habitat = next;
    _saveHabitat();
    emit changed();
}

void RangeMaskViewModel::resetHabitat()
{
    if (!_habitat)
        return;
    _habitat.reset();
    _saveHabitat();
    emit changed();
}

void RangeMaskViewModel::_clearDefaultRange()
{
    const ValueRange d = defaultRange();
    // Exact comparison, unlike the tolerance in setRange(): a stored value slightly off the
    // default stays a mask.
    if (_min && _max && *_min == d.min && *_max == d.max) {
        _enabled = false;
        _min.reset();
        _max.reset();
    }
}

void RangeMaskViewModel::_writeLastSave()
{
    warnIfFailed(_store.setInt(kLastSaveKey, _clock.nowMillis()), kLastSaveKey);
}

void RangeMaskViewModel::_save()
{
    if (!_dataLayer)
        return;
    // A failed write is only logged, and the remaining keys are still attempted.
    _writeLastSave();
    const QString& layer = *_dataLayer;
    // With no ends left, the flag is stored as false and both end keys are removed, so a later
    // restore finds the mask off.
    if (!_min && !_max) {
        warnIfFailed(_store.setBool(enabledKey(layer), false), enabledKey(layer));
        _store.remove(minKey(layer));
        _store.remove(maxKey(layer));
        return;
    }
    warnIfFailed(_store.setBool(enabledKey(layer), _enabled), enabledKey(layer));
    if (_min)
        warnIfFailed(_store.setDouble(minKey(layer), *_min), minKey(layer));
    else
        _store.remove(minKey(layer));
    if (_max)
        warnIfFailed(_store.setDouble(maxKey(layer), *_max), maxKey(layer));
    else
        _store.remove(maxKey(layer));
}

void RangeMaskViewModel::_saveHabitat()
{
    if (!_instrument)
        return;
    _writeLastSave();
    // Keyed by species alone, so the envelope follows the species and not the layer.
    const QString key = habitatKey(*_instrument);
    if (!_habitat)
        _store.remove(key);
    else
        warnIfFailed(_store.setString(key, _habitat->cacheKey()), key);
}

std::optional<HabitatEnvelope> RangeMaskViewModel::_loadHabitat(const QString& speciesId) const
{
    const std::optional<QString> text = _store.getString(habitatKey(speciesId));
    // No entry, an empty one and an unknown species all mean that there is no custom envelope, and
    // the preset applies.
    if (!text || text->isEmpty())
        return std::nullopt;
    const FishBaseData* fish = fishBaseDataById(speciesId);
    if (!fish)
        return std::nullopt;
    const HabitatEnvelope preset = HabitatEnvelope::fromFish(*fish);
    const HabitatEnvelope envelope = HabitatEnvelope::fromQuery(HabitatEnvelope::parseQueryText(*text), preset);
    // Same rule as in setHabitat(): an envelope close to the preset is not reported as custom. The
    // stored text is left in place.
    if (envelope.nearlyEquals(preset))
        return std::nullopt;
    return envelope;
}
