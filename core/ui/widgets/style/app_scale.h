#pragma once

#include "core/ui/widgets/style/text_style.h"

#include <QMarginsF>

#include <optional>

class QWidget;

// The one sizing rule of the interface and the sizes, paddings and text styles the shared
// views use again and again. Every length, gap, radius and font size goes through of(); the
// interface grows and shrinks with the theme's body text size. `context` is the view that
// asks: the theme is found from it (AppTheme), and the window sizes are read from its window.
class AppScale {
public:
    // v × (u ÷ 14) × 0.85 with u the theme's body text size, 14 when the theme sets none.
    static double of(const QWidget* context, double v);
    // The rule for a given body text size; computed in double precision in that order.
    static double ofBodySize(std::optional<double> bodyTextSize, double v);

    static double unit(const QWidget* context);  // the body text size, 14 when unset
    static double scale(const QWidget* context); // of(1)

    // True from a window width of 800 logical pixels (the two-pane layouts); false for a
    // width that is not a number and without a window.
    static bool useWideSplit(const QWidget* context);
    static bool useWideSplitAt(double windowWidth);

    // Safe-area and keyboard insets of the window: none on the desktop.
    static double topSafeAreaInset(const QWidget* context);
    static double bottomSafeAreaInset(const QWidget* context);
    static double keyboardInset(const QWidget* context);

    static double navDrawerWidth(const QWidget* context); // of(400) wide, of(304) narrow
    static double navItemGap(const QWidget* context);     // of(8)
    static double navIconGap(const QWidget* context);     // of(16)
    static double navIconSize(const QWidget* context);    // of(22)
    static double navRadius(const QWidget* context);      // of(12)
    static QMarginsF navItemPadding(const QWidget* context);
    static double pageHeaderHeight(const QWidget* context);      // of(10) + of(40) + inset + of(20)
    static double pageHeaderGlassHeight(const QWidget* context); // pageHeaderHeight − of(10)
    static QMarginsF settingsCardPadding(const QWidget* context);
    static QMarginsF settingsHeaderPadding(const QWidget* context);
    static double settingsChevronSize(const QWidget* context);        // of(24)
    static double settingsMenuButtonMinWidth(const QWidget* context); // of(80)

    static TextStyle body(const QWidget* context);
    static TextStyle bodySecondary(const QWidget* context);
    static TextStyle caption(const QWidget* context);
    static TextStyle captionStrong(const QWidget* context);
    static TextStyle cardTitle(const QWidget* context);
    static TextStyle cardSubtitle(const QWidget* context);
    static TextStyle pageTitle(const QWidget* context);
    static TextStyle tip(const QWidget* context);
    static TextStyle link(const QWidget* context);
    static TextStyle sectionLabel(const QWidget* context);
    static TextStyle metaLabel(const QWidget* context);
    static TextStyle metaValue(const QWidget* context);
    static TextStyle settingsLabel(const QWidget* context);
    static TextStyle settingsMetaSecondary(const QWidget* context);
    static TextStyle settingsBadgeLabel(const QWidget* context);
    static TextStyle settingsGroupLabel(const QWidget* context);
    static TextStyle settingsFieldValue(const QWidget* context);
    // No colour of its own: the button that uses it sets one.
    static TextStyle settingsButtonLabel(const QWidget* context);
    static TextStyle settingsIdentity(const QWidget* context, bool emphasised);
    static TextStyle navTitle(const QWidget* context, bool selected);
    static TextStyle navSubtitle(const QWidget* context, bool selected);
};
