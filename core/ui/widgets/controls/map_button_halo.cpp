/*
 * Turns the child's size into a fixed outer size, and each resize back into the child's geometry,
 * so both directions must round the halo alike.
 */
#include "core/ui/widgets/controls/map_button_halo.h"

#include <cmath>

MapButtonHalo::MapButtonHalo(QWidget* child, double halo, std::function<void()> onTap, QWidget* parent)
    : TapArea(parent), _child(child), _halo(halo)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The child now belongs to this widget and is deleted with it.
    _child->setParent(this);
    _child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setOnTap(std::move(onTap));
    setChildSize(_child->sizeHint().isValid() ? _child->sizeHint() : _child->size());
}

void MapButtonHalo::setChildSize(const QSize& size)
{
    const int h = static_cast<int>(std::lround(_halo));
    // A halo of 7.5 rounds to 8, so a 40 × 40 child gives 56 × 56.
    setFixedSize(size + QSize(2 * h, 2 * h));
}

QSize MapButtonHalo::sizeHint() const
{
    const int h = static_cast<int>(std::lround(_halo));
    return _child->size() + QSize(2 * h, 2 * h);
}

void MapButtonHalo::resizeEvent(QResizeEvent* event)
{
    const int h = static_cast<int>(std::lround(_halo));
    _child->setGeometry(rect().adjusted(h, h, -h, -h));
    TapArea::resizeEvent(event);
}
