/*
 * Estimates label widths from text length alone, with no font measured, and spreads label centres
 * along a row. The title's reserved room is built on the same estimate, so both share its bias.
 * The spreading runs first and the clamp to the row's bounds last.
 */
#include "core/ui/widgets/pickers/slider_labels.h"

#include <algorithm>

namespace SliderLabels {

namespace {
constexpr int kPasses = 6;
constexpr double kLabelGap = 2;
} // namespace

double estimateLabelWidth(const QString& text)
{
    if (text.isEmpty())
        return 0;
    // Five characters give 5 * 5.6 + 8 = 36; one gives 13.6, raised to 16.
    return std::clamp(text.size() * 5.6 + 8, 16.0, 72.0);
}

QList<double> dodgeLabelCenters(const QList<double>& centres, const QList<double>& widths, double maxWidth,
                                double reservedLeft)
{
    QList<double> result = centres;
    if (result.isEmpty())
        return result;
    QList<double> half;
    half.reserve(result.size());
    for (qsizetype i = 0; i < result.size(); ++i)
        half.append(i < widths.size() ? widths[i] / 2 : 0);
    if (result.size() >= 2) {
        // Moving one pair can narrow the gap to the pair before it, hence the repeats. Centres 10
        // and 20 with widths of 20 need 22, so each moves by 6, to 4 and 26.
        for (int pass = 0; pass < kPasses; ++pass) {
            for (qsizetype k = 0; k + 1 < result.size(); ++k) {
                const double needed = half[k] + half[k + 1] + kLabelGap;
                const double gap = result[k + 1] - result[k];
                if (gap < needed) {
                    const double push = (needed - gap) / 2;
                    result[k] -= push;
                    result[k + 1] += push;
                }
            }
        }
    }
    for (qsizetype i = 0; i < result.size(); ++i) {
        // The upper bound first and the lower bound last: where the two cross, the title's room wins.
        result[i] = std::max(reservedLeft + half[i], std::min(result[i], maxWidth - half[i]));
    }
    return result;
}

double reservedLeftFor(const QString& title)
{
    return title.isEmpty() ? 0 : estimateLabelWidth(title) + 4;
}

} // namespace SliderLabels
