#pragma once

#include "core/ui/widgets/style/icon_view.h"

#include <optional>

class QVariantAnimation;

// The rounded expand-more chevron: pointing down when expanded and turned a quarter turn
// clockwise (pointing left, or right in a right-to-left layout) when not; a change turns it over
// 200 ms (ease in-out). Grey and of(24) unless told otherwise.
class ExpandChevron : public IconView {
    Q_OBJECT
public:
    ExpandChevron(bool isExpanded, std::optional<QColor> color = std::nullopt,
                  std::optional<double> size = std::nullopt, QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    // The turn it rests at: 0 expanded, 0.25 collapsed.
    static double restingTurns(bool expanded) { return expanded ? 0.0 : 0.25; }

private:
    bool _expanded;
    QVariantAnimation* _animation;
};
