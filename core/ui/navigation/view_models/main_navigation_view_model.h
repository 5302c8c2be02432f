#pragma once

#include "core/data/models/ais_map_vessel.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/navigation/view_models/navigation_services.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class AnnotationViewModel;
class Clock;
class RouteViewModel;
class SettingsViewModel;
class TimerSource;

// The logic of the main navigation screen: its state (selected tab, species veil, map remount
// counter), the feeds that turn own positions, the breadcrumb track, the heads-up display's lines
// and AIS vessels into map features, the map view model's callbacks, the team sync on return to
// the foreground and the species transition. The screen owns it next to the view models it
// drives; every routine stops quietly once the screen is gone (dispose or destruction).
class MainNavigationViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTabCount = 4;
    static constexpr int kMapTab = 0;
    static constexpr int kFishGuideTab = 1;
    static constexpr int kInfoTab = 2;
    static constexpr int kSettingsTab = 3;
    static constexpr double kMinUserZoom = 8.7;
    static constexpr int kUserZoomMs = 2500;
    static constexpr qint64 kResumeSyncIntervalMicros = 30'000'000;
    static constexpr std::chrono::milliseconds kSpeciesRemountWait{170};
    static constexpr std::chrono::milliseconds kSpeciesWorldWait{90};
    static constexpr std::chrono::milliseconds kSpeciesVeilWait{60};
    static constexpr double kSpeciesZoom = 8.7;
    static constexpr int kSpeciesFlyMs = 2200;
    static inline const QString kAisLayerId = QStringLiteral("ais-layer");

    // Team services are looked up when needed: none until they exist.
    struct Services {
        AnnotationViewModel& annotations;
        RouteViewModel& routes;
        SettingsViewModel& settings;
        OwnLocationFeed& location;
        BreadcrumbTrackFeed& breadcrumbs;
        HeadsUpDisplayFeed& hud;
        AisVesselFeed& ais;
        const Clock& clock;
        TimerSource& timers;
        std::function<TeamSyncFeed*()> teamSync = [] { return nullptr; };
        std::function<TeamEventsFeed*()> teamEvents = [] { return nullptr; };
    };

    explicit MainNavigationViewModel(Services services, QObject* parent = nullptr);
    ~MainNavigationViewModel() override;

    // The map view model's callbacks; each does nothing once this object is gone.
    MapViewModel::Callbacks mapCallbacks(std::function<QString(int)> defaultPointTitle);
    // The map view model made with mapCallbacks(); must outlive this object or be detached by dispose().
    void attachMap(MapViewModel& map);
    // The screen's start: listeners, team bind and sync, `startFileIntake` (the screen's GPX
    // intake, so that files handed over are taken before anything else starts), background
    // mode, breadcrumbs, positions.
    void start(const std::function<void()>& startFileIntake = {});
    // The screen's end: listeners removed, location and AIS disposed; routines stop.
    void dispose();
    bool isMounted() const { return !_disposed; }

    int selectedTab() const { return _selectedTab; }
    bool veil() const { return _veil; }
    int mapRemountCount() const { return _remountCount; }
    // Selects a tab (clamped to 0..3); answers whether it changed. The drawer closes either way.
    bool selectTab(int index);

    // Return to the foreground and other lifecycle changes (only "active" acts).
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // The map's feature callbacks.
    void onFeatureTapped(const QString& layerId, const QString& featureId);
    void onSelectionCleared();
    QCoro::Task<> initialViewAction();
    QCoro::Task<> onMapReady();
    void onSettingsChanged();

    // One own position from the stream.
    void handleFix(const OwnPositionFix& fix);
    QCoro::Task<> updateNavigationPath();
    void onAisVesselsChanged();
    QCoro::Task<bool> zoomToUserLocation();
    QCoro::Task<> handleSpeciesShowOnMap(SpeciesMapTransition transition);

    // The vessel as the map draws it; none for a vessel without a position.
    static std::optional<AisMapVessel> vesselMapFor(const VesselData& vessel);
    // The zoom for a flight to the own position: `zoom` when above 8.7, else 8.7 (also NaN).
    static double userZoomFor(std::optional<double> zoom);
    // The heading the map's marker takes: finite and at least 0, else none.
    static std::optional<double> markerHeading(double heading);

signals:
    void changed();
    // The drawer should close (after any entry was chosen).
    void closeDrawerRequested();

private:
    void _onHudChanged();
    void _pushPosition(const OwnPositionFix& fix);
    void _handleBreadcrumbUpdate(const OwnPositionFix& fix);
    QCoro::Task<> _initBreadcrumbs();
    QCoro::Task<> _startLocationUpdates();
    QCoro::Task<> _bindTeamSharing();
    QCoro::Task<> _syncBackgroundMode();
    void _initializeBackgroundLocationMode();
    QCoro::Task<> _retryInitialZoom();
    QCoro::Task<std::optional<OwnPositionFix>> _ownPosition();

    Services _services;
    MapViewModel* _map = nullptr;
    int _selectedTab = kMapTab;
    bool _veil = false;
    int _remountCount = 0;
    bool _disposed = false;
    bool _started = false;
    std::optional<GeoPoint> _previousCourseEnd;
    bool _pendingInitialZoom = false;
    std::optional<qint64> _lastResumeSyncMicros;
    quint64 _navigationGeneration = 0;
    QMetaObject::Connection _settingsOnce;
    QList<QMetaObject::Connection> _listeners;
};
