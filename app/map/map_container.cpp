#include "app/map/map_container.h"

namespace {

DesktopMapBuilder& builderSlot()
{
    static DesktopMapBuilder builder;
    return builder;
}

} // namespace

void installDesktopMapBuilder(DesktopMapBuilder builder)
{
    builderSlot() = std::move(builder);
}

const DesktopMapBuilder& desktopMapBuilder()
{
    return builderSlot();
}

MapContainer::MapContainer(QWidget* parent) : QWidget(parent)
{
    if (const DesktopMapBuilder& build = desktopMapBuilder())
        _mapView = build(this);
}

void MapContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_mapView)
        _mapView->setGeometry(rect());
}
