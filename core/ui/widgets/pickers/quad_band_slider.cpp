/*
 * Edits two nested ranges through four thumbs, keeping its own working copy that changes during a
 * drag before the owner is told. A press converts x to a position, picks the nearest thumb and
 * moves it; later moves reuse that thumb, and the rules for limits lie in BandThumbs. Painting and
 * label placement share one label list, built from the working copy, and both work in coordinates
 * of the content box.
 */
#include "core/ui/widgets/pickers/quad_band_slider.h"

#include "core/ui/widgets/pickers/compact_slider_painter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

QuadBandSlider::QuadBandSlider(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(CompactSliderPainter::kHeight)));
    // The box lies inside the room for the beads and ticks drawn past its ends.
    setContentsMargins(CompactSliderPainter::kBleed, 0, CompactSliderPainter::kBleed, 0);
}

double QuadBandSlider::boxWidth() const
{
    return contentsRect().width();
}

QSize QuadBandSlider::sizeHint() const
{
    return {200, static_cast<int>(std::ceil(CompactSliderPainter::kHeight))};
}

QSize QuadBandSlider::minimumSizeHint() const
{
    return {0, static_cast<int>(std::ceil(CompactSliderPainter::kHeight))};
}

void QuadBandSlider::setTitle(const QString& title)
{
    _title = title;
    update();
}

void QuadBandSlider::setBands(SliderRange outer, SliderRange inner)
{
    // Bands refused here are not kept for later: an owner that still wants them must send them
    // again after the drag.
    if (_dragged)
        return; // the drag owns the working copy until it ends
    _thumbs = {outer, inner};
    update();
}

void QuadBandSlider::setPresets(SliderRange outer, SliderRange inner)
{
    _presets = {outer, inner};
    update();
}

void QuadBandSlider::setLabels(const QStringList& labels)
{
    _labels = labels;
    update();
}

namespace {

QList<CompactSliderPainter::Label> bandLabels(const QStringList& texts, const BandThumbs& thumbs, double width)
{
    // This order matches the order of the texts given to setLabels, so texts[i] belongs to
    // order[i]. At box width 200, a thumb at 0.25 gets its label anchored at 50.
    const BandThumb order[] = {BandThumb::outerMin, BandThumb::innerMin, BandThumb::innerMax, BandThumb::outerMax};
    QList<CompactSliderPainter::Label> labels;
    for (int i = 0; i < 4; ++i) {
        const bool outer = order[i] == BandThumb::outerMin || order[i] == BandThumb::outerMax;
        labels.append({i < texts.size() ? texts[i] : QString(), std::clamp(thumbs.position(order[i]), 0.0, 1.0) * width,
                       outer ? CompactSliderPainter::kOuter : CompactSliderPainter::kInner});
    }
    return labels;
}

} // namespace

QList<double> QuadBandSlider::labelCentres() const
{
    return CompactSliderPainter::labelCentres(_title, bandLabels(_labels, _thumbs, boxWidth()), boxWidth());
}

void QuadBandSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on x = 0 is the left end of the box, as positionAt assumes when it subtracts the
    // same margin.
    painter.translate(contentsRect().left(), 0);
    const CompactSliderPainter draw(painter, boxWidth());
    // Later calls paint over earlier ones: the inner band must follow the outer one that encloses
    // it, and the beads come last so that bands and ticks do not cover them.
    draw.track();
    draw.band(_thumbs.outer.start, _thumbs.outer.end, CompactSliderPainter::kOuterBand);
    draw.band(_thumbs.inner.start, _thumbs.inner.end, CompactSliderPainter::kInnerBand);
    for (double preset : {_presets.outer.start, _presets.outer.end, _presets.inner.start, _presets.inner.end})
        draw.tick(preset);
    draw.labels(_title, bandLabels(_labels, _thumbs, boxWidth()));
    draw.bead(_thumbs.outer.start, CompactSliderPainter::kOuter);
    draw.bead(_thumbs.outer.end, CompactSliderPainter::kOuter);
    draw.bead(_thumbs.inner.start, CompactSliderPainter::kInner);
    draw.bead(_thumbs.inner.end, CompactSliderPainter::kInner);
}

double QuadBandSlider::positionAt(double x) const
{
    // Without any width there is no position to compute; NaN tells the mouse handlers to leave the
    // thumbs alone.
    if (boxWidth() <= 0)
        return std::nan("");
    return std::clamp((x - contentsRect().left()) / boxWidth(), 0.0, 1.0);
}

void QuadBandSlider::moveDragged(double t)
{
    if (!_dragged)
        return;
    // The result is stored before the callback, so thumbs() read from inside it already gives the
    // new bands.
    _thumbs = _thumbs.moved(*_dragged, t);
    update();
    if (_onChanged)
        _onChanged(_thumbs.outer, _thumbs.inner);
}

void QuadBandSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double t = positionAt(event->position().x());
    if (std::isnan(t))
        return;
    _dragged = _thumbs.nearest(t);
    moveDragged(t);
    event->accept();
}

void QuadBandSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragged)
        return;
    // If the box loses its width during a drag, the move is skipped but the drag stays open until
    // release or hiding.
    const double t = positionAt(event->position().x());
    if (!std::isnan(t))
        moveDragged(t);
    event->accept();
}

void QuadBandSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        endDrag();
    event->accept();
}

void QuadBandSlider::hideEvent(QHideEvent* event)
{
    endDrag(); // a drag cut short counts as ended
    QWidget::hideEvent(event);
}

void QuadBandSlider::endDrag()
{
    if (!_dragged)
        return;
    // Reset before the callback, since setBands ignores calls while a thumb is dragged: the owner
    // can then set corrected bands from within onChangeEnd.
    _dragged.reset();
    if (_onChangeEnd)
        _onChangeEnd(_thumbs.outer, _thumbs.inner);
}
