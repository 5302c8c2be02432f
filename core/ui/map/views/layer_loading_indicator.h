#pragma once

#include "core/ui/map/view_models/layer_loading_progress.h"
#include "core/utils/observable_value.h"

#include <QWidget>

class QVariantAnimation;

// A 2-pixel bar along the top of the map showing the tile proxy's downloads: it runs from 0.15
// towards full as a burst of downloads drains, restarts from 0 for each new burst, and fades out
// when nothing is in flight. It never takes pointer input.
class LayerLoadingIndicator final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 2;
    static constexpr int kAnimationMs = 300;
    static constexpr QRgb kBarColor = 0x6EFFFFFF;   // white, alpha 110
    static constexpr QRgb kTrackColor = 0x10FFFFFF; // white, alpha 16

    LayerLoadingIndicator(ObservableValue<int>& inFlight, QWidget* stack);

    // Where the bar is heading and where it is now (0..1), and its opacity now.
    double targetProgress() const { return _target; }
    double shownProgress() const { return _shown; }
    double shownOpacity() const { return _opacity; }
    int burstCount() const { return _progress.burstCount(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onCount();
    void place();

    ObservableValue<int>& _inFlight;
    LayerLoadingProgress _progress;
    QVariantAnimation* _valueAnimation;
    QVariantAnimation* _opacityAnimation;
    int _shownBurst = 0;
    double _target = 1;
    double _shown = 0;
    double _opacity = 0;
};
