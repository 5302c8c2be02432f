/*
 * Connects own position, AIS, annotations, breadcrumbs, settings and team services to one map.
 * attachMap must come before start, which subscribes to the services and launches the background
 * work. From then on position fixes run through handleFix, vessel changes through
 * onAisVesselsChanged, and display or selection changes through updateNavigationPath, each ending
 * in a push to the map. Coroutines that use this object again after a wait first test a QPointer
 * and _disposed, since either may have changed meanwhile.
 */
#include "core/ui/navigation/view_models/main_navigation_view_model.h"

#include "core/data/content/fish_table.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/map_style_helper.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/async/detach.h"
#include "core/utils/async/guarded.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/timer_source.h"

#include <QPointer>

#include <cmath>
#include <exception>

namespace {

// An already finished task, so a callback whose view model is gone still returns something that
// can be awaited.
QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

MainNavigationViewModel::MainNavigationViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services))
{
}

MainNavigationViewModel::~MainNavigationViewModel()
{
    // Ended here because the slots use members that are destroyed before the QObject base would
    // drop the connections. After dispose the list is empty; _settingsOnce is held apart from it.
    for (const auto& connection : std::as_const(_listeners))
        disconnect(connection);
    disconnect(_settingsOnce);
}

// The two callbacks that return a task hold a QPointer and yield the finished task once this
// object is gone. The others return nothing and go through Async::guarded.
MapViewModel::Callbacks MainNavigationViewModel::mapCallbacks(std::function<QString(int)> defaultPointTitle)
{
    QPointer<MainNavigationViewModel> self(this);
    MapViewModel::Callbacks callbacks;
    callbacks.settingsChanged = Async::guarded(this, [this] { onSettingsChanged(); });
    callbacks.mapReady = [self]() -> QCoro::Task<> { return self ? self->onMapReady() : nothing(); };
    callbacks.defaultInitialViewAction = [self]() -> QCoro::Task<> {
        return self ? self->initialViewAction() : nothing();
    };
    callbacks.featureSelected = Async::guarded(this, [this](const QString& layerId, const QString& featureId) {
        onFeatureTapped(layerId, featureId);
    });
    callbacks.featureSelectionCleared = Async::guarded(this, [this] { onSelectionCleared(); });
    callbacks.defaultPointTitle = std::move(defaultPointTitle);
    return callbacks;
}

void MainNavigationViewModel::attachMap(MapViewModel& map)
{
    _map = &map;
}

void MainNavigationViewModel::start(const std::function<void()>& startFileIntake)
{
    // A call before attachMap leaves _started false, so a later call can still do the work; after
    // one success, further calls do nothing.
    if (_started || _disposed || !_map)
        return;
    _started = true;
    _listeners << connect(&_services.hud, &HeadsUpDisplayFeed::changed, this, &MainNavigationViewModel::_onHudChanged);
    _listeners << connect(&_services.ais, &AisVesselFeed::changed, this, &MainNavigationViewModel::onAisVesselsChanged);
    _listeners << connect(&_services.annotations, &AnnotationViewModel::changed, this,
                          [this] { detach(updateNavigationPath(), QStringLiteral("navigation line")); });
    // Detached tasks are not awaited, so binding, breadcrumb loading and location updates can
    // overlap and must not rely on each other's completion.
    detach(_bindTeamSharing(), QStringLiteral("team sharing bind"));
    if (startFileIntake)
        startFileIntake();
    _initializeBackgroundLocationMode();
    detach(_initBreadcrumbs(), QStringLiteral("breadcrumbs at start"));
    detach(_startLocationUpdates(), QStringLiteral("location updates"));
}

void MainNavigationViewModel::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    for (const auto& connection : std::as_const(_listeners))
        disconnect(connection);
    _listeners.clear();
    // The position connection made in _startLocationUpdates is not in _listeners, so everything
    // from the location feed to this object is cut here.
    disconnect(&_services.location, nullptr, this, nullptr);
    _services.location.dispose();
    _services.ais.dispose();
}

