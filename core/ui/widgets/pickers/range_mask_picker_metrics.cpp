/*
 * Derives the panel's sizes from the window width and the text scale, with the margins and panel
 * limits left unscaled.
 */
#include "core/ui/widgets/pickers/range_mask_picker_metrics.h"

#include "core/ui/widgets/style/app_scale.h"

#include <QWidget>

#include <algorithm>

RangeMaskPickerMetrics RangeMaskPickerMetrics::of(const QWidget* context, double maxPanelWidth)
{
    const QWidget* window = context ? context->window() : nullptr;
    // A null context gives width 0, which ends in the minimum panel width.
    const double width = window ? window->width() : 0;
    const double unit = AppScale::unit(context);
    return forWindow(width, unit, maxPanelWidth);
}

RangeMaskPickerMetrics RangeMaskPickerMetrics::forWindow(double windowWidth, std::optional<double> bodyTextSize,
                                                         double maxPanelWidth)
{
    const auto scaled = [&](double v) { return AppScale::ofBodySize(bodyTextSize, v); };
    RangeMaskPickerMetrics m;
    const double buttonSize = scaled(40);
    m.gap = scaled(2);
    m.triggerBottom = kTriggerSlot * (buttonSize + m.gap) + 50 + 22;
    m.closeButtonWidth = buttonSize;
    // With a gap of 2 and a button of 40, a 400-pixel window leaves 338 for the panel. A 300-pixel
    // window leaves 238, raised to 280, for a total of 332.
    const double available = windowWidth - kEdgeMargin - m.gap - m.closeButtonWidth - kEdgeMargin;
    // The upper bound first: a maximum below the minimum leaves the minimum.
    m.panelWidth = std::max(kMinPanelWidth, std::min(available, maxPanelWidth));
    m.totalWidth = m.panelWidth + m.gap + m.closeButtonWidth + kEdgeMargin;
    return m;
}
