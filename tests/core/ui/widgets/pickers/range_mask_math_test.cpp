// The range-mask editors' arithmetic and geometry without a screen: value ↔ position on linear
// and logarithmic scales, the panel metrics, the label widths and their dodging, and the band
// slider's thumb rules.
#include "core/ui/widgets/pickers/band_thumbs.h"
#include "core/ui/widgets/pickers/picker_range_slider.h"
#include "core/ui/widgets/pickers/range_mask_picker_metrics.h"
#include "core/ui/widgets/pickers/slider_labels.h"
#include "core/utils/range_mask_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Linear positions are (value - min) / (max - min) without limits, while logarithmic ones first
// bring the value into min to max. That step is what lets zero and negative values through, since
// they have no logarithm.
TEST(RangeMaskMath, MapsValuesToPositionsAndBack)
{
    struct Case {
        const char* name;
        bool isLog;
        double value, min, max;
        double position;
    };
    // For example, 50 on 32 to 90 gives 18 / 58. On a logarithmic scale the position is the share
    // of ln(max / min) reached by ln(value / min), so the square root of min times max lies at
    // 0.5. For 50 on 1 to 2500 that is exact too, because 50 squared is 2500.
    const Case cases[] = {
        {"linear middle", false, 5, 0, 10, 0.5},
        {"linear above the bounds is not clamped", false, 15, 0, 10, 1.5},
        {"linear below the bounds is not clamped", false, -5, 0, 10, -0.5},
        {"SST 50 °F on 32..90", false, 50, 32, 90, 18.0 / 58},
        {"log zero is clamped to the minimum first", true, 0, 0.01, 2, 0},
        {"log negative is clamped too", true, -3, 0.01, 2, 0},
        {"log above the maximum is clamped", true, 40, 0.01, 2, 1},
        {"log geometric mean is the middle", true, std::sqrt(0.001 * 21), 0.001, 21, 0.5},
        {"depth 50 m on 1..2500", true, 50, 1, 2500, std::log(50) / std::log(2500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(RangeMaskMath::linearToNormalized(c.isLog, c.value, c.min, c.max), c.position, 1e-12);
    }
    // The inverse, which never clamps.
    EXPECT_NEAR(RangeMaskMath::normalizedToLinear(true, 0.5, 0.001, 21), 0.144914, 1e-6);
    // Positions outside 0 to 1 continue the line: 0 + 1.5 * 10 = 15. The next case has a negative
    // minimum: -2 + 0.25 * 4 = -1.
    EXPECT_NEAR(RangeMaskMath::normalizedToLinear(false, 1.5, 0, 10), 15, 1e-12);
    EXPECT_NEAR(RangeMaskMath::normalizedToLinear(false, 0.25, -2, 2), -1, 1e-12);
    // Depth: 50 m lies at about half of the 1 … 2500 m track.
    EXPECT_NEAR(RangeMaskMath::linearToNormalized(true, 50, 1, 2500), 0.5, 0.01);
    // Despite the name, the results are positions: the values 0 and 2 on a linear 0 to 3 range
    // give 0 and 2 / 3.
    const SliderRange both = RangeMaskMath::linearRangeToValues(0, 3, false, 0, 2);
    EXPECT_DOUBLE_EQ(both.start, 0);
    EXPECT_DOUBLE_EQ(both.end, 2.0 / 3);
}

TEST(RangeMaskPickerMetrics, PanelWidthFollowsTheWindowWithinItsBounds)
{
    struct Case {
        const char* name;
        double window;
        std::optional<double> body;
        double maxPanel;
        double panelWidth;
    };
    // The panel gets the window's width less 10 on each side, the gap and the close column, held
    // between 280 and the given maximum. At 380 that is 324.3; at 300 it would be 244.3, so 280 is
    // used; at 1200 it is far above either maximum. A body size of 28 doubles both gap and close
    // column, leaving 328.6.
    const Case cases[] = {
        {"380 wide", 380, std::nullopt, 344, 380 - 10 - 1.7 - 34 - 10},
        {"300 wide: the lower clamp wins", 300, std::nullopt, 344, 280},
        {"1200 wide, range picker", 1200, std::nullopt, 344, 344},
        {"1200 wide, habitat editor", 1200, std::nullopt, 360, 360},
        {"body text 28 doubles the close column", 420, 28.0, 344, 420 - 10 - 3.4 - 68 - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RangeMaskPickerMetrics m = RangeMaskPickerMetrics::forWindow(c.window, c.body, c.maxPanel);
        EXPECT_NEAR(m.panelWidth, c.panelWidth, 1e-9);
        // The total is built from the panel width after limiting, so the 300 wide window gives 280
        // + 1.7 + 34 + 10 = 325.7.
        EXPECT_NEAR(m.totalWidth, m.panelWidth + m.gap + m.closeButtonWidth + 10, 1e-9);
    }
    const RangeMaskPickerMetrics m = RangeMaskPickerMetrics::forWindow(1200, std::nullopt);
    EXPECT_NEAR(m.gap, 1.7, 1e-12);
    EXPECT_NEAR(m.closeButtonWidth, 34, 1e-12);
    // Three steps of close button plus gap, 35.7 each, and a fixed 72 make 179.1.
    EXPECT_NEAR(m.triggerBottom, 3 * (34 + 1.7) + 72, 1e-9);
}

TEST(SliderLabels, EstimatedWidths)
{
    struct Case {
        const char* text;
        double width;
    };
    // The estimate is 5.6 per character plus 8, held between 16 and 72; only empty text gives 0.
    // Six characters give 41.6, and 20 would give 120, so both long texts end at 72. The degree
    // sign must count as one character, hence the conversion from UTF-8 below.
    const Case cases[] = {
        {"", 0},
        {"7", 16}, // 13.6 raised to the minimum
        {"25.5°C", 6 * 5.6 + 8},
        {"20 characters long!!", 72},
        {"much longer than twenty characters", 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(SliderLabels::estimateLabelWidth(QString::fromUtf8(c.text)), c.width, 1e-9);
    }
    EXPECT_DOUBLE_EQ(SliderLabels::reservedLeftFor(QString()), 0);
    // The title's own estimate, 24.8, plus 4 of clearance. An empty title reserves nothing, not
    // even the clearance.
    EXPECT_DOUBLE_EQ(SliderLabels::reservedLeftFor(QStringLiteral("SST")), 3 * 5.6 + 8 + 4);
}

TEST(SliderLabels, DodgingMovesNeighboursApartAndKeepsClearOfTheTitle)
{
    struct Case {
        const char* name;
        QList<double> centres;
        QList<double> widths;
        double maxWidth;
        double reservedLeft;
        QList<double> expected;
    };
    // Neighbouring centres must be half of both widths plus 2 apart. Centres 100 and 110 with
    // widths of 40 need 42 but have 10, so each moves by 16 to 84 and 126. With widths 0 and 40
    // the need is 22, and each moves by 11. A label must also keep its half width from both edges.
    const Case cases[] = {
        {"no labels", {}, {}, 300, 0, {}},
        {"two overlapping labels split the shortfall", {100, 110}, {40, 40}, 300, 0, {84, 126}},
        {"apart already", {50, 150}, {40, 40}, 300, 0, {50, 150}},
        {"a label under the title moves right of it", {10}, {30}, 300, 54, {54 + 15}},
        {"at the right edge", {295}, {30}, 300, 0, {285}},
        {"an empty label takes part with width 0", {100, 100}, {0, 40}, 300, 0, {89, 111}},
        // Too wide for the room between the title and the right edge: the title's room wins.
        {"no room: the reserved left edge wins", {100}, {72}, 80, 54, {54 + 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> result = SliderLabels::dodgeLabelCenters(c.centres, c.widths, c.maxWidth, c.reservedLeft);
        ASSERT_EQ(result.size(), c.expected.size());
        for (qsizetype i = 0; i < result.size(); ++i)
            EXPECT_NEAR(result[i], c.expected[i], 1e-9) << i;
    }
}

TEST(SliderLabels, FourCrowdedLabelsSpreadOverSixPassesWithoutOverlap)
{
    // Each pass sees the moves already made in it, so the spread is lopsided to the left.
    const QList<double> result = SliderLabels::dodgeLabelCenters({150, 152, 154, 156}, {40, 40, 40, 40}, 400, 30);
    // In the first pass 150 and 152 become 130 and 172; the second pair is then 172 and 154 and
    // becomes 142 and 184, and so on. Changing the number of passes or the order of pairs changes
    // these values.
    const QList<double> expected{91.5625, 132, 173.21875, 215.21875};
    ASSERT_EQ(result.size(), expected.size());
    for (qsizetype i = 0; i < result.size(); ++i)
        EXPECT_NEAR(result[i], expected[i], 1e-9) << i;
    // The gaps are 40.4375, 41.21875 and 42. Six passes do not bring every pair to the full 42,
    // but all stay above the label width.
    for (qsizetype k = 0; k + 1 < result.size(); ++k)
        EXPECT_GE(result[k + 1] - result[k], 40) << k; // the 40-wide labels do not overlap
}

// Takes the four positions from left to right, whereas the struct groups them as the outer pair
// followed by the inner pair.
BandThumbs band(double outerStart, double innerStart, double innerEnd, double outerEnd)
{
    return {{outerStart, outerEnd}, {innerStart, innerEnd}};
}

TEST(BandThumbs, PicksTheNearestThumbWithTheEarlierOneOnATie)
{
    struct Case {
        const char* name;
        BandThumbs thumbs;
        double t;
        BandThumb expected;
    };
    // The half-way case uses fractions that are exact in binary, so both distances are exactly
    // 0.25 and the tie rule is really tested. Values such as 0.1 could be decided by rounding
    // instead.
    const Case cases[] = {
        {"near the outer start", band(0.1, 0.3, 0.6, 0.9), 0.12, BandThumb::outerMin},
        {"near the inner end", band(0.1, 0.3, 0.6, 0.9), 0.62, BandThumb::innerMax},
        {"far right", band(0.1, 0.3, 0.6, 0.9), 1, BandThumb::outerMax},
        {"outer and inner start coincide: the outer one", band(0.3, 0.3, 0.6, 0.9), 0.3, BandThumb::outerMin},
        {"half-way between two: the earlier", band(0.25, 0.75, 0.875, 1), 0.5, BandThumb::outerMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.thumbs.nearest(c.t), c.expected);
    }
}

TEST(BandThumbs, ThumbsKeepTheirGapAndStayPutWhenTheyHaveNoRoom)
{
    struct Case {
        const char* name;
        BandThumbs thumbs;
        BandThumb thumb;
        double t;
        BandThumbs expected;
    };
    const BandThumbs base = band(0.1, 0.3, 0.6, 0.9);
    // A thumb may move only up to 0.02 from its neighbours. Pulled to 0.9, the inner start stops
    // at 0.6 - 0.02 = 0.58. For the inner end between 0.5 and 0.52 the limits would be 0.52 and
    // 0.5, an empty interval, so it keeps its old place even though that is closer than 0.02.
    const Case cases[] = {
        {"inner start stops 0.02 before the inner end", base, BandThumb::innerMin, 0.9, band(0.1, 0.58, 0.6, 0.9)},
        {"outer end stops 0.02 after the inner end", base, BandThumb::outerMax, 0.2, band(0.1, 0.3, 0.6, 0.62)},
        {"outer start goes to 0", base, BandThumb::outerMin, 0, band(0, 0.3, 0.6, 0.9)},
        {"a free move", base, BandThumb::innerMax, 0.7, band(0.1, 0.3, 0.7, 0.9)},
        // The outer start's interval 0 … inner start − 0.02 is empty: it stays, no jump.
        {"empty interval: the outer start stays", band(0.005, 0.01, 0.6, 0.9), BandThumb::outerMin, 0.5,
         band(0.005, 0.01, 0.6, 0.9)},
        {"empty interval: the inner end stays", band(0.1, 0.5, 0.51, 0.52), BandThumb::innerMax, 0.9,
         band(0.1, 0.5, 0.51, 0.52)},
        {"not a number changes nothing", base, BandThumb::innerMin, std::nan(""), base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BandThumbs result = c.thumbs.moved(c.thumb, c.t);
        EXPECT_NEAR(result.outer.start, c.expected.outer.start, 1e-12);
        EXPECT_NEAR(result.inner.start, c.expected.inner.start, 1e-12);
        EXPECT_NEAR(result.inner.end, c.expected.inner.end, 1e-12);
        EXPECT_NEAR(result.outer.end, c.expected.outer.end, 1e-12);
        // EXPECT_NEAR covers the stored fields; this also checks that each thumb can be read back
        // as a number through position().
        for (BandThumb t : {BandThumb::outerMin, BandThumb::innerMin, BandThumb::innerMax, BandThumb::outerMax})
            EXPECT_FALSE(std::isnan(result.position(t)));
    }
}

TEST(PickerRangeSlider, SnapsToItsDivisionsAndNeverCrosses)
{
    struct Case {
        const char* name;
        SliderRange values;
        PickerRangeSlider::Thumb thumb;
        double t;
        std::optional<int> divisions;
        SliderRange expected;
    };
    using T = PickerRangeSlider::Thumb;
    // With 30 divisions, 0.118 * 30 = 3.54 rounds to 4, so the start lands on 4 / 30. Unlike the
    // band's thumbs, these two may meet: a thumb dragged past the other stops exactly on it.
    const Case cases[] = {
        {"continuous", {0.2, 0.8}, T::start, 0.333, std::nullopt, {0.333, 0.8}},
        {"30 divisions snap to 0.1 m/s on 0..3", {0, 2.0 / 3}, T::start, 0.118, 30, {4.0 / 30, 2.0 / 3}},
        {"the start stops at the end", {0.2, 0.5}, T::start, 0.9, std::nullopt, {0.5, 0.5}},
        {"the end stops at the start", {0.2, 0.5}, T::end, 0.1, std::nullopt, {0.2, 0.2}},
        {"beyond the track", {0.2, 0.5}, T::end, 1.7, std::nullopt, {0.2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SliderRange result = PickerRangeSlider::moved(c.values, c.thumb, c.t, c.divisions);
        EXPECT_NEAR(result.start, c.expected.start, 1e-12);
        EXPECT_NEAR(result.end, c.expected.end, 1e-12);
    }
    EXPECT_EQ(PickerRangeSlider::thumbFor({0.2, 0.8}, 0.45), T::start);
    EXPECT_EQ(PickerRangeSlider::thumbFor({0.2, 0.8}, 0.55), T::end);
    // With both thumbs at one place the distances are equal, so the side of the press decides.
    // This keeps both reachable: the start could not move right from here, nor the end left.
    EXPECT_EQ(PickerRangeSlider::thumbFor({0.5, 0.5}, 0.3), T::start);
    EXPECT_EQ(PickerRangeSlider::thumbFor({0.5, 0.5}, 0.7), T::end);
}

} // namespace
