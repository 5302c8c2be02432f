/*
 * Paints the pieces of a compact slider through a painter it borrows, which has to outlive it.
 * Each call paints over what is already there, so the caller's order decides what lies on top.
 * Positions become x through xOf(), while heights come from the class constants. labels() places
 * its texts with labelCentres(), so a centre asked for outside painting is the drawn one for the
 * same title, labels and width.
 */
#include "core/ui/widgets/pickers/compact_slider_painter.h"

#include "core/ui/widgets/pickers/slider_labels.h"
#include "core/ui/widgets/style/text_style.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

const QColor CompactSliderPainter::kTrack = QColor(255, 255, 255, 56);
const QColor CompactSliderPainter::kOuterBand = QColor(255, 255, 255, 115);
const QColor CompactSliderPainter::kInnerBand = QColor(255, 255, 255);
const QColor CompactSliderPainter::kOuter = QColor(0xBD, 0xBD, 0xBD);
const QColor CompactSliderPainter::kInner = QColor(255, 255, 255);
const QColor CompactSliderPainter::kTick = QColor(255, 255, 255, 170);
const QColor CompactSliderPainter::kTitle = QColor(255, 255, 255, 200);

namespace {

QFont labelFont()
{
    TextStyle style;
    style.size = CompactSliderPainter::kLabelFontSize;
    style.weight = 600;
    return style.font();
}

} // namespace

double CompactSliderPainter::xOf(double position) const
{
    return std::clamp(position, 0.0, 1.0) * _width;
}

void CompactSliderPainter::track() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, kTrackTop, _width, kTrackHeight), 2, 2);
    _painter.fillPath(path, kTrack);
}

void CompactSliderPainter::band(double from, double to, const QColor& color) const
{
    const double x1 = xOf(from);
    const double x2 = xOf(to);
    // Both ends are clamped first: at width 200, 0.25 to 0.75 fills x 50 to 150, and reversed ends
    // give width 0.
    _painter.fillRect(QRectF(x1, kTrackTop, std::max(0.0, x2 - x1), kTrackHeight), color);
}

void CompactSliderPainter::tick(double position) const
{
    _painter.fillRect(QRectF(xOf(position) - kTickWidth / 2, kTickTop, kTickWidth, kTickHeight), kTick);
}

void CompactSliderPainter::bead(double position, const QColor& color) const
{
    // At position 0 the bead spans x -5.5 to 5.5 and its shadow reaches -6, which kBleed has to
    // cover.
    const QRectF circle(xOf(position) - kBeadDiameter / 2, kBeadTop, kBeadDiameter, kBeadDiameter);
    _painter.save();
    _painter.setPen(Qt::NoPen);
    _painter.setBrush(QColor(0, 0, 0, 70)); // the small drop shadow
    _painter.drawEllipse(circle.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    _painter.setBrush(color);
    _painter.drawEllipse(circle);
    _painter.restore();
}

QList<double> CompactSliderPainter::labelCentres(const QString& title, const QList<Label>& labels, double width)
{
    QList<double> centres;
    QList<double> widths;
    // Empty labels are kept in both lists, so that index i means the same label here and in
    // labels().
    for (const Label& label : labels) {
        centres.append(label.desiredCentre);
        widths.append(SliderLabels::estimateLabelWidth(label.text));
    }
    return SliderLabels::dodgeLabelCenters(centres, widths, width, SliderLabels::reservedLeftFor(title));
}

void CompactSliderPainter::labels(const QString& title, const QList<Label>& labels) const
{
    _painter.save();
    _painter.setFont(labelFont());
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip;
    if (!title.isEmpty()) {
        _painter.setPen(kTitle);
        // The centring flag covers both directions, so its horizontal half is taken out before the
        // left one goes in. AlignAbsolute keeps the title at the left in right-to-left layouts
        // too.
        _painter.drawText(QRectF(0, 0, SliderLabels::estimateLabelWidth(title), kLabelRowHeight),
                          (flags & ~Qt::AlignHCenter) | Qt::AlignLeft | Qt::AlignAbsolute, title);
    }
    const QList<double> centres = labelCentres(title, labels, _width);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels[i].text.isEmpty())
            continue;
        // The same estimate the dodging used. A text that turns out wider is still drawn whole,
        // because of TextDontClip.
        const double w = SliderLabels::estimateLabelWidth(labels[i].text);
        _painter.setPen(labels[i].color);
        _painter.drawText(QRectF(centres[i] - w / 2, 0, w, kLabelRowHeight), flags, labels[i].text);
    }
    _painter.restore();
}
