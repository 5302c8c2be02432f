#pragma once

#include "core/ui/map/views/attribution_overlay.h"
#include "core/utils/observable_value.h"

#include <QWidget>

#include <array>
#include <memory>

class Clock;
class MapContainer;
class ShareService;
class ShareSink;

// The chart tab: the map with every control, sheet and overlay stacked over it, bottom to top in
// the order of Layer, inside the hover scope that reports pointer moves over the controls. Every
// view takes what it needs from the navigation screen's scope. Layers whose views arrive with
// later work are named, empty, hidden slots in their place of the stack, for those views to fill.
class MapScreen final : public QWidget {
    Q_OBJECT
public:
    enum class Layer {
        mapContainer,
        reticleOverlay,
        headsUpDisplay,
        menuButton,
        layerPicker,
        layerLoadingIndicator,
        toggleHeadsUpDisplayButton,
        zoomToUserButton,
        toggleReticleButton,
        toggle3DButton,
        rangeMaskPicker,
        attributionOverlay,
        datePicker,
        pointDetailsSheet,
        vesselDetailsSheet,
        routeBuilderBar,
        routeDetailsSheet,
        disclaimerOverlay,
    };
    static constexpr int kLayerCount = 18;
    static QString layerName(Layer layer);

    struct Inputs {
        ObservableValue<int>& inFlightTileCount;
        AttributionOverlay::Sites attribution;
        // The time the sheets read (ages of messages); none: the system clock.
        const Clock* clock = nullptr;
    };

    // `parent` lies below the navigation screen's scope.
    MapScreen(Inputs inputs, QWidget* parent);
    ~MapScreen() override;

    // The widget of a layer (an empty slot for the later ones), in stacking order.
    QWidget* layer(Layer layer) const { return _layers[static_cast<int>(layer)]; }
    MapContainer* mapContainer() const;
    QWidget* stack() const { return _stack; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The point and route sheets, in their slots.
    QWidget* makeMarkSheet(Layer layer);

    // Where the sheets share points and routes: the scope's share sink, else a save dialog.
    // Shared with the shares in flight, which may outlive the screen (a save dialog still open).
    std::shared_ptr<ShareSink> _ownShareSink;
    std::shared_ptr<ShareService> _share;
    QWidget* _stack;
    QWidget* _hoverScope = nullptr;
    std::array<QWidget*, kLayerCount> _layers{};
};
