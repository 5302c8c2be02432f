/*
 * Draws a square map control as a face inside a halo and positions the pair over the parent. The
 * face keeps no state of its own: its paint event calls back into the button's paintFace(), so a
 * change of text, icon or active state stores the value and asks the face to repaint. The
 * placement describes the face, not the button, and place() takes the halo off again. It runs at
 * construction and on each resize of the parent, which an event filter reports.
 */
#include "core/ui/widgets/controls/base_control_button.h"

#include "core/ui/widgets/controls/map_button_halo.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The face, painted by its button, which holds the icon, the text and the state.
class Face final : public QWidget {
public:
    explicit Face(std::function<void(QPainter&, const QRectF&)> paint) : _paint(std::move(paint))
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _paint(painter, rect());
    }

private:
    std::function<void(QPainter&, const QRectF&)> _paint;
};

} // namespace

BaseControlButton::BaseControlButton(AppIcon icon, std::optional<QString> text, std::function<void()> onTap,
                                     Placement placement, bool isActive, QWidget* stack)
    : QWidget(stack), _icon(icon), _text(std::move(text)), _placement(placement), _active(isActive)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = static_cast<int>(std::lround(AppScale::of(stack, 40)));
    _face = new Face([this](QPainter& painter, const QRectF& box) { paintFace(painter, box); });
    _face->setFixedSize(side, side);
    _halo = new MapButtonHalo(_face, kHalo, std::move(onTap), this);
    // The button takes over the halo's size, so this has to come after the halo is built around
    // the already sized face.
    setFixedSize(_halo->size());
    if (stack)
        stack->installEventFilter(this);
    place();
}

void BaseControlButton::setActive(bool active)
{
    _active = active;
    _face->update();
}

void BaseControlButton::setOnTap(std::function<void()> onTap)
{
    _halo->setOnTap(std::move(onTap));
}

void BaseControlButton::setText(std::optional<QString> text)
{
    _text = std::move(text);
    _face->update();
}

void BaseControlButton::setIcon(AppIcon icon)
{
    _icon = icon;
    _face->update();
}

// The face's corner is mapped up to the button and from there to the parent, which leaves the halo
// out of the result.
QRect BaseControlButton::faceGeometry() const
{
    return QRect(mapToParent(_face->mapTo(this, QPoint(0, 0))), _face->size());
}

void BaseControlButton::place()
{
    QWidget* stack = parentWidget();
    if (!stack)
        return;
    const int halo = static_cast<int>(std::lround(kHalo));
    const int y = static_cast<int>(std::lround(_placement.top)) - halo;
    // With neither side given, the face sits at the parent's left edge. If both are given, left
    // wins. For right 10, a parent 400 wide and a face of 40, x is 400 - 10 - 40 - 2 = 348, so the
    // face covers 350 to 390.
    int x = -halo;
    if (_placement.left)
        x = static_cast<int>(std::lround(*_placement.left)) - halo;
    else if (_placement.right)
        x = stack->width() - static_cast<int>(std::lround(*_placement.right)) - _face->width() - halo;
    move(x, y);
}

bool BaseControlButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed, not consumed, so the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

void BaseControlButton::paintFace(QPainter& painter, const QRectF& box) const
{
    const double radius = AppScale::of(this, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(_active ? AppPalette::kControlActive : AppPalette::kControlIdle));
    painter.drawRoundedRect(box, radius, radius);
    // A text that is present but empty still counts as text: the icon stays away and the face is
    // blank.
    if (_text) {
        TextStyle style;
        style.size = AppScale::of(this, 16);
        style.weight = 700;
        painter.setFont(style.font());
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, *_text);
    } else {
        AppIcons::paint(painter, _icon, box, AppScale::of(this, 30), Qt::white);
    }
}
