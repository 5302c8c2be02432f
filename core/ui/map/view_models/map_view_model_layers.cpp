// MapViewModel: the data layer, its overlays and date, the newest-date probe, and how they reach
// the map surface; terrain and 3D, which the currents overlay switches off.
#include "core/ui/map/view_models/map_view_model.h"

#include "core/data/content/app_constants.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/clock.h"

#include <QPointer>
#include <QScopedValueRollback>

namespace {

// This overlay is special throughout: it is drawn as moving particles instead of contours, and it
// keeps the map flat.
const QString kCurrents = QStringLiteral("Currents");
const QString kSmoothed = QStringLiteral("Smoothed");

// Hourly layers open on the slot nearest to this long ago: newer hours are rarely processed yet.
constexpr qint64 kSubDailyLagSeconds = 7 * 3600;

} // namespace

// ---- state ----

std::optional<QString> MapViewModel::_overlayInstrumentOf(const QString& dataType) const
{
    // setLayer and toggleOverlayInstrument add at most one entry per data type, so the first match
    // is the one in use.
    for (const auto& [type, instrument] : _overlayInstruments)
        if (type == dataType)
            return instrument;
    return std::nullopt;
}

// Also true when the currents are the selected layer, because setLayer enters the selected layer
// in the overlay list.
bool MapViewModel::isCurrentsActive() const
{
    return _overlayInstrumentOf(kCurrents).has_value();
}

DatePickerConfig MapViewModel::datePickerConfig() const
{
    // With no layer selected, the lookup is made with an empty name, so callers get a
    // configuration in that case too.
    const DatePickerConfig& config = AppConstants::dateConfigFor(_selectedDataType.value_or(QString()),
                                                                 _selectedInstrument);
    // Once a probe has found the newest date, it replaces the configured end of the range, for the
    // picker as well as for snapping and clamping.
    if (_newestAvailableDate)
        return config.withRangeEnd(*_newestAvailableDate);
    return config;
}

QString MapViewModel::demUrlTemplate() const
{
    // The placeholders in braces stay in the text; the map fills them in for each tile.
    return RasterLayerSpec::proxyWrapPng(_proxyBaseUrl, _services.layers.urls().terrainDemBaseUrl
                                                            + QStringLiteral("/tiles/{z}/{x}/{y}"));
}

// ---- choices ----

void MapViewModel::setLayer(const std::optional<QString>& dataType, const std::optional<QString>& requestedInstrument)
{
    // An instrument means nothing without a data type, so it is dropped here and the comparison
    // below sees "no layer" in one form only.
    const std::optional<QString> instrument = dataType ? requestedInstrument : std::nullopt;
    // Choosing the current layer again ends here, which keeps the user's overlays, date and known
    // newest date.
    if (dataType == _selectedDataType && instrument == _selectedInstrument)
        return;
    const bool dataTypeChanged = dataType != _selectedDataType;
    _selectedDataType = dataType;
    _selectedInstrument = instrument;

    // A new layer drops all overlays of the old one. The layer is then entered as its own overlay,
    // which is what makes _updateMapLayers draw its contours along with the raster.
    _overlayInstruments.clear();
    if (dataType && instrument)
        _overlayInstruments.append({*dataType, *instrument});

    {
        // The layer update below covers the range-mask model's change.
        const QScopedValueRollback applying(_applyingSelection, true);
        // A new data type sets the range mask up afresh, while a new instrument of the same type
        // is only passed on. If the instrument was cleared but the type stayed, the mask is left
        // alone.
        if (dataTypeChanged)
            _rangeMask->setDataLayer(dataType, instrument);
        else if (instrument)
            _rangeMask->setInstrument(*instrument);
    }

    // Must come first: the snap and the clamp both read the date range, which would otherwise
    // still end at the old layer's newest date.
    _newestAvailableDate.reset();
    _snapSelectedDate();
    _clampSelectedDate();

    // The layer is drawn at once with the snapped date. The probe below may correct the date later
    // and then draws again.
    _detach(_updateMapLayers(true), "Map layer update after a layer change");
    _triggerReticleUpdate();
    emit changed();

    if (dataType)
        _detach(_refreshAvailability(true), "Newest-date probe after a layer change");
}

