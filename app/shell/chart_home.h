#pragma once

#include <QWidget>

#include <memory>

class MapContainer;
class MapContainerModel;
class ServiceScope;

// The home screen while the navigation shell does not exist yet: the chart alone, the map
// container in the hover scope, with the map model in a service scope of its own so the
// container finds it.
class ChartHome final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `model`.
    ChartHome(std::unique_ptr<MapContainerModel> model, QWidget* parent = nullptr);

    MapContainerModel* model() const { return _model; }
    MapContainer* mapContainer() const { return _mapContainer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ServiceScope* _scope;
    MapContainerModel* _model;
    MapContainer* _mapContainer;
    QWidget* _hoverScope;
};
