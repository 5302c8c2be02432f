#pragma once

#include "core/data/models/ais_map_vessel.h"
#include "core/data/models/habitat_envelope.h"
#include "core/data/models/map_annotation.h"
#include "core/data/models/map_route.h"
#include "core/data/models/value_range.h"
#include "core/ui/map/surface/map_surface.h"
#include "core/ui/map/view_models/map_feature_target.h"
#include "core/ui/map/view_models/particle_camera_state.h"
#include "core/ui/map/view_models/range_mask_view_model.h"
#include "core/ui/marks/view_models/gpx_import_applier.h"
#include "core/utils/date_picker_config.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/observable_value.h"
#include "core/utils/timer_source.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AnnotationViewModel;
class Clock;
class DataAvailabilityService;
class DisclaimerViewModel;
class PreferenceStore;
class RasterLayerTable;
class ReticleViewModel;
class RouteViewModel;
class SettingsViewModel;

// The panel of the map screen that is open; at most one at a time.
enum class OpenMapPanel { layerPicker, datePicker, rangeMaskPicker };

// One camera report of the map page.
struct MapCameraReport {
    GeoPoint center;
    double zoom = 0;
    double bearing = 0;
    double pitch = 0;
    GeoPoint southWest;
    GeoPoint northEast;
    bool overLand = false;
};

// The one object the map screen is driven through. It holds the data layer on show (data type,
// instrument, date), the overlays, the open panel, the newest date with data, the camera and the
// state of the map page, and turns every change into calls on the bound MapSurface with tile URLs
// that point at the local tile proxy. The pickers and map controls change it; the desktop map
// container binds itself as its surface and forwards the page's events.
//
// The implementation is split by concern:
//   map_view_model.cpp           construction, life cycle, map ready, panels, range-mask forwarders
//   map_view_model_layers.cpp    layers, overlays, dates and the newest-date probe, terrain and 3D
//   map_view_model_camera.cpp    camera and pointer reports, the crosshair hand-over, the guard
//                                around this object's own camera moves, the initial view
//   map_view_model_gestures.cpp  clicks and long presses: points, routes, vessels, the builder
//   map_view_model_features.cpp  the GeoJSON sources: points, routes, the builder line, track,
//                                course and navigation lines, vessels
//
// Everything runs on the GUI thread. Surface calls are asynchronous and may interleave: a layer
// update reads the state anew at every step and stops when a newer update has started, so the
// last change wins on the page. Answers that belong to an older selection are dropped.
//
// Notifies `changed()` after each change of its state.
class MapViewModel final : public QObject, public GpxImportTarget {
    Q_OBJECT
public:
    using AsyncAction = std::function<QCoro::Task<>()>;
    // The newest date with data for a layer in the window of `config`, or nothing; never fails.
    using AvailabilityProbe = std::function<QCoro::Task<std::optional<QDateTime>>(
        DatePickerConfig config, QString dataType, std::optional<QString> instrument)>;

    // Neither the services nor the other view models are owned; all must outlive the map view
    // model.
    struct Services {
        const RasterLayerTable& layers;
        PreferenceStore& preferences; // for the range-mask model
        const Clock& clock;
        TimerSource& timers;
        // The tile proxy's bound port (nothing until bound) and its downloads in flight.
        ObservableValue<std::optional<int>>& proxyPort;
        ObservableValue<int>& inFlightTileCount;
        ReticleViewModel& reticle;
        AnnotationViewModel& annotations;
        RouteViewModel& routes;
        SettingsViewModel& settings;
        DisclaimerViewModel& disclaimer;
        // Empty: the newest date is probed through the tile proxy (DataAvailabilityService).
        AvailabilityProbe availabilityProbe = {};
    };

    struct Callbacks {
        std::function<void()> settingsChanged;
        // Awaited once each time the map page becomes ready, after the layers were drawn.
        AsyncAction mapReady;
        // The initial view when no other initial action is pending.
        AsyncAction defaultInitialViewAction;
        std::function<void(const QString& layerId, const QString& featureId)> featureSelected;
        std::function<void()> featureSelectionCleared;
        std::function<QString(int pointNumber)> defaultPointTitle;
    };