void MapViewModel::setDate(const QDateTime& date)
{
    if (date == _selectedDate)
        return;
    _selectedDate = date;
    _detach(_updateMapLayers(), "Map layer update after a date change");
    _triggerReticleUpdate();
    emit changed();
}

// The first choice of an instrument adds the overlay, choosing the same one again removes it, and
// choosing another replaces it: A then A leaves none, A then B leaves B. Applied to the selected
// layer, this hides or shows its contours while the raster stays.
void MapViewModel::toggleOverlayInstrument(const QString& dataType, const QString& instrument)
{
    auto entry = std::find_if(_overlayInstruments.begin(), _overlayInstruments.end(),
                              [&](const auto& e) { return e.first == dataType; });
    if (entry == _overlayInstruments.end())
        _overlayInstruments.append({dataType, instrument});
    else if (entry->second == instrument)
        _overlayInstruments.erase(entry);
    else
        entry->second = instrument; // keeps its place in the order
    _detach(_updateMapLayers(), "Map layer update after an overlay change");
    emit changed();
}

QStringList MapViewModel::instrumentsForDataType(const QString& dataType, std::optional<GeoPoint> position) const
{
    QStringList instruments;
    // A data type that is not in the table gives an empty list.
    for (const AppConstants::DataType& type : AppConstants::dataLayers())
        if (type.name == dataType)
            for (const AppConstants::Instrument& instrument : type.instruments)
                instruments << instrument.name;

    // For these two data types the smoothed variant is offered only with experimental features on.
    if (!_services.annotations.experimentalFeaturesEnabled()
        && (dataType == QLatin1String("Chl") || dataType == QLatin1String("SST")))
        instruments.removeAll(kSmoothed);

    // A position of exactly (0, 0) is no position: nothing is known yet.
    const bool hasPosition = position && !(position->lat == 0 && position->lon == 0);
    // Instruments that do not cover the position are left out, unless the user asked to see them
    // or the position is unknown, in which case the full list stays.
    if (!_services.settings.displayGeoOutsideRange() && hasPosition)
        instruments.removeIf(
            [&](const QString& instrument) { return !AppConstants::isInGoesRange(instrument, *position); });
    return instruments;
}

// One type is hidden in both cases; experimental features bring back only the other.
QSet<QString> MapViewModel::excludedDataTypes() const
{
    if (_services.annotations.experimentalFeaturesEnabled())
        return {QStringLiteral("Dive Visibility")};
    return {QStringLiteral("Dive Visibility"), QStringLiteral("Productivity")};
}

// ---- dates ----

void MapViewModel::_snapSelectedDate()
{
    const Clock& clock = _services.clock;
    const DatePickerConfig config = datePickerConfig();
    // For an hourly layer the old selection is ignored: at 15:00 the target is 08:00, and at 03:00
    // it is 20:00 of the day before. Other layers keep the selected date as the target.
    const QDateTime target = config.isSubDaily() ? clock.nowLocal().addSecs(-kSubDailyLagSeconds) : _selectedDate;
    // Going through the slot index puts the date exactly on a slot of this layer, not merely near
    // one.
    _selectedDate = config.slotAt(clock, config.indexOfNearest(clock, target));
}

// Moves a date outside the range to the nearer end and tells the caller whether it moved.
bool MapViewModel::_clampSelectedDate()
{
    const DatePickerConfig config = datePickerConfig();
    const QDateTime start = config.rangeStart(_services.clock);
    const QDateTime end = config.rangeEnd(_services.clock);
    const QDateTime before = _selectedDate;
    if (_selectedDate < start)
        _selectedDate = start;
    else if (_selectedDate > end)
        _selectedDate = end;
    return _selectedDate != before;
}

