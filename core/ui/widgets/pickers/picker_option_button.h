#pragma once

#include "core/ui/widgets/controls/map_button_halo.h"

#include <QColor>

#include <optional>

class QPainter;
struct TextStyle;

// A row of a picker list: `width` × `height` (40 units when none), corners of 5 units, the
// label centred in white at 13 units, bold. Outlined (in use in another way): dark with a
// 2-unit brand-blue frame, and `selected` is not shown; else brand blue at 90 % when selected,
// else black at 90 %.
class PickerOptionButton : public MapButtonHalo {
    Q_OBJECT
public:
    enum class Look { dark, highlighted, outlined };
    static Look lookFor(bool selected, bool outlined);

    PickerOptionButton(const QString& label, bool selected, bool outlined, std::function<void()> onTap, double width,
                       std::optional<double> height = std::nullopt, QWidget* parent = nullptr);

    // The label's style in `context`, and whether `label` fits a row `width` wide in it, with a
    // little room on either side so that it does not touch the corners.
    static TextStyle labelStyle(const QWidget* context);
    static bool labelFits(const QWidget* context, const QString& label, double width);

    QString label() const { return _label; }
    Look look() const { return lookFor(_selected, _outlined); }
    void setSelected(bool selected);

private:
    void paintFace(QPainter& painter, const QRectF& box) const;

    QString _label;
    bool _selected;
    bool _outlined;
};