    // The most marked points drawn: twice what one GPX file may bring, while a store that holds
    // more (from an earlier version without the file limit) still starts and draws these.
    static constexpr qsizetype kMaxDrawnPoints = 100'000;
    static constexpr std::chrono::milliseconds kPitchSettleTime{500};
    static constexpr double kTiltedPitch = 75;
    static constexpr std::chrono::milliseconds kFlyGuardExtra{200};
    static constexpr std::chrono::milliseconds kFitGuardExtra{1000};
    static constexpr std::chrono::milliseconds kReadyPollInterval{40};
    static constexpr std::chrono::milliseconds kReadyWaitLimit{8000};
    static constexpr std::chrono::milliseconds kLiveMeasurementInterval{100};
    static constexpr double kGestureMinZoom = 6;
    static constexpr int kGestureFlyMs = 500;
    static constexpr int kSinglePointPanMs = 400;
    static constexpr double kDeepLinkZoom = 10;
    static constexpr std::chrono::milliseconds kDeepLinkDelay{100};

    MapViewModel(Services services, Callbacks callbacks, QObject* parent = nullptr);
    ~MapViewModel() override;

    // ---- the data layer on show ----
    const std::optional<QString>& selectedDataType() const { return _selectedDataType; }
    const std::optional<QString>& selectedInstrument() const { return _selectedInstrument; }
    const QDateTime& selectedDate() const { return _selectedDate; }
    const std::optional<QDateTime>& newestAvailableDate() const { return _newestAvailableDate; }
    bool firstAvailabilityPending() const { return _firstAvailabilityPending; }
    // Rises by one whenever a layer the user chose ended with the selected date moved by the
    // clamp to the newest date with data; the date picker reacts to a new value.
    int dateAdjustedCount() const { return _dateAdjustedCount; }
    // Per data type, the instrument whose contour overlay is on, in the order they were turned on.
    const QList<QPair<QString, QString>>& overlayInstruments() const { return _overlayInstruments; }
    bool isCurrentsActive() const;
    // The date slots offered for the selection, ending at the newest date with data when known.
    DatePickerConfig datePickerConfig() const;
    const QString& proxyBaseUrl() const { return _proxyBaseUrl; }
    // The clock the date slots are read with.
    const Clock& clock() const { return _services.clock; }
    // The proxied value-tile template the crosshair readout reads, or nothing.
    const std::optional<QString>& reticleDataUrl() const { return _reticleDataUrl; }
    // The proxied elevation-tile template the crosshair readout reads the depth from.
    QString demUrlTemplate() const;
    int inFlightTileCount() const;

    void setLayer(const std::optional<QString>& dataType, const std::optional<QString>& instrument);
    void setDate(const QDateTime& date);
    void toggleOverlayInstrument(const QString& dataType, const QString& instrument);
    // The instruments the layer picker offers for a data type, in catalogue order; the position
    // (when given and not exactly 0, 0) drops geostationary instruments that do not reach it.
    QStringList instrumentsForDataType(const QString& dataType, std::optional<GeoPoint> position = std::nullopt) const;
    // The data types the layer picker leaves out.
    QSet<QString> excludedDataTypes() const;

    // ---- panels ----
    std::optional<OpenMapPanel> openPanel() const { return _openPanel; }
    void toggleLayerPickerDrawer();
    void toggleDatePickerDrawer();
    void toggleRangeMaskPicker();
    void closeRangeMaskPicker();

    // ---- range mask (forwarded to the range-mask model) ----
    RangeMaskViewModel& rangeMaskViewModel() { return *_rangeMask; }
    const RangeMaskViewModel& rangeMaskViewModel() const { return *_rangeMask; }
    void setRangeMask(double min, double max);
    void setProductivityHabitat(const HabitatEnvelope& envelope);
    void resetProductivityHabitat();
    bool rangeMaskEnabled() const;
    std::optional<double> rangeMaskMin() const;
    std::optional<double> rangeMaskMax() const;
    bool isDivergentRange() const;
    bool isLogarithmicRange() const;
    bool canUseRangeMask() const;
    ValueRange getRangeMaskBoundsForDataType() const;
    ValueRange getDefaultRangeForDataType() const;
    bool isProductivityHabitat() const;

    // ---- 3D ----
    double pitch() const { return _pitch; }
    bool pitchAnimating() const { return _pitchAnimating; }
    // Tilts the map to 75° or back to flat; nothing while the currents are on.
    void toggle3DMode();

