#pragma once

#include <QWidget>

#include <functional>

// Builds the view that draws the map, as a child of `parent`.
using DesktopMapBuilder = std::function<QWidget*(QWidget* parent)>;

// The builder hook the entry point installs before any view exists: while it is set, every
// MapContainer shows the desktop web-view map it builds. Not thread-safe; GUI thread only.
void installDesktopMapBuilder(DesktopMapBuilder builder);
const DesktopMapBuilder& desktopMapBuilder();

// The map at the bottom of the map screen's stack: the view the builder hook returns, filling
// the container. Without a hook it stays empty.
class MapContainer final : public QWidget {
    Q_OBJECT
public:
    explicit MapContainer(QWidget* parent = nullptr);

    // The view the hook built, or nullptr.
    QWidget* mapView() const { return _mapView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _mapView = nullptr;
};