bool MainNavigationViewModel::selectTab(int index)
{
    // Out of range indexes go to the nearest tab: -1 selects 0, and kTabCount selects the last.
    const int tab = std::clamp(index, 0, kTabCount - 1);
    const bool changedTab = tab != _selectedTab;
    if (changedTab) {
        _selectedTab = tab;
        emit changed();
    }
    // Requested even when the tab stays the same, so choosing the current tab in the drawer still
    // closes it.
    emit closeDrawerRequested();
    return changedTab;
}

void MainNavigationViewModel::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (_disposed || state != Qt::ApplicationActive)
        return;
    // Refreshed on each return to the foreground; the interval below limits only the sync.
    if (TeamEventsFeed* events = _services.teamEvents())
        detach(events->refresh(), QStringLiteral("team events refresh"));
    const qint64 now = _services.clock.nowMicros();
    // The first return has no stored time and always passes. A return inside the interval leaves
    // the time unchanged, so frequent returns cannot postpone the next sync forever.
    if (_lastResumeSyncMicros && now - *_lastResumeSyncMicros < kResumeSyncIntervalMicros)
        return;
    // Remembered also when no sync follows, so a quick second return does not sync either.
    _lastResumeSyncMicros = now;
    TeamSyncFeed* sync = _services.teamSync();
    if (sync && sync->canShare())
        detach(sync->sync(), QStringLiteral("team sync on resume"));
}

void MainNavigationViewModel::onFeatureTapped(const QString& layerId, const QString& featureId)
{
    if (layerId != kAisLayerId)
        return;
    bool ok = false;
    // Feature ids on the AIS layer are MMSIs in decimal, as written by onAisVesselsChanged; an id
    // that is not an int is ignored.
    const int mmsi = featureId.toInt(&ok);
    if (ok)
        _services.ais.selectVessel(mmsi);
}

void MainNavigationViewModel::onSelectionCleared()
{
    _services.ais.clearSelection();
}

QCoro::Task<> MainNavigationViewModel::initialViewAction()
{
    // With a point selected the zoom to own position is skipped, and no retry is armed.
    if (_services.annotations.selectedAnnotation())
        co_return;
    QPointer<MainNavigationViewModel> self(this);
    const bool zoomed = co_await zoomToUserLocation();
    if (!self || _disposed || zoomed)
        co_return;
    // No position yet: the next own position retries (not the map's next idle, which would try
    // again and again for as long as no position source exists).
    _pendingInitialZoom = true;
}

QCoro::Task<> MainNavigationViewModel::onMapReady()
{
    if (!_map)
        co_return;
    QPointer<MainNavigationViewModel> self(this);
    co_await _map->pushBreadcrumbs(_services.breadcrumbs.breadcrumbs());
    // onAisVesselsChanged returns early until the map is initialized, so vessels that arrived
    // before then are pushed now.
    if (self && !_disposed)
        onAisVesselsChanged();
}

void MainNavigationViewModel::onSettingsChanged()
{
    if (_map)
        detach(_map->pushBreadcrumbs(_services.breadcrumbs.breadcrumbs()),
               QStringLiteral("breadcrumbs after settings"));
}

// Moves the marker first, then updates both lines only while the heads-up display is on, and
// offers the fix to the breadcrumbs in either case.
void MainNavigationViewModel::handleFix(const OwnPositionFix& fix)
{
    if (_disposed || !_map)
        return;
    _pushPosition(fix);
    if (_services.hud.isEnabled()) {
        detach(updateNavigationPath(), QStringLiteral("navigation line"));
        // Each result is fed into the next computation, including an empty one, which makes the
        // next fix start without a previous end.
        const std::optional<GeoPoint> end = _services.location.computeCourseDestination(_previousCourseEnd, fix);
        _previousCourseEnd = end;
        std::optional<std::vector<GeoPoint>> line;
        // Without a destination the line stays empty, the same value _onHudChanged pushes when the
        // display goes off.
        if (end)
            line = std::vector<GeoPoint>{*end, fix.position};
        detach(_map->pushCourseLine(std::move(line)), QStringLiteral("course line"));
    }
    _handleBreadcrumbUpdate(fix);
}