    // ---- the map page ----
    MapSurface* surface() const { return _surface; }
    // The desktop map container binds itself when its page exists and unbinds when it goes; an
    // unbind of a surface that is no longer the bound one changes nothing.
    void bindSurface(MapSurface* surface);
    void unbindSurface(MapSurface* surface);
    bool isMapInitialized() const { return _isMapInitialized; }
    bool initialViewDone() const { return _initialViewDone; }
    bool mapIdle() const { return _mapIdle; }
    bool remountPending() const { return _remountPending; }
    // The page reports that its style has loaded for the current proxy base URL.
    QCoro::Task<> onDesktopMapReady();
    // Before the map view is built anew for a species: the new page must not run the initial view.
    void prepareSpeciesMapRemount();
    // Completes when the map is initialised with a surface bound, or after 8 s at the latest.
    QCoro::Task<> waitUntilMapReady();
    // The application came back to the foreground (or changed state otherwise).
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // ---- camera and pointer ----
    ParticleCameraState& particleCameraState() { return *_particleCameraState; }
    const std::optional<GeoPoint>& cameraCenter() const { return _cameraCenter; }
    const std::optional<double>& cameraZoom() const { return _cameraZoom; }
    bool cameraOverLand() const { return _cameraOverLand; }
    const std::optional<GeoPoint>& hoverPoint() const { return _hoverPoint; }
    bool hoverOverLand() const { return _hoverOverLand; }
    bool isHovering() const { return _isHovering; }
    void onDesktopCameraChanged(const MapCameraReport& report);
    void onDesktopHover(QPointF screenPoint, GeoPoint point, bool overLand);
    void onDesktopHoverEnded();
    // The pointer moved over a view laid over the map: the page is asked for a hover there.
    void onDesktopOverlayHover(QPointF offset);
    void onDesktopMapIdle();

    // ---- camera moves of this object ----
    int programmaticMoveDepth() const { return _programmaticMoveDepth; }
    QCoro::Task<> zoomToLngLat(GeoPoint point, double zoom, int durationMs = 2000);
    QCoro::Task<> panToLngLat(GeoPoint point, int durationMs = 1000);

    // ---- gestures ----
    // A click: ends a route being built; else selects the marked point, the route or the vessel
    // under it, in that order, and clears the other selections.
    QCoro::Task<> handleMapTapAt(GeoPoint point);
    // A long press: adds a waypoint while a route is built; else marks a point there (or takes
    // the one nearby) and opens its sheet.
    QCoro::Task<> handleMapLongPressAt(GeoPoint point);
    // Ends route building and frames the result (a route of one point: that point).
    void finishRouteAndZoom();
    // Fits the map to the route's points (those that exist).
    QCoro::Task<> zoomToRoute(MapRoute route);
    // A point handed over from outside (GPX import): shown with its sheet and flown to once the
    // map is ready.
    void handleDeepLink(const QString& title, GeoPoint point);
    // An imported GPX file's last route, framed once the map is ready, or its last point.
    void showImportedRoute(const MapRoute& route) override;
    void showImportedPoint(const QString& title, GeoPoint point) override { handleDeepLink(title, point); }

    // ---- the initial view ----
    // Runs `action` now when the initial view has run, else as the initial view.
    void runWhenMapReady(AsyncAction action);
    void markInitialZoomDone();
    void deferInitialZoom();

    // ---- own position ----
    const std::optional<GeoPoint>& userPosition() const { return _userPosition; }
    const std::optional<double>& userHeading() const { return _userHeading; }
    void onUserLocationUpdated(GeoPoint position, std::optional<double> headingDeg = std::nullopt);
    // After each ready page: a reloaded page starts without the own position.
    void flushUserLocation();

    // ---- features drawn from outside (each written only while the map is initialised and
    // bound; a reloaded page gets them again through the map-ready callback) ----
    QCoro::Task<> pushBreadcrumbs(std::vector<std::vector<GeoPoint>> segments = {});
    QCoro::Task<> pushCourseLine(std::optional<std::vector<GeoPoint>> coordinates);
    QCoro::Task<> pushNavigationLine(std::optional<nlohmann::ordered_json> feature);
    QCoro::Task<> pushAisVessels(std::vector<AisMapVessel> vessels, std::optional<qint64> selectedMmsi);

    // ---- tappable features ----
    const QList<MapFeatureTarget>& featureTargets() const { return _featureTargets; }
    void setFeatureTargets(QList<MapFeatureTarget> targets) { _featureTargets = std::move(targets); }

signals:
    void changed();

private:
    // ---- construction and reactions (map_view_model.cpp) ----
    void _onPortChanged();
    void _onRangeMaskChanged();
    void _onSettingsChanged();
    void _onDisclaimerChanged();
    void _onTileCountChanged();
    void _togglePanel(OpenMapPanel panel);
    void _setProxyBaseUrlFromPort();

