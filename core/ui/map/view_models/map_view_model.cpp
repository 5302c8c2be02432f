/*
 * Wires the map view model to its services and carries it from construction to a drawn page.
 * Signals from the port, range mask, disclaimer and tile count each lead to a new probe, a layer
 * update or another try at the initial view. When the page reports ready, onDesktopMapReady
 * settles the selection first, then marks the map initialised, writes the marks, draws the layers,
 * awaits the mapReady callback and only then tries the initial view. Work that is not awaited goes
 * through _detach, and coroutines check that the object still exists after each wait.
 */
#include "core/ui/map/view_models/map_view_model.h"

#include "core/data/content/app_constants.h"
#include "core/data/services/tiles/layers/data_availability_service.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScopedValueRollback>

namespace {

const QString kDefaultDataType = QStringLiteral("SST");
const QString kDefaultInstrument = QStringLiteral("NASA/JPL Composite");

} // namespace

// The range-mask model is built from the _services member, not from the parameter, which has been
// moved from by then; _services must stay declared before _rangeMask.
MapViewModel::MapViewModel(Services services, Callbacks callbacks, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
    , _callbacks(std::move(callbacks))
    , _rangeMask(std::make_unique<RangeMaskViewModel>(_services.layers, _services.preferences, _services.clock))
    , _particleCameraState(std::make_unique<ParticleCameraState>())
{
    if (_services.availabilityProbe) {
        _probe = _services.availabilityProbe;
    } else {
        // The port is read through a pointer at each call, so the service follows a proxy that is
        // bound later or bound again.
        _availabilityService = std::make_unique<DataAvailabilityService>(
            [port = &_services.proxyPort] { return port->value(); }, _services.layers, _services.clock);
        // The raw pointer stays valid because this object owns the service, and _probe, declared
        // after it, is destroyed first.
        _probe = [service = _availabilityService.get()](DatePickerConfig config, QString dataType,
                                                        std::optional<QString> instrument) {
            return service->findMostRecentAvailable(std::move(config), std::move(dataType), std::move(instrument));
        };
    }

    // With nothing selected yet this is today's midnight (daily slots).
    _selectedDate = datePickerConfig().rangeEnd(_services.clock);

    connect(&_services.annotations, &AnnotationViewModel::changed, this, &MapViewModel::_onAnnotationsChanged);
    connect(&_services.routes, &RouteViewModel::changed, this, &MapViewModel::_onRoutesChanged);
    connect(&_services.settings, &SettingsViewModel::changed, this, &MapViewModel::_onSettingsChanged);
    connect(&_services.disclaimer, &DisclaimerViewModel::changed, this, &MapViewModel::_onDisclaimerChanged);
    connect(_rangeMask.get(), &RangeMaskViewModel::changed, this, &MapViewModel::_onRangeMaskChanged);
    connect(&_services.proxyPort, &ObservableNotifier::changed, this, &MapViewModel::_onPortChanged);
    // A port that is already bound sends no signal for this object, so its value is taken here.
    // This can start a probe at once, which is why _probe and _selectedDate are set earlier.
    _onPortChanged();
    connect(&_services.inFlightTileCount, &ObservableNotifier::changed, this, &MapViewModel::_onTileCountChanged);

    // Held until the initial view has run: the first camera reports are the page's own.
    _programmaticMoveDepth = 1;

    // Under a plain QCoreApplication the cast gives null, and there is no probe on resume.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &MapViewModel::didChangeAppLifecycleState);
}

// Defined here because the header only forward-declares DataAvailabilityService, and its
// unique_ptr needs the complete type to delete it.
MapViewModel::~MapViewModel() = default;

void MapViewModel::_detach(QCoro::Task<> task, const char* what)
{
    detach(std::move(task), QString::fromLatin1(what));
}

int MapViewModel::inFlightTileCount() const
{
    return _services.inFlightTileCount.value();
}

// ---- reactions ----

void MapViewModel::_setProxyBaseUrlFromPort()
{
    const std::optional<int> port = _services.proxyPort.value();
    // While no port is bound the previous base URL stays in use.
    if (!port)
        return;
    _proxyBaseUrl = QStringLiteral("http://127.0.0.1:%1/tiles").arg(*port);
    _particleCameraState->setProxyBaseUrl(_proxyBaseUrl);
}

void MapViewModel::_onPortChanged()
{
    // The page reloads itself for a new base URL and reports ready again, which redraws it.
    _setProxyBaseUrlFromPort();
    if (_services.proxyPort.value())
        _detach(_refreshAvailability(false), "Newest-date probe after a proxy port change");
    emit changed();
}

void MapViewModel::_onRangeMaskChanged()
{
    // The caller that set the flag updates the layers and emits changed() itself.
    if (_applyingSelection)
        return;
    // Before the page is ready there is nothing to redraw; onDesktopMapReady draws the layers with
    // the mask as it stands then.
    if (_isMapInitialized)
        _detach(_updateMapLayers(), "Map layer update after a range-mask change");
    emit changed();
}

void MapViewModel::_onSettingsChanged()
{
    if (_callbacks.settingsChanged)
        _callbacks.settingsChanged();
}

void MapViewModel::_onDisclaimerChanged()
{
    _tryInitialView();
}

void MapViewModel::_onTileCountChanged()
{
    // A count falling from 3 to 1 does nothing; reaching 0 tries the initial view, but only if the
    // map is idle as well.
    if (_mapIdle && _services.inFlightTileCount.value() == 0)
        _tryInitialView();
}

void MapViewModel::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        _detach(_refreshAvailability(false), "Newest-date probe on resume");
}

