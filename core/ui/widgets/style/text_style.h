#pragma once

#include "core/ui/widgets/style/box_shadow.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringView>

#include <optional>

// How a run of text looks: family, size, weight, colour and the rest, all sizes in logical
// pixels and already scaled. A style without a colour takes the colour of its surroundings
// (ink unless the view says otherwise).
struct TextStyle {
    enum class Family { sans, mono };

    Family family = Family::sans;
    double size = 14;
    int weight = 400; // 100 to 900
    std::optional<QColor> color;
    bool italic = false;
    double letterSpacing = 0;
    // Line height as a multiple of the size; none keeps the font's own line height.
    std::optional<double> height;
    bool underline = false;
    std::optional<QColor> decorationColor;
    QList<BoxShadow> shadows;

    // The font: Inter for sans, Roboto Mono (bundled, see AppFonts) for mono, each with system
    // fallbacks.
    QFont font() const;
    // The font to draw `text` in: font(), without the letter spacing when `text` has letters
    // that join their neighbours (Arabic, Syriac, N'Ko, Mongolian ...), whose words spacing would
    // pull apart. Every view that draws a known text takes its font from here.
    QFont font(QStringView text) const;
    // Whether `text` has a letter of a joining script (ICU's joining type: dual, left, right or
    // join-causing).
    static bool hasJoiningLetters(QStringView text);
    // The colour, or `fallback` when the style has none.
    QColor colorOr(const QColor& fallback) const { return color.value_or(fallback); }
    // Height of one line in logical pixels.
    double lineHeight() const;

    TextStyle withColor(const QColor& newColor) const;
    TextStyle withSize(double newSize) const;
    TextStyle withWeight(int newWeight) const;

    static const QStringList& sansFamilies();
    static const QStringList& monoFamilies();
};
