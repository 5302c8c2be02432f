#pragma once

#include "core/ui/widgets/style/rounded_path.h"

#include <QGraphicsEffect>

// Clips a view and everything in it to rounded corners with anti-aliased edges, and can draw
// a border over the clipped content (as the toolkit draws a shape's side above its child).
class RoundedClipEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit RoundedClipEffect(CornerRadii radii, QObject* parent = nullptr);

    void setRadii(CornerRadii radii);
    void setBorder(const QColor& color, double width);

protected:
    void draw(QPainter* painter) override;

private:
    CornerRadii _radii;
    QColor _borderColor = Qt::transparent;
    double _borderWidth = 0;
};