void MainNavigationViewModel::_pushPosition(const OwnPositionFix& fix)
{
    _map->onUserLocationUpdated(fix.position, markerHeading(fix.heading));
    if (_pendingInitialZoom) {
        // Cleared before the retry starts, so fixes arriving while it waits do not launch a second
        // one; the retry sets it again if it fails.
        _pendingInitialZoom = false;
        detach(_retryInitialZoom(), QStringLiteral("initial zoom"));
    }
}

QCoro::Task<> MainNavigationViewModel::_retryInitialZoom()
{
    QPointer<MainNavigationViewModel> self(this);
    const bool zoomed = co_await zoomToUserLocation();
    if (!self || _disposed)
        co_return;
    if (zoomed && _map)
        _map->markInitialZoomDone();
    else
        _pendingInitialZoom = true;
}

void MainNavigationViewModel::_handleBreadcrumbUpdate(const OwnPositionFix& fix)
{
    const double delay = OwnLocationFeed::breadcrumbUpdateDelay(fix.speed);
    // The full trail is pushed, and only when the point was accepted. The delay passed along
    // depends on the speed of the fix.
    if (_services.breadcrumbs.tryAddPoint(fix, delay))
        detach(_map->pushBreadcrumbs(_services.breadcrumbs.breadcrumbs()), QStringLiteral("breadcrumbs"));
}

QCoro::Task<> MainNavigationViewModel::updateNavigationPath()
{
    if (!_map || !_map->isMapInitialized() || _disposed)
        co_return;
    // Each run takes a number before it waits. If run 4 is waiting for a position when run 5
    // starts, run 4 finds 5 in the member and stops without pushing.
    const quint64 generation = ++_navigationGeneration;
    QPointer<MainNavigationViewModel> self(this);
    // Stays empty when the display is off or nothing is selected, and is still pushed then, which
    // replaces an earlier line. Without an own position the run ends earlier and pushes nothing.
    std::optional<nlohmann::ordered_json> line;
    const std::optional<MapAnnotation> selected = _services.annotations.selectedAnnotation();
    if (_services.hud.isEnabled() && selected) {
        const std::optional<OwnPositionFix> own = co_await _ownPosition();
        if (!self || _disposed || !own)
            co_return;
        // A line for an older selection (or an older run) never replaces a newer one.
        const std::optional<MapAnnotation> now = _services.annotations.selectedAnnotation();
        // The coordinates are compared as well as the id, because a point moved during the wait
        // keeps its id but needs another line.
        if (!_services.hud.isEnabled() || !now || now->id != selected->id || now->point.lat != selected->point.lat
            || now->point.lon != selected->point.lon || generation != _navigationGeneration)
            co_return;
        line = generateGreatCircleFeature({.to = own->position, .from = selected->point});
    }
    co_await _map->pushNavigationLine(std::move(line));
}

QCoro::Task<std::optional<OwnPositionFix>> MainNavigationViewModel::_ownPosition()
{
    QPointer<MainNavigationViewModel> self(this);
    // Taken before the first wait, so the feed is not reached through this object afterwards. The
    // last known position is asked for only when there is no current one.
    OwnLocationFeed& location = _services.location;
    std::optional<OwnPositionFix> own = co_await location.currentPosition();
    if (!own && self && !_disposed)
        own = co_await location.lastKnownPosition();
    co_return own;
}

void MainNavigationViewModel::_onHudChanged()
{
    if (_disposed || !_map)
        return;
    if (_services.hud.isEnabled()) {
        detach(updateNavigationPath(), QStringLiteral("navigation line"));
        return;
    }
    // The next time the display is on, the course line starts without an end from the earlier
    // session.
    _previousCourseEnd.reset();
    ++_navigationGeneration; // a line still being computed is dropped
    detach(_map->pushCourseLine(std::nullopt), QStringLiteral("course line off"));
    detach(_map->pushNavigationLine(std::nullopt), QStringLiteral("navigation line off"));
    _services.annotations.clearSelection();
}

std::optional<AisMapVessel> MainNavigationViewModel::vesselMapFor(const VesselData& vessel)
{
    if (!vessel.hasPosition())
        return std::nullopt;
    AisMapVessel map;
    map.mmsi = vessel.mmsi;
    map.lat = vessel.latitude;
    map.lng = vessel.longitude;
    // Falls back from heading to course over ground, then to 0: no heading and a course of 87
    // gives 87. The course and speed fields read 0 when unknown.
    map.heading = vessel.heading ? vessel.heading : vessel.courseOverGround ? vessel.courseOverGround : 0.0;
    map.cog = vessel.courseOverGround.value_or(0.0);
    map.sog = vessel.speedOverGround.value_or(0.0);
    map.name = vessel.name;
    return map;
}

