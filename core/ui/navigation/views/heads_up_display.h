#pragma once

#include <QList>
#include <QWidget>

class HeadsUpDisplayViewModel;
class QMouseEvent;
class QVariantAnimation;
class SettingsViewModel;

// The heads-up display: a translucent panel at the top centre of the map with own ship's speed
// and, with a marked point selected, the distance to it, in the user's units. It slides in while
// the display is on and up out of sight while it is off (200 ms, ease-in-out). A quick swipe
// down on the hidden zone at the top centre switches it on, a quick swipe up on the panel off.
//
// The view covers only its zone of the map screen (the panel's box while the panel shows, also
// while it slides out; the swipe zone once it is out of sight), so the rest of the map takes its
// own input.
class HeadsUpDisplay final : public QWidget {
    Q_OBJECT
public:
    // A swipe switches the display when it ends faster than this, in logical pixels per second.
    static constexpr double kSwipeSpeed = 200;
    static constexpr int kSlideMs = 200;

    // Whether a vertical swipe that ends at `velocityDown` (logical pixels per second, positive
    // downwards) switches the display, which is `enabled` now.
    static bool swipeToggles(bool enabled, double velocityDown);

    // None of it is owned; both must outlive the view.
    HeadsUpDisplay(HeadsUpDisplayViewModel& viewModel, SettingsViewModel& settings, QWidget* stack);

    // The readouts as shown ("7.9 kn"; the distance empty without a distance row).
    QString speedText() const;
    QString distanceText() const;
    // How far the panel has slid out of sight: 0 shown, 1 hidden.
    double hiddenFraction() const { return _hidden; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void place();
    void paintRow(QPainter& painter, const QRectF& box, const QString& value, const QString& unit, double size) const;

    HeadsUpDisplayViewModel& _viewModel;
    SettingsViewModel& _settings;
    QVariantAnimation* _slide;
    double _hidden = 1;
    // The readout the panel was last asked to paint.
    QString _shownReadout;
    bool _shownEnabled = false;
    // The swipe in progress: its recent pointer samples.
    struct Sample {
        qint64 ms;
        double y;
    };
    void addSample(const QMouseEvent* event);
    bool _pressed = false;
    QList<Sample> _samples;
};