QCoro::Task<> MapViewModel::_refreshAvailability(bool userInitiated)
{
    QPointer<MapViewModel> self(this);
    // While the probe runs, the range falls back to its configured end, so an old answer cannot
    // limit the new selection.
    _newestAvailableDate.reset();
    if (!_selectedDataType || !_selectedInstrument)
        co_return;
    const QString dataType = *_selectedDataType;
    const QString instrument = *_selectedInstrument;
    // Numbers this probe. The selection alone could not tell two probes of the same layer apart,
    // and the slower, older one might answer last.
    const quint64 probe = ++_probeGeneration;

    auto probing = _probe(AppConstants::dateConfigFor(dataType, instrument), dataType, instrument);
    const std::optional<QDateTime> newest = co_await Async::awaitStarted(probing);
    // Another selection, or a later probe of this one, has the newer answer.
    if (!self || probe != _probeGeneration || _selectedDataType != dataType || _selectedInstrument != instrument)
        co_return;

    _newestAvailableDate = newest;
    // The first probe that finds a date moves the selection to it. One that finds nothing leaves
    // this pending for the next; later answers only clamp.
    if (_firstAvailabilityPending && newest) {
        _firstAvailabilityPending = false;
        _selectedDate = *newest;
    }
    // The clamp stands first in the condition because it must run for every probe; the other way
    // round it would be skipped for those not started by the user. The count rises only when a
    // user's choice had its date moved.
    if (_clampSelectedDate() && userInitiated)
        ++_dateAdjustedCount;
    // Runs even if the date did not move, and its new generation number ends any layer update
    // still under way.
    _detach(_updateMapLayers(), "Map layer update after the newest-date probe");
    emit changed();
}

// ---- drawing ----

std::optional<QString> MapViewModel::_readoutUrlFor(const RasterLayerSpec& spec) const
{
    // The readout reads values, not colours: no range; the per-species layer reads the habitat
    // the user edited (none: the species preset).
    const LayerUrlArgs args{_selectedDate, _selectedInstrument.value_or(QString()), _proxyBaseUrl, std::nullopt,
                            _rangeMask->activeHabitat()};
    return spec.readoutUrl(args);
}

void MapViewModel::_syncReticleDataUrl()
{
    const RasterLayerSpec* spec = nullptr;
    // Without a proxy address, a layer, an instrument or a table entry there is no readout
    // address, and an earlier one is cleared.
    if (!_proxyBaseUrl.isEmpty() && _selectedDataType && _selectedInstrument)
        spec = _services.layers.specFor(*_selectedDataType, _selectedInstrument);
    _reticleDataUrl = spec ? _readoutUrlFor(*spec) : std::nullopt;
}

std::optional<QString> MapViewModel::_contourUrlFor(const QString& dataType, const QString& instrument) const
{
    const RasterLayerSpec* spec = _services.layers.specFor(dataType, instrument);
    if (!spec)
        return std::nullopt;
    return spec->contourUrl(_selectedDate, instrument, _proxyBaseUrl);
}

nlohmann::ordered_json MapViewModel::_contourFilterFor(const QString& dataType, const QString& instrument) const
{
    const RasterLayerSpec* spec = _services.layers.specFor(dataType, instrument);
    if (!spec)
        return nullptr;
    // A null filter is returned when the layer yields no range to filter by, so the contours go
    // out unfiltered.
    const std::optional<ValueRange> range = spec->contourFilterRange(_rangeMask->activeRange());
    if (!range)
        return nullptr;
    // Both ends are included: a range of 18 to 22 keeps lines whose value is at least 18 and at
    // most 22.
    return nlohmann::ordered_json::array(
        {"all", {">=", {"get", "value"}, range->min}, {"<=", {"get", "value"}, range->max}});
}

