/*
 * Turns pointer input on a horizontal track into a proposed start and end, and paints whichever
 * pair is stored. A left press picks a thumb; the press and each later move then go through
 * dragTo, which converts pixels to a position, the position to a new pair, and hands that pair on.
 * With a change callback set, the stored pair changes only through setValues, so the owner decides
 * what is shown.
 */
#include "core/ui/widgets/pickers/picker_range_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

PickerRangeSlider::PickerRangeSlider(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize PickerRangeSlider::sizeHint() const
{
    return {160, static_cast<int>(2 * kThumbRadius + 4)};
}

void PickerRangeSlider::setValues(SliderRange values)
{
    _values = values;
    update();
}

void PickerRangeSlider::setDivisions(std::optional<int> divisions)
{
    _divisions = divisions && *divisions > 0 ? divisions : std::nullopt;
    update();
}

double PickerRangeSlider::xOf(double position) const
{
    // A widget narrower than 14 pixels gets a span of zero, which puts each position at x = 7. At
    // width 114 the span is 100, so position 0.25 lies at x = 32.
    const double span = std::max(0.0, width() - 2 * kThumbRadius);
    return kThumbRadius + std::clamp(position, 0.0, 1.0) * span;
}

double PickerRangeSlider::positionAt(double x) const
{
    const double span = width() - 2 * kThumbRadius;
    if (!(span > 0))
        return 0;
    return std::clamp((x - kThumbRadius) / span, 0.0, 1.0);
}

PickerRangeSlider::Thumb PickerRangeSlider::thumbFor(SliderRange values, double t)
{
    const double toStart = std::abs(t - values.start);
    const double toEnd = std::abs(t - values.end);
    if (toEnd < toStart)
        return Thumb::end;
    // With both thumbs at 0.4, a press at 0.7 is 0.3 from each and takes the end. With both at 1
    // no press can lie right of them, so the start is taken and the range can still be opened.
    if (toEnd == toStart && t > values.end)
        return Thumb::end; // both thumbs on one spot: a press right of them takes the end
    return Thumb::start;
}

SliderRange PickerRangeSlider::moved(SliderRange values, Thumb thumb, double t, std::optional<int> divisions)
{
    if (std::isnan(t))
        return values;
    double value = std::clamp(t, 0.0, 1.0);
    // Four divisions turn 0.6 into 2.4, then 2, then 0.5. Snapping comes before the limit set by
    // the other thumb, so a thumb stopped there takes that exact position, even off the grid.
    if (divisions && *divisions > 0)
        value = std::round(value * *divisions) / *divisions;
    if (thumb == Thumb::start)
        values.start = std::min(value, values.end);
    else
        values.end = std::max(value, values.start);
    return values;
}

void PickerRangeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    const QRectF track(kThumbRadius, cy - kTrackHeight / 2, std::max(0.0, width() - 2 * kThumbRadius), kTrackHeight);
    QPainterPath rail;
    rail.addRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
    painter.fillPath(rail, QColor(255, 255, 255, 70));
    const double x1 = xOf(_values.start);
    const double x2 = xOf(_values.end);
    painter.fillRect(QRectF(x1, track.top(), std::max(0.0, x2 - x1), kTrackHeight), Qt::white);
    painter.setPen(Qt::NoPen);
    for (double x : {x1, x2}) {
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.drawEllipse(QPointF(x, cy + 1), kThumbRadius, kThumbRadius);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(x, cy), kThumbRadius, kThumbRadius);
    }
}

void PickerRangeSlider::dragTo(double x)
{
    if (!_dragged)
        return;
    const SliderRange next = moved(_values, *_dragged, positionAt(x), _divisions);
    // The proposal is not stored here when a callback is set: the thumb stays where it was unless
    // the owner answers with setValues.
    if (_onChanged)
        _onChanged(next);
    else
        setValues(next);
}

void PickerRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _dragged = thumbFor(_values, positionAt(event->position().x()));
    dragTo(event->position().x());
    event->accept();
}

void PickerRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    dragTo(event->position().x());
    event->accept();
}

void PickerRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        endDrag();
    event->accept();
}

void PickerRangeSlider::hideEvent(QHideEvent* event)
{
    endDrag();
    QWidget::hideEvent(event);
}

void PickerRangeSlider::endDrag()
{
    if (!_dragged)
        return;
    // Cleared before the callback runs, so a callback that hides the slider cannot end the same
    // drag twice.
    _dragged.reset();
    if (_onChangeEnd)
        _onChangeEnd(_values);
}
