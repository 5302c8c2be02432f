#pragma once

#include "core/ui/widgets/style/box_decoration.h"
#include "core/ui/widgets/style/text_style.h"

#include <QMarginsF>

#include <optional>

class QWidget;

// Styles of text drawn straight over the map (readouts, banners), which must stay legible on
// any map colour: monospaced black text with a white halo, or on a translucent pill.
class InfoTextStyle {
public:
    // Mono text in black; `fontSize` unscaled when given, else of(15); the given weight; the
    // given shadows (an empty list draws none), else one white shadow with no offset and blur
    // radius 10 (the halo).
    static TextStyle of(const QWidget* context, std::optional<double> fontSize = std::nullopt, int fontWeight = 500,
                        std::optional<QList<BoxShadow>> shadows = std::nullopt);
    // Mono text in `color` at exactly `fontSize` (not scaled), with the weight and line height
    // when given.
    static TextStyle mono(const QColor& color, double fontSize, std::optional<int> fontWeight = std::nullopt,
                          std::optional<double> height = std::nullopt);
    // White at alpha 128 with corner radius 3 (not scaled).
    static BoxDecoration pillDecoration();
    // of(8) across, of(4) down.
    static QMarginsF pillPadding(const QWidget* context);
};