// ---- the map page ----

void MapViewModel::bindSurface(MapSurface* surface)
{
    if (_surface == surface)
        return;
    _surface = surface;
    emit changed();
}

void MapViewModel::unbindSurface(MapSurface* surface)
{
    // The null check matters when nothing is bound: null would equal _surface, and listeners would
    // be notified of no change.
    if (_surface != surface || !surface)
        return;
    // _isMapInitialized keeps its value here, so code that writes to the page has to check the
    // surface as well, as _canWriteSources() does.
    _surface = nullptr;
    emit changed();
}

QCoro::Task<> MapViewModel::onDesktopMapReady()
{
    // This object can be destroyed during either wait below, so self is checked after each one
    // before a member is touched.
    QPointer<MapViewModel> self(this);
    _setProxyBaseUrlFromPort();
    if (!_selectedDataType)
        _selectedDataType = kDefaultDataType;
    if (!_selectedInstrument)
        _selectedInstrument = kDefaultInstrument;
    // The main layer's own contours are on.
    bool found = false;
    // An existing entry is changed in place, which keeps one entry per data type and the order in
    // which overlays were turned on. Overlays of other types are left alone.
    for (auto& entry : _overlayInstruments)
        if (entry.first == *_selectedDataType) {
            entry.second = *_selectedInstrument;
            found = true;
        }
    if (!found)
        _overlayInstruments.append({*_selectedDataType, *_selectedInstrument});
    {
        // setDataLayer can make the range-mask model emit changed(), which would start a second
        // layer update beside the one below. The block ends the guard before that update starts.
        const QScopedValueRollback applying(_applyingSelection, true);
        _rangeMask->setDataLayer(_selectedDataType, _selectedInstrument);
    }
    _syncReticleDataUrl();
    _updateCurrentsParticleSource();

    // Set before the marks are written, because _canWriteSources() is false without it.
    _isMapInitialized = true;
    if (_remountPending) {
        // A species remount: the transition moves the camera itself.
        _remountPending = false;
        _initialViewDone = true;
        _pendingInitialViewAction = {};
    } else {
        _initialViewDone = false;
    }
    // Lets a tile count that drops to zero start the initial view without waiting for an idle
    // report from the page.
    _mapIdle = true;
    // Points, routes and the builder line (the routes come with the points).
    _writeMarksNow();
    emit changed();

    // The task is kept in a local so that it outlives the wait; the same variable then holds the
    // mapReady task.
    QCoro::Task<> step = _updateMapLayers();
    co_await Async::awaitStarted(step);
    if (!self)
        co_return;
    if (_callbacks.mapReady) {
        step = _callbacks.mapReady();
        co_await Async::awaitStarted(step);
    }
    if (!self)
        co_return;
    // Not awaited, so a slow probe does not hold back the initial view.
    _detach(_refreshAvailability(false), "Newest-date probe after the map became ready");
    _tryInitialView();
    _triggerReticleUpdate();
}

