/*
 * Turns a drag with the left button into a normalized value and reports it to the owner. A press
 * sets the dragging flag, and moveTo() converts the pointer's x, stores the value and runs the
 * change callback. Release and hiding both go through endDrag(), where the flag makes sure that
 * one drag is reported as ended once. Painting and labelCentre() use the same label and box width,
 * so they agree.
 */
#include "core/ui/widgets/pickers/dual_bead_slider.h"

#include "core/ui/widgets/pickers/compact_slider_painter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

DualBeadSlider::DualBeadSlider(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(CompactSliderPainter::kHeight)));
    // The box lies inside the room for the beads and ticks drawn past its ends.
    setContentsMargins(CompactSliderPainter::kBleed, 0, CompactSliderPainter::kBleed, 0);
}

double DualBeadSlider::boxWidth() const
{
    return contentsRect().width();
}

QSize DualBeadSlider::sizeHint() const
{
    return {200, static_cast<int>(std::ceil(CompactSliderPainter::kHeight))};
}

QSize DualBeadSlider::minimumSizeHint() const
{
    return {0, static_cast<int>(std::ceil(CompactSliderPainter::kHeight))};
}

void DualBeadSlider::setTitle(const QString& title)
{
    _title = title;
    update();
}

void DualBeadSlider::setValues(SliderRange values)
{
    // Values that arrive during a drag are dropped, not kept for later, so an owner that answers
    // the change callback cannot pull the bead from under the pointer.
    if (_dragging)
        return;
    _values = values;
    update();
}

void DualBeadSlider::setPreset(SliderRange preset)
{
    _preset = preset;
    update();
}

void DualBeadSlider::setLabels(const QStringList& labels)
{
    _labels = labels;
    update();
}

void DualBeadSlider::setFill(bool fill)
{
    _fill = fill;
    update();
}

namespace {

QList<CompactSliderPainter::Label> beadLabel(const QStringList& texts, SliderRange values, double width)
{
    // An empty list still yields one label, with no text, so the row gets an entry for the bead
    // either way.
    return {{texts.isEmpty() ? QString() : texts.first(), std::clamp(values.start, 0.0, 1.0) * width,
             CompactSliderPainter::kInner}};
}

} // namespace

double DualBeadSlider::labelCentre() const
{
    return CompactSliderPainter::labelCentres(_title, beadLabel(_labels, _values, boxWidth()), boxWidth()).first();
}

void DualBeadSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // CompactSliderPainter counts x from the left end of the box, not of the widget.
    painter.translate(contentsRect().left(), 0);
    const CompactSliderPainter draw(painter, boxWidth());
    draw.track();
    if (_fill)
        draw.band(_values.start, 1, CompactSliderPainter::kInnerBand);
    draw.tick(_preset.start);
    draw.labels(_title, beadLabel(_labels, _values, boxWidth()));
    draw.bead(_values.start, CompactSliderPainter::kInner);
}

void DualBeadSlider::moveTo(double x)
{
    // Keeps out a division by zero, and a NaN that clamp() would let through.
    if (boxWidth() <= 0 || std::isnan(x))
        return;
    // With a widget 214 wide the box is 200 wide and starts at 7, so x 57 gives 0.25. Presses in
    // the side margins give 0 or 1.
    const double t = std::clamp((x - contentsRect().left()) / boxWidth(), 0.0, 1.0);
    _values = {t, t};
    update();
    if (_onChanged)
        _onChanged(_values);
}

void DualBeadSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _dragging = true;
    moveTo(event->position().x());
    event->accept();
}

void DualBeadSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (_dragging)
        moveTo(event->position().x());
    event->accept();
}

void DualBeadSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        endDrag();
    event->accept();
}

void DualBeadSlider::hideEvent(QHideEvent* event)
{
    // A hidden slider may not get the release, and a flag left set would make setValues() ignore
    // the owner from then on.
    endDrag();
    QWidget::hideEvent(event);
}

void DualBeadSlider::endDrag()
{
    if (!_dragging)
        return;
    // Cleared before the callback, so that the owner can call setValues() from it and hiding the
    // slider there does not report a second end.
    _dragging = false;
    if (_onChangeEnd)
        _onChangeEnd(_values);
}
