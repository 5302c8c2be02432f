#pragma once

#include "core/ui/widgets/style/box_shadow.h"
#include "core/ui/widgets/style/rounded_path.h"

#include <QColor>
#include <QList>

class QPainter;

// How a box is painted: shadows, then the fill, then the border, all following its corners.
struct BoxDecoration {
    QColor color = Qt::transparent;
    CornerRadii radii;
    QColor borderColor = Qt::transparent;
    double borderWidth = 0;
    QList<BoxShadow> shadows;

    void paint(QPainter& painter, const QRectF& rect) const;
    friend bool operator==(const BoxDecoration&, const BoxDecoration&) = default;
};