// Runs on AIS changes and once the map is ready. Markers and tap targets come from the same loop,
// so both hold the same vessels, and each call replaces the whole set.
void MainNavigationViewModel::onAisVesselsChanged()
{
    if (_disposed || !_map || !_map->isMapInitialized())
        return;
    std::vector<AisMapVessel> maps;
    QList<MapFeatureTarget> targets;
    for (const VesselData& vessel : _services.ais.vesselList()) {
        // Vessels without a position are neither drawn nor tappable.
        if (std::optional<AisMapVessel> map = vesselMapFor(vessel)) {
            maps.push_back(*map);
            targets << MapFeatureTarget{QString::number(vessel.mmsi),
                                        kAisLayerId,
                                        {.lat = vessel.latitude, .lon = vessel.longitude}};
        }
    }
    std::optional<qint64> selected;
    if (const std::optional<int> mmsi = _services.ais.selectedMmsi())
        selected = *mmsi;
    detach(_map->pushAisVessels(std::move(maps), selected), QStringLiteral("AIS vessels"));
    _map->setFeatureTargets(std::move(targets));
}

double MainNavigationViewModel::userZoomFor(std::optional<double> zoom)
{
    // Written as a negated comparison so that NaN, which compares false, also gives the minimum.
    // Closer zooms are kept.
    if (!zoom || !(*zoom > kMinUserZoom))
        return kMinUserZoom;
    return *zoom;
}

std::optional<double> MainNavigationViewModel::markerHeading(double heading)
{
    // Negative and non-finite headings count as unknown: -1 and NaN give none, while 0 is a valid
    // heading.
    if (std::isfinite(heading) && heading >= 0)
        return heading;
    return std::nullopt;
}

// Returns true once a position was found and the camera move awaited, false without a map, without
// a position or after disposal. Callers use false to arm a retry.
QCoro::Task<bool> MainNavigationViewModel::zoomToUserLocation()
{
    if (!_map)
        co_return false;
    QPointer<MainNavigationViewModel> self(this);
    MapViewModel* map = _map;
    std::optional<double> zoom;
    if (MapSurface* surface = map->surface())
        zoom = co_await surface->getZoom();
    if (!self || _disposed)
        co_return false;
    // With no surface, or a surface that reports no zoom, the map's stored camera zoom is used.
    if (!zoom)
        zoom = map->cameraZoom();
    const double target = userZoomFor(zoom);

    // A position already received avoids the wait; otherwise the current and then the last known
    // one are requested.
    std::optional<OwnPositionFix> own = _services.location.lastPosition();
    if (!own) {
        own = co_await _ownPosition();
        if (!self || _disposed)
            co_return false;
    }
    if (!own) {
        qCInfo(lcShell) << "Unable to zoom to user location: No position available.";
        co_return false;
    }
    // The marker is placed before the camera moves, so it is already there when the view arrives.
    map->onUserLocationUpdated(own->position, markerHeading(own->heading));
    co_await map->zoomToLngLat(own->position, target, kUserZoomMs);
    co_return true;
}