std::vector<OverlayContour> MapViewModel::_overlayContours() const
{
    std::vector<OverlayContour> overlays;
    if (_proxyBaseUrl.isEmpty())
        return overlays;
    for (const auto& [dataType, instrument] : _overlayInstruments) {
        // Currents are drawn as particles, and the selected layer's own contours go through
        // setDataContours. The pair is compared, so the same data type with another instrument is
        // still drawn here.
        if (dataType == kCurrents || (dataType == _selectedDataType && instrument == _selectedInstrument))
            continue;
        const std::optional<QString> url = _contourUrlFor(dataType, instrument);
        if (!url)
            continue;
        // The key is the name in lower case with hyphens for spaces: "Dive Visibility" becomes
        // "dive-visibility".
        overlays.push_back({dataType.toLower().replace(QLatin1Char(' '), QLatin1Char('-')), *url});
    }
    return overlays;
}

void MapViewModel::_updateCurrentsParticleSource()
{
    const std::optional<QString> model = _overlayInstrumentOf(kCurrents);
    // The address contains the selected date, so it has to be rebuilt after a date change as well
    // as after an overlay change. Without a currents overlay it is cleared.
    _particleCameraState->setCurrentsTemplate(
        model ? std::optional<QString>(_services.layers.urls().currentsVelocityBackendUrl(_selectedDate, *model))
              : std::nullopt);
}

// Brings the surface in line with the current state in fixed steps: raster, own contours, overlay
// contours, currents, terrain. Each step is awaited, and an update that was overtaken stops at the
// next check, leaving the rest to the newer one.
QCoro::Task<> MapViewModel::_updateMapLayers(bool replaceRasterImmediately)
{
    // Every local lives at function scope: g++ 12 destroys locals of an inner scope left by
    // co_return twice. Surface tasks are started before they are awaited (Async::awaitStarted).
    QPointer<MapViewModel> self(this);
    const quint64 update = ++_layerUpdateGeneration;
    MapSurface* const surface = _surface;
    // A newer update redraws everything from the newer state; an unbound surface may be gone.
    const auto superseded = [&] {
        // The test of self has to come first, since the other two read members through it.
        return !self || update != self->_layerUpdateGeneration || self->_surface != surface;
    };
    const RasterLayerSpec* spec = nullptr;
    std::optional<QString> contourUrl;
    nlohmann::ordered_json contourFilter;
    QCoro::Task<> step;

    if (!surface) {
        // With no surface there is nothing to draw, but the readout address and the currents
        // source are still kept up to date.
        _syncReticleDataUrl();
    } else {
        if (!_proxyBaseUrl.isEmpty() && _selectedDataType && _selectedInstrument)
            spec = _services.layers.specFor(*_selectedDataType, _selectedInstrument);
        if (spec) {
            // Unlike the readout arguments, these carry the active range, since it affects how the
            // raster is shown. The habitat goes along only when the range mask is in its
            // productivity mode.
            const LayerUrlArgs display{_selectedDate, *_selectedInstrument, _proxyBaseUrl, _rangeMask->activeRange(),
                                       _rangeMask->isProductivityHabitat() ? _rangeMask->habitat() : std::nullopt};
            step = surface->setDataRaster({spec->mapboxDisplayUrl(display), spec->isClarity(), spec->isTrueColor(),
                                           replaceRasterImmediately, spec->rasterMaxZoom});
        } else {
            // Cleared before the raster is removed, so the readout does not go on reading a layer
            // that is disappearing.
            _reticleDataUrl.reset();
            step = surface->clearDataRaster();
        }
        co_await Async::awaitStarted(step);
        if (superseded())
            co_return;
        // The readout switches to the new data only after the raster call is done and this update
        // is still the latest, so it does not run ahead of the picture.
        if (spec)
            _syncReticleDataUrl();

        // The layer's own contours are drawn only while its exact pair is in the overlay list.
        // Otherwise the call below goes out without an address.
        if (!_proxyBaseUrl.isEmpty() && _selectedDataType && _selectedInstrument
            && _overlayInstrumentOf(*_selectedDataType) == _selectedInstrument) {
            contourUrl = _contourUrlFor(*_selectedDataType, *_selectedInstrument);
            if (contourUrl)
                contourFilter = _contourFilterFor(*_selectedDataType, *_selectedInstrument);
        }
        step = surface->setDataContours(contourUrl, contourFilter);
        co_await Async::awaitStarted(step);
        if (superseded())
            co_return;

        step = surface->setOverlayContours(_overlayContours());
        co_await Async::awaitStarted(step);
        if (superseded())
            co_return;
    }

    // Has to run before setCurrents, which takes the template that is set here.
    _updateCurrentsParticleSource();
    if (surface) {
        step = surface->setCurrents(isCurrentsActive() ? _particleCameraState->currentsTemplate() : std::nullopt);
        co_await Async::awaitStarted(step);
        if (superseded())
            co_return;
        step = _ensureTerrainForLayer(surface);
        co_await Async::awaitStarted(step);
        if (superseded())
            co_return;
    }
    // Asked for again at the end, because the readout address may have changed since the update
    // began.
    _triggerReticleUpdate();
    emit changed();
}

