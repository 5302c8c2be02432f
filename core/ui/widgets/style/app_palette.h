#pragma once

#include <QColor>

// The small set of colours that carry meaning across the interface, as 32-bit ARGB.
class AppPalette {
public:
    static constexpr QRgb kInk = 0xFF1A1A1A;            // primary text, titles, values, icons
    static constexpr QRgb kGrey = 0xFF666666;           // secondary text, labels, idle chevrons
    static constexpr QRgb kBrandBlue = 0xFF043484;      // the accent and the theme's primary colour
    static constexpr QRgb kHairline = 0xFFEEEAE0;       // borders of cards and text fields
    static constexpr QRgb kCardSurface = 0xFFFEFDF9;    // fill of cards
    static constexpr QRgb kPaper = 0xFFF9F7EF;          // page background, bottom sheets
    static constexpr QRgb kDestructiveRed = 0xFFD32F2F; // delete actions

    // The toolkit's neutral greys: mid grey, shade 100 (dividers) and shade 200 (light borders).
    static constexpr QRgb kToolkitGrey = 0xFF9E9E9E;
    static constexpr QRgb kToolkitGrey100 = 0xFFF5F5F5;
    static constexpr QRgb kToolkitGrey200 = 0xFFEEEEEE;

    // Map controls: black and brand blue at alpha 0xE6.
    static constexpr QRgb kControlIdle = 0xE6000000;
    static constexpr QRgb kControlActive = 0xE6043484;

    static constexpr QRgb kSystemBlue = 0xFF007AFF;  // the call-to-action button
    static constexpr QRgb kActiveGreen = 0xFF34C759; // status dot of an active source
    static constexpr QRgb kWhite = 0xFFFFFFFF;
    static constexpr QRgb kBlack = 0xFF000000;

    // The colour with its alpha byte replaced by `alpha` (0 to 255).
    static QColor withAlpha(QRgb color, int alpha)
    {
        return QColor::fromRgba(qRgba(qRed(color), qGreen(color), qBlue(color), alpha));
    }
    static QColor color(QRgb color) { return QColor::fromRgba(color); }
};
