#include "app/shell/chart_home.h"

#include "app/map/desktop_map_hover_scope.h"
#include "app/map/map_container.h"
#include "app/map/map_container_model.h"
#include "core/utils/service_scope.h"

ChartHome::ChartHome(std::unique_ptr<MapContainerModel> model, QWidget* parent)
    : QWidget(parent)
    , _scope(new ServiceScope(this))
{
    _model = model.get();
    _scope->provide<MapContainerModel>(std::move(model));
    // The scope is found from the container as soon as it is in the tree: build it after.
    _mapContainer = new MapContainer();
    _hoverScope = new DesktopMapHoverScope(_mapContainer, this);
}

void ChartHome::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _hoverScope->setGeometry(rect());
}
