#pragma once

#include "core/ui/widgets/style/app_icons.h"

#include <QWidget>

// One icon of `size` logical pixels in a colour, in a square box of that size.
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(AppIcon icon, double size, const QColor& color, QWidget* parent = nullptr);

    AppIcon icon() const { return _icon; }
    QColor color() const { return _color; }
    double iconSize() const { return _size; }
    void setIcon(AppIcon icon);
    void setColor(const QColor& color);
    // Turns the icon clockwise by `turns` (1 = a full turn) about its centre.
    void setRotation(double turns);
    double rotation() const { return _turns; }
    // Draws the whole turned icon mirrored left for right in a right-to-left layout (a chevron
    // that points to the reader's start or end).
    void setMirroredRightToLeft(bool mirrored);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon _icon;
    double _size;
    QColor _color;
    double _turns = 0;
    bool _mirroredRightToLeft = false;
};
