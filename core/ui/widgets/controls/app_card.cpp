/*
 * Nests two layouts: the outer one keeps the margin around a surface widget, and the inner one
 * holds the caller's child with its padding. The surface carries the clip and the hairline through
 * a graphics effect, while the card paints the fill and the shadow beneath it. Both take the same
 * radius, and painting reads the surface's current geometry, so the two shapes line up.
 */
#include "core/ui/widgets/controls/app_card.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/box_decoration.h"
#include "core/ui/widgets/style/rounded_clip_effect.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Layout margins are whole pixels, so each side is rounded to the nearest by itself: 7.4 becomes 7
// and 7.5 becomes 8.
QMargins rounded(const QMarginsF& m)
{
    return {static_cast<int>(std::lround(m.left())), static_cast<int>(std::lround(m.top())),
            static_cast<int>(std::lround(m.right())), static_cast<int>(std::lround(m.bottom()))};
}

} // namespace

AppCard::AppCard(QWidget* child, std::optional<QMarginsF> margin, std::optional<QMarginsF> padding, QWidget* parent)
    : QWidget(parent), _child(child), _radius(AppScale::of(parent, 12))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(rounded(margin.value_or(QMarginsF())));
    outer->setSpacing(0);
    _surface = new QWidget(this);
    _surface->setObjectName(QStringLiteral("AppCardSurface"));
    auto* effect = new RoundedClipEffect(CornerRadii::all(_radius), _surface);
    effect->setBorder(QColor::fromRgba(AppPalette::kHairline), 1);
    _surface->setGraphicsEffect(effect);
    auto* inner = new QVBoxLayout(_surface);
    inner->setContentsMargins(rounded(padding.value_or(QMarginsF())));
    inner->setSpacing(0);
    // Adding the child to this layout makes the surface its parent, so it is deleted with the
    // card.
    inner->addWidget(child);
    outer->addWidget(_surface);
}

QRect AppCard::surfaceRect() const
{
    return _surface->geometry();
}

void AppCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BoxDecoration decoration;
    decoration.color = QColor::fromRgba(AppPalette::kCardSurface);
    decoration.radii = CornerRadii::all(_radius);
    decoration.shadows = {BoxShadow{AppPalette::withAlpha(AppPalette::kBlack, 7), QPointF(0, AppScale::of(this, 4)),
                                    AppScale::of(this, 10)}};
    decoration.paint(painter, surfaceRect());
}