void MapViewModel::prepareSpeciesMapRemount()
{
    // Dropping the surface here means that a later unbind from the old page no longer matches and
    // changes nothing.
    _surface = nullptr;
    _isMapInitialized = false;
    _pendingInitialViewAction = {};
    // Used up by the next onDesktopMapReady, so a later reload of the page runs the initial view
    // again.
    _remountPending = true;
    _initialViewDone = true;
    emit changed();
}

QCoro::Task<> MapViewModel::waitUntilMapReady()
{
    QPointer<MapViewModel> self(this);
    // Taken as references to the services themselves, which outlive this object, so the loop can
    // still read the clock after the object is gone.
    const Clock& clock = _services.clock;
    TimerSource& timers = _services.timers;
    const qint64 deadline = clock.nowMillis() + kReadyWaitLimit.count();
    QCoro::Task<> pause;
    // At 40 ms a step, 8000 ms allows about 200 checks. The loop also ends on timeout or
    // destruction and reports neither, so callers must check the state themselves.
    while (self && !(self->_isMapInitialized && self->_surface) && clock.nowMillis() < deadline) {
        pause = timers.sleep(kReadyPollInterval);
        co_await Async::awaitStarted(pause);
    }
}

// ---- panels ----

void MapViewModel::_togglePanel(OpenMapPanel panel)
{
    // With the date picker open, toggling the layer picker replaces it in one step and with one
    // notification.
    if (_openPanel == panel)
        _openPanel.reset();
    else
        _openPanel = panel;
    emit changed();
}

void MapViewModel::toggleLayerPickerDrawer()
{
    _togglePanel(OpenMapPanel::layerPicker);
}

void MapViewModel::toggleDatePickerDrawer()
{
    _togglePanel(OpenMapPanel::datePicker);
}

void MapViewModel::toggleRangeMaskPicker()
{
    _togglePanel(OpenMapPanel::rangeMaskPicker);
}

void MapViewModel::closeRangeMaskPicker()
{
    // Leaves any other open panel as it is.
    if (_openPanel != OpenMapPanel::rangeMaskPicker)
        return;
    _openPanel.reset();
    emit changed();
}

// ---- range mask ----

void MapViewModel::setRangeMask(double min, double max)
{
    // Nothing is redrawn here: the model's changed() signal comes back through
    // _onRangeMaskChanged, which updates the layers.
    _rangeMask->setRange(min, max);
}

void MapViewModel::setProductivityHabitat(const HabitatEnvelope& envelope)
{
    _rangeMask->setHabitat(envelope);
}

void MapViewModel::resetProductivityHabitat()
{
    _rangeMask->resetHabitat();
}

bool MapViewModel::rangeMaskEnabled() const
{
    return _rangeMask->enabled();
}

std::optional<double> MapViewModel::rangeMaskMin() const
{
    return _rangeMask->min();
}

std::optional<double> MapViewModel::rangeMaskMax() const
{
    return _rangeMask->max();
}

bool MapViewModel::isDivergentRange() const
{
    return _rangeMask->isDivergent();
}

bool MapViewModel::isLogarithmicRange() const
{
    return _rangeMask->isLogarithmic();
}

bool MapViewModel::canUseRangeMask() const
{
    return _rangeMask->canUse();
}

ValueRange MapViewModel::getRangeMaskBoundsForDataType() const
{
    // No data type is passed, since the model was told the layer through setDataLayer; the answer
    // follows that layer.
    return _rangeMask->bounds();
}

ValueRange MapViewModel::getDefaultRangeForDataType() const
{
    return _rangeMask->defaultRange();
}

bool MapViewModel::isProductivityHabitat() const
{
    return _rangeMask->isProductivityHabitat();
}
