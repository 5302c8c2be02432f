/*
 * Keeps a bar with an exchangeable row at the bottom-right corner of an area and slides it in when
 * it first appears. setRow() decides on showing, swapping or hiding, and the animation only
 * changes _slide; all geometry is then worked out in place(), which also runs when the area is
 * resized. The shadow is a separate sibling widget because it reaches beyond the placement's own
 * rectangle, so both have to be shown, hidden and moved together.
 */
#include "core/ui/marks/views/route_bar_placement.h"

#include "core/ui/widgets/sheets/sheet_container.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/curves.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// The bar's upward shadow, painted under the placement by a sibling that takes no pointer input.
class BarShadow final : public QWidget {
public:
    BarShadow(QWidget* bar, QWidget* area) : QWidget(area), _bar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_bar || !_bar->isVisible())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bar and this widget have different parents, so the position is converted by way of
        // the screen.
        const QRect bar(mapFromGlobal(_bar->mapToGlobal(QPoint(0, 0))), _bar->size());
        SheetContainer::paintShadow(painter, QRectF(bar), _bar);
    }

private:
    QPointer<QWidget> _bar;
};

} // namespace

RouteBarPlacement::RouteBarPlacement(QWidget* area)
    : QWidget(area), _area(area), _bar(new SheetContainer(this)), _anim(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    _shadow = new BarShadow(_bar, area);
    // A newly made sibling lies on top, so without this the shadow would be painted over the bar.
    _shadow->stackUnder(this);
    auto* layout = new QHBoxLayout(_bar);
    const QWidget* c = area;
    layout->setContentsMargins(px(AppScale::of(c, 20)), px(AppScale::of(c, 16)), px(AppScale::of(c, 20)),
                               px(AppScale::of(c, 16) + AppScale::bottomSafeAreaInset(c)));
    _anim->setDuration(kSlideMs);
    _anim->setEasingCurve(Curves::easeOutCubic());
    _anim->setStartValue(0.0);
    _anim->setEndValue(1.0);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _slide = value.toDouble();
        place();
    });
    if (area)
        area->installEventFilter(this);
    hide();
    _shadow->hide();
}

RouteBarPlacement::~RouteBarPlacement()
{
    // A sibling: it goes with the area when the area goes, else now.
    delete _shadow.data();
}

void RouteBarPlacement::setRow(QWidget* row)
{
    if (row == _row)
        return;
    // Noted before the exchange below: only a bar that was hidden slides in, while a row replacing
    // another appears in place.
    const bool wasShown = _row != nullptr;
    if (QWidget* old = std::exchange(_row, row)) {
        // The old row's own button may have started this change (delete, finish): it goes
        // once control is back in the event loop, never under its own call.
        _bar->layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    if (!_row) {
        // Hidden at once; only the appearance slides.
        _anim->stop();
        _slide = 0;
        hide();
        _shadow->hide();
        return;
    }
    _row->setParent(_bar);
    _bar->layout()->addWidget(_row);
    // Changing the parent hides a widget, so the row has to be shown again.
    _row->show();
    if (!wasShown) {
        // Set before place() below, so the first layout already puts the bar out of sight.
        _slide = 0;
        _anim->start();
    }
    show();
    _shadow->show();
    place();
}

void RouteBarPlacement::place()
{
    if (!_area || !_row)
        return;
    // With a scaled limit of 500, an area 1200 wide gives a bar 500 wide starting at x 700, and an
    // area 360 wide is filled from edge to edge.
    const int w = std::min(_area->width(), px(AppScale::of(_area, 500)));
    QLayout* layout = _bar->layout();
    const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    setGeometry(_area->width() - w, _area->height() - h, w, h);
    // The placement stays still and clips the bar moving inside it: for a height of 80, a slide of
    // 0.25 puts the bar at y 60.
    _bar->setGeometry(0, px((1.0 - _slide) * h), w, h);
    const int room = px(SheetContainer::shadowRoom(this));
    _shadow->setGeometry(geometry().adjusted(-room, -room, room, 0));
    // During the slide only the bar inside the placement moves and the shadow's geometry stays the
    // same, so a repaint has to be asked for.
    _shadow->update();
}

bool RouteBarPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _area && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}
