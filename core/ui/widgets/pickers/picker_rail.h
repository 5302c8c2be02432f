#pragma once

#include "core/ui/widgets/style/app_icons.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

// One stretch of the rail: it spans `count` list rows, with a badge beside its first and its
// last row.
struct RailSegment {
    int count = 1;
    AppIcon topIcon;
    AppIcon bottomIcon;
    QString topTooltip;
    QString bottomTooltip;
};

// The column of icon badges beside the layer picker's instrument list: per segment a badge
// (a 20-pixel circle, white at alpha 115, the icon in black at 13 pixels) beside its first and
// last row, joined by a 3-pixel line when there is room between them. A badge with a tooltip
// text shows it above itself when tapped; one without has neither tooltip nor tap action.
class PickerRail : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        QSizeF size;
        QRectF topBadge;
        QRectF bottomBadge;
        std::optional<QRectF> line;
    };
    // Where a segment's parts go, in the segment's own box: `width` + `badgeInset` wide and as
    // high as its rows; badges centred on the first and last row against the right side.
    static Geometry segmentGeometry(int count, double rowExtent, double spacing, double width, double badgeInset);

    static constexpr double kBadgeSize = 20;
    static constexpr double kLineWidth = 3;

    PickerRail(QList<RailSegment> segments, double rowExtent, double spacing, double width, double badgeInset,
               QWidget* parent = nullptr);

    const QList<RailSegment>& segments() const { return _segments; }
    // The open tooltip's text, if one shows.
    std::optional<QString> openTooltip() const;
    // Shows the tooltip of a segment's badge (what a tap on it does); nothing for an empty text.
    void showTooltip(int segment, bool top);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Badge {
        QRectF circle;  // in the rail's coordinates
        QRectF tapArea; // grown by badgeInset to the left and 2 units up and down
        AppIcon icon;
        QString tooltip;
    };
    QList<Badge> badges() const;
    QList<std::pair<QRectF, std::optional<QRectF>>> segmentBoxes() const;

    QList<RailSegment> _segments;
    double _rowExtent;
    double _spacing;
    double _width;
    double _badgeInset;
    QPointer<QWidget> _tooltip;
};
