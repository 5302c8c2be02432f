#pragma once

#include <QObject>

#include <optional>

// The theme of a view tree: what the sizing rule and the text styles read from it. A page
// frame provides one through its ServiceScope; views without one use the default theme, whose
// body text size is unset (the sizing rule then takes 14).
class AppTheme {
public:
    // The size of the medium body text style, in logical pixels; none when the theme sets none.
    std::optional<double> bodyTextSize;

    // The theme of the nearest scope at or above `context`, else the default theme.
    static const AppTheme& of(const QObject* context);
};
