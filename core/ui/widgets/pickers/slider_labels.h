#pragma once

#include <QList>
#include <QString>

// The value labels above the compact range-mask sliders: their estimated widths and how they
// move apart so that they overlap neither each other nor the slider's title.
namespace SliderLabels {

// 0 for an empty text; else UTF-16 code units × 5.6 + 8, clamped to 16 … 72.
double estimateLabelWidth(const QString& text);

// The label centres (desired x of each label, left to right) moved apart: six passes over the
// neighbouring pairs, each pair that is closer than its half widths + 2 pushed apart by half the
// shortfall each way; then every centre clamped into reservedLeft + half … maxWidth − half. A
// label too wide for that space keeps to the reserved left edge (it may then reach past
// maxWidth) rather than cover the title.
QList<double> dodgeLabelCenters(const QList<double>& centres, const QList<double>& widths, double maxWidth,
                                double reservedLeft);

// The room kept for a title at the left of the label row: its estimated width + 4, or 0 for no
// title.
double reservedLeftFor(const QString& title);

} // namespace SliderLabels