// Runs in fixed order: set the layer, raise the veil and count a remount, wait, show the map tab,
// wait for the map, then move the camera if a place was given, and lift the veil last. The
// transition is taken by value because it is read after several waits.
QCoro::Task<> MainNavigationViewModel::handleSpeciesShowOnMap(SpeciesMapTransition transition)
{
    if (!_map || _disposed)
        co_return;
    QPointer<MainNavigationViewModel> self(this);
    TimerSource& timers = _services.timers;
    MapViewModel* map = _map;
    map->setLayer(QStringLiteral("Productivity"), fishIdName(transition.species));
    map->prepareSpeciesMapRemount();
    _veil = true;
    ++_remountCount;
    emit changed();

    co_await timers.sleep(kSpeciesRemountWait);
    if (!self || _disposed)
        co_return;
    if (_selectedTab != kMapTab) {
        _selectedTab = kMapTab;
        emit changed();
    }
    co_await map->waitUntilMapReady();
    if (!self || _disposed)
        co_return;
    if (transition.location) {
        const GeoPoint place = *transition.location;
        // Jumps to zoom 0 over the place with no duration, so the later flight starts from the
        // whole world centred there.
        co_await map->zoomToLngLat(place, 0, 0);
        if (!self || _disposed)
            co_return;
        co_await timers.sleep(kSpeciesWorldWait);
        if (!self || _disposed)
            co_return;
        // Not awaited, so the veil wait counts from the start of the flight rather than its end.
        detach(map->zoomToLngLat(place, kSpeciesZoom, kSpeciesFlyMs), QStringLiteral("species flight"));
    }
    co_await timers.sleep(kSpeciesVeilWait);
    if (!self || _disposed)
        co_return;
    _veil = false;
    emit changed();
}

QCoro::Task<> MainNavigationViewModel::_initBreadcrumbs()
{
    QPointer<MainNavigationViewModel> self(this);
    co_await _services.breadcrumbs.load();
    if (self && !_disposed && _map)
        co_await _map->pushBreadcrumbs(_services.breadcrumbs.breadcrumbs());
}

QCoro::Task<> MainNavigationViewModel::_startLocationUpdates()
{
    QPointer<MainNavigationViewModel> self(this);
    OwnLocationFeed& location = _services.location;
    // Connected before updates start, so a fix delivered during the start call is not missed.
    connect(&location, &OwnLocationFeed::positionReceived, this, &MainNavigationViewModel::handleFix);
    location.startPositionUpdates();

    // Tries the cheapest source first: a position already held, then the current one, then the
    // last known. A failure of the last is logged and treated as no position.
    std::optional<OwnPositionFix> first = location.lastPosition();
    if (!first)
        first = co_await location.currentPosition();
    if (!self || _disposed)
        co_return;
    if (!first) {
        try {
            first = co_await location.lastKnownPosition();
        } catch (const std::exception& error) {
            qCInfo(lcShell).noquote() << "📍 getLastKnownPosition failed: " + QString::fromUtf8(error.what());
        }
        if (!self || _disposed)
            co_return;
    }
    if (!first) {
        qCInfo(lcShell).noquote() << "📍 No user location available for map puck";
        co_return;
    }
    // Uses _pushPosition rather than handleFix, so this position moves the marker and may trigger
    // the pending zoom but adds no breadcrumb or course line.
    _pushPosition(*first);
}

QCoro::Task<> MainNavigationViewModel::_bindTeamSharing()
{
    TeamSyncFeed* sync = _services.teamSync();
    if (!sync)
        co_return;
    // A failed bind ends here (reported by detach) and no sync starts.
    co_await sync->bind(_services.annotations, _services.routes);
    detach(sync->sync(), QStringLiteral("team sync at start"));
}

// An enabled setting is applied at once. A disabled one may just not be loaded yet, so it is read
// once more at the first notification.
void MainNavigationViewModel::_initializeBackgroundLocationMode()
{
    SettingsViewModel& settings = _services.settings;
    if (settings.backgroundLocationEnabled()) {
        detach(_syncBackgroundMode(), QStringLiteral("background location"));
        return;
    }
    // Once, at the settings model's first notification (normally the end of its loading).
    _settingsOnce = connect(&settings, &SettingsViewModel::changed, this, [this] {
        // Disconnected first, so a settings change made by the sync itself does not run this
        // again.
        disconnect(_settingsOnce);
        if (!_disposed && _services.settings.backgroundLocationEnabled())
            detach(_syncBackgroundMode(), QStringLiteral("background location"));
    });
}

QCoro::Task<> MainNavigationViewModel::_syncBackgroundMode()
{
    QPointer<MainNavigationViewModel> self(this);
    const bool enabled = co_await _services.location.setBackgroundModeEnabled(true);
    // When background mode could not be enabled, the setting is switched off to match the actual
    // state.
    if (!enabled && self && !_disposed)
        _services.settings.setBackgroundLocationEnabled(false);
}
