#pragma once

#include "core/ui/widgets/style/app_icons.h"

#include <QWidget>

#include <functional>
#include <optional>

class MapButtonHalo;
class QPainter;

// The square map control: a face of of(40) × of(40) with corners of(5), black at alpha 0xE6
// (brand blue at alpha 0xE6 while active), showing `text` in white bold at of(16) when given,
// else the icon in white at of(30). The face sits in a MapButtonHalo of 2 logical pixels, so
// presses up to 2 pixels outside it still tap. It places itself in its parent (the enclosing
// stack) at `top` and at `left` or `right` of the face, and keeps its place when the parent
// is resized.
class BaseControlButton : public QWidget {
    Q_OBJECT
public:
    struct Placement {
        double top = 0; // already scaled
        std::optional<double> left;
        std::optional<double> right;
    };

    BaseControlButton(AppIcon icon, std::optional<QString> text, std::function<void()> onTap, Placement placement,
                      bool isActive, QWidget* stack);

    void setActive(bool active);
    void setOnTap(std::function<void()> onTap);
    bool isActive() const { return _active; }
    void setText(std::optional<QString> text);
    void setIcon(AppIcon icon);
    // The face in the parent's coordinates.
    QRect faceGeometry() const;

    static constexpr double kHalo = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void paintFace(QPainter& painter, const QRectF& box) const;

    AppIcon _icon;
    std::optional<QString> _text;
    Placement _placement;
    bool _active;
    QWidget* _face;
    MapButtonHalo* _halo;
};