// ---- terrain and 3D ----

void MapViewModel::_startPitchAnimation()
{
    // The page reports the pitch while it tilts; those reports must not undo the target.
    _services.timers.cancel(_pitchSettleTimer);
    // Only the settle timer starts here; callers set the target pitch and the flag beforehand.
    // Cancelling the earlier timer gives a second tilt its full time, instead of letting the first
    // one end it early.
    _pitchSettleTimer = _services.timers.start(kPitchSettleTime, this, [this] {
        _pitchSettleTimer = 0;
        _pitchAnimating = false;
        _triggerReticleUpdate();
        emit changed();
    });
}

QCoro::Task<> MapViewModel::_ensureTerrainForLayer(MapSurface* surface)
{
    QPointer<MapViewModel> self(this);
    QCoro::Task<> step;
    if (isCurrentsActive()) {
        // The particle animation draws on a flat map.
        step = surface->setTerrain(false);
        co_await Async::awaitStarted(step);
        if (!self || _surface != surface)
            co_return;
        step = surface->setPitchEnabled(false);
        co_await Async::awaitStarted(step);
        // A pitch of 1 or less counts as flat, here and in toggle3DMode, so a nearly flat map is
        // not animated.
        if (!self || _surface != surface || _pitch <= 1)
            co_return;
        // Set before the page is asked to tilt, since its first reports may arrive during the call
        // and would overwrite the target.
        _pitchAnimating = true;
        _pitch = 0;
        emit changed();
        step = surface->setPitch(0, MapSurface::kPitchDurationMs);
        co_await Async::awaitStarted(step);
        // A changed surface is deliberately no reason to stop here: the timer must still start, or
        // _pitchAnimating would stay set and later pitch reports would be ignored.
        if (!self)
            co_return;
        _startPitchAnimation();
    } else {
        // Terrain and tilting are allowed again, but the pitch stays as it is; the map does not
        // tilt back by itself.
        step = surface->setTerrain(true);
        co_await Async::awaitStarted(step);
        if (!self || _surface != surface)
            co_return;
        step = surface->setPitchEnabled(true);
        co_await Async::awaitStarted(step);
    }
}

void MapViewModel::toggle3DMode()
{
    // Currents need a flat map, so the toggle does nothing while they are shown.
    if (isCurrentsActive() || !_surface)
        return;
    // A pitch of 0.4 counts as flat and tilts the map; a pitch of 30 brings it back to 0.
    const double target = _pitch > 1 ? 0 : kTiltedPitch;
    _pitchAnimating = true;
    _pitch = target;
    emit changed();
    _detach(_surface->setPitch(target, MapSurface::kPitchDurationMs), "Map tilt");
    _startPitchAnimation();
}
