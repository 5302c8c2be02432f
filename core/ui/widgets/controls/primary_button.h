#pragma once

#include "core/ui/widgets/controls/tap_area.h"

#include <QMarginsF>

#include <optional>

class QVariantAnimation;

// The large call-to-action button: the platform's system blue, a white bold label with an
// optional subtitle, a shadow that settles and a face that shrinks to 0.97 while pressed
// (110 ms). A completed tap calls `onTap`; a press dragged off the button cancels the tap.
class PrimaryButton : public TapArea {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> subtitle;
        std::optional<QMarginsF> padding;   // of(16) across, of(18) down
        std::optional<double> fontSize;     // already scaled; of(17)
        std::optional<double> borderRadius; // already scaled; of(25)
    };

    PrimaryButton(const QString& label, std::function<void()> onTap, Options options = {}, QWidget* parent = nullptr);

    // The face's current scale (1.0 released, 0.97 pressed, in between while animating).
    double faceScale() const { return _scale; }
    // The face inside the room kept for its shadow.
    QRectF faceRect() const;
    QRectF focusRingRect() const override { return faceRect(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hits(const QPointF& position) const override { return faceRect().contains(position); }

private:
    void animatePressed(bool pressed);

    QString _label;
    std::optional<QString> _subtitle;
    QMarginsF _padding;
    double _fontSize;
    double _radius;
    double _scale = 1.0;
    double _pressAmount = 0; // 0 released … 1 pressed, for the shadow
    QVariantAnimation* _scaleAnimation;
    QVariantAnimation* _shadowAnimation;
};
