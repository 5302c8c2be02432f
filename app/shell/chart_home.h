#pragma once

#include "core/utils/observable_value.h"

#include <QWidget>

#include <memory>
#include <optional>

class AnnotationViewModel;
class Clock;
class DisclaimerViewModel;
class MapContainer;
class MapContainerModel;
class MapViewModel;
class PreferenceStore;
class RasterLayerTable;
class ReticleViewModel;
class RouteViewModel;
class ServiceScope;
class SettingsViewModel;
class TimerSource;

// The home screen while the navigation shell does not exist yet: the chart alone. It makes and
// owns the map screen's view models (marked points, routes, crosshair readout, first-launch
// disclaimer, the map view model) and offers them by type to the views below it; the map
// container in the hover scope binds to the map view model through its adapter. When the
// application scope offers team sharing, it binds it to the points and routes and starts a sync.
class ChartHome final : public QWidget {
    Q_OBJECT
public:
    // What the chart is made from; none of it is owned, all must outlive the home.
    struct Dependencies {
        const RasterLayerTable& layers;
        PreferenceStore& preferences;
        const Clock& clock;
        TimerSource& timers;
        ObservableValue<std::optional<int>>& proxyPort;
        ObservableValue<int>& inFlightTileCount;
    };

    // `parent` must lie below the application scope (the settings model is looked up there).
    ChartHome(Dependencies dependencies, QWidget* parent);
    ~ChartHome() override;

    MapContainerModel* model() const { return _model; }
    MapViewModel* mapViewModel() const { return _mapViewModel; }
    MapContainer* mapContainer() const { return _mapContainer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Back in the foreground: the event channel is brought in line, and a team sync runs when the
    // last attempt is at least 30 s old.
    void onForeground();

    const Clock& _clock;
    std::optional<qint64> _lastTeamSyncAttemptMs;
    ServiceScope* _scope;
    MapContainerModel* _model = nullptr;
    MapViewModel* _mapViewModel = nullptr;
    MapContainer* _mapContainer = nullptr;
    QWidget* _hoverScope = nullptr;
};