    // ---- layers and dates (map_view_model_layers.cpp) ----
    void _snapSelectedDate();
    // Answers whether the date moved.
    bool _clampSelectedDate();
    QCoro::Task<> _refreshAvailability(bool userInitiated);
    QCoro::Task<> _updateMapLayers(bool replaceRasterImmediately = false);
    void _syncReticleDataUrl();
    std::optional<QString> _readoutUrlFor(const RasterLayerSpec& spec) const;
    std::optional<QString> _contourUrlFor(const QString& dataType, const QString& instrument) const;
    nlohmann::ordered_json _contourFilterFor(const QString& dataType, const QString& instrument) const;
    std::vector<OverlayContour> _overlayContours() const;
    std::optional<QString> _overlayInstrumentOf(const QString& dataType) const;
    void _updateCurrentsParticleSource();
    QCoro::Task<> _ensureTerrainForLayer(MapSurface* surface);
    void _startPitchAnimation();

    // ---- gestures (map_view_model_gestures.cpp) ----
    // The zoom a gesture works at: the page's, else the last reported, else the snapshot's.
    QCoro::Task<double> _gestureZoom(MapSurface* surface);
    QCoro::Task<> _deepLinkZoom(GeoPoint point);
    bool _isBuildingRoute() const;

    // ---- features (map_view_model_features.cpp) ----
    void _onAnnotationsChanged();
    void _onRoutesChanged();
    // Points and routes go to the map once per event-loop turn however often they changed in
    // it (a pull of thousands of team points changes them a batch at a time), with one write of
    // each source in flight; _writeMarksNow writes them at once (the map just became ready).
    void _scheduleMarksWrite(bool points);
    QCoro::Task<> _flushMarks();
    void _writeMarksNow();
    std::string _annotationsGeoJsonText();
    void _updateRouteLayers();
    void _updateBuilderLine();
    QCoro::Task<> _flushBuilderLineUpdates();
    bool _canWriteSources() const { return _isMapInitialized && _surface; }

    // ---- camera (map_view_model_camera.cpp) ----
    void _triggerReticleUpdate();
    bool _shouldNotifyLiveMeasurementUi();
    void _beginProgrammaticMove();
    void _endProgrammaticMove();
    QCoro::Task<> _flyToGuarded(GeoPoint target, std::optional<double> zoom, int durationMs);
    QCoro::Task<> _tryInitialViewAnimations();
    void _tryInitialView();
    void _onMapBecameIdle();

    // A surface call started and not awaited; a failure is logged.
    void _detach(QCoro::Task<> task, const char* what);

    // Collaborators.
    Services _services;
    Callbacks _callbacks;
    std::unique_ptr<RangeMaskViewModel> _rangeMask;
    std::unique_ptr<ParticleCameraState> _particleCameraState;
    std::unique_ptr<DataAvailabilityService> _availabilityService;
    AvailabilityProbe _probe;

    // Layers and dates.
    std::optional<QString> _selectedDataType;
    std::optional<QString> _selectedInstrument;
    QDateTime _selectedDate;
    std::optional<QDateTime> _newestAvailableDate;
    bool _firstAvailabilityPending = true;
    int _dateAdjustedCount = 0;
    QList<QPair<QString, QString>> _overlayInstruments;
    std::optional<OpenMapPanel> _openPanel;
    QString _proxyBaseUrl;
    std::optional<QString> _reticleDataUrl;
    // Probes and layer updates started so far: an answer of an older one is stale.
    quint64 _probeGeneration = 0;
    quint64 _layerUpdateGeneration = 0;
    // While a selection change updates the layers itself, the range-mask model's notification
    // of the same change starts no second update.
    bool _applyingSelection = false;

    // The map page.
    MapSurface* _surface = nullptr;
    bool _isMapInitialized = false;
    bool _initialViewDone = false;
    AsyncAction _pendingInitialViewAction;
    bool _mapIdle = false;
    bool _remountPending = false;

    // 3D.
    double _pitch = 0;
    bool _pitchAnimating = false;
    TimerSource::TimerId _pitchSettleTimer = 0;

    // Camera and pointer.
    std::optional<GeoPoint> _cameraCenter;
    std::optional<double> _cameraZoom;
    bool _cameraOverLand = false;
    std::optional<GeoPoint> _hoverPoint;
    bool _hoverOverLand = false;
    bool _isHovering = false;
    int _programmaticMoveDepth = 0;
    std::optional<qint64> _lastLiveMeasurementNotifyMs;

    // Points and routes waiting for the next write, and whether that write is on its way.
    bool _pointsWritePending = false;
    bool _routesWritePending = false;
    bool _marksFlushScheduled = false;
    bool _toldPointsNotDrawn = false;

    // The route-builder line: at most one write in flight, the last request always written.
    bool _builderLineFlushInFlight = false;
    bool _builderLinePending = false;

    // Own position and tappable features.
    std::optional<GeoPoint> _userPosition;
    std::optional<double> _userHeading;
    QList<MapFeatureTarget> _featureTargets;
};
