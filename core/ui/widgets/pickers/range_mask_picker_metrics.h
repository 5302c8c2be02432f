#pragma once

#include <optional>

class QWidget;

// The geometry of the range-mask panel and its trigger, from the window width (logical pixels;
// lengths in units through AppScale).
struct RangeMaskPickerMetrics {
    static constexpr double kDefaultMaxPanelWidth = 344;
    static constexpr double kMinPanelWidth = 280;
    static constexpr double kEdgeMargin = 10;
    // Above the trigger stack: the date picker's and the layer picker's triggers lie below.
    static constexpr int kTriggerSlot = 3;

    // Distance of the trigger and the panel from the bottom edge: 3 × (of(40) + of(2)) + 50 + 22.
    double triggerBottom = 0;
    // of(2): the space between the panel and its close column.
    double gap = 0;
    // of(40): the width of the close column.
    double closeButtonWidth = 0;
    // window width − 10 − gap − closeButtonWidth − 10, clamped to 280 … maxPanelWidth.
    double panelWidth = 0;
    // panelWidth + gap + closeButtonWidth + 10.
    double totalWidth = 0;

    // For the window `context` lies in (its own width when it has none).
    static RangeMaskPickerMetrics of(const QWidget* context, double maxPanelWidth = kDefaultMaxPanelWidth);
    // For a window width and a theme body text size (14 when none).
    static RangeMaskPickerMetrics forWindow(double windowWidth, std::optional<double> bodyTextSize,
                                            double maxPanelWidth = kDefaultMaxPanelWidth);
};
