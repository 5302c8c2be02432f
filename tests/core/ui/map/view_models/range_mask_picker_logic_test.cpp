// The range picker's per-layer rules against the real layer table through the map view model:
// bounds, steps, gaps, label boxes and value texts of every data type with a range mask, the
// symmetric "Sea Surface Height" band, and the positions carried through a drag.
#include "core/ui/map/view_models/range_mask_picker_logic.h"

#include "tests/core/ui/map/view_models/map_view_model_fixture.h"

using namespace MapModelTesting;

namespace {

// U+2212 is the typographic minus sign, not the ASCII hyphen, so an expected text typed with "-"
// would not match what formatValue returns.
const QString kMinus = QString(QChar(0x2212));

// show() selects a layer in the model and reads it back through layerOf(), so the tests work on
// rows of the real table and not on hand-made Layer values. It dereferences model, and each test
// calls make() before the first show().
class RangeMaskPickerLogicTest : public MapViewModelFixture {
protected:
    RangeMaskPickerLogic::Layer show(const QString& dataType, const QString& instrument)
    {
        model->setLayer(dataType, instrument);
        return RangeMaskPickerLogic::layerOf(*model);
    }
    // With the default units the expected texts are in Celsius, so only cases that need Fahrenheit
    // or another speed unit pass their own.
    QString text(const RangeMaskPickerLogic::Layer& layer, double value, RangeMaskPickerLogic::Units units = {})
    {
        return RangeMaskPickerLogic::formatValue(layer.dataType, value, layer.isDivergent, units);
    }
};

// Each row goes through the same path: select the layer, compare its table data and its rule, then
// sync a new logic object and format the two ends it shows. The texts therefore belong to the
// default range and not to the bounds. Currents shows 2 at its end although the slider runs to 3.
TEST_F(RangeMaskPickerLogicTest, EveryMaskedLayerFollowsItsRow)
{
    using U = RangeMaskPickerLogic::Units;
    struct Case {
        const char* dataType;
        const char* instrument;
        ValueRange bounds;
        ValueRange defaults;
        bool isLog;
        // Number of equal steps over the bounds, empty for a slider without steps. Currents has 30
        // steps over 0 to 3, so 0.1 each; salinity has 28 over 28 to 42, so 0.5 each.
        std::optional<int> divisions;
        // Smallest distance between the thumbs, in layer values and not in slider positions; 0
        // lets them meet.
        double minGap;
        double labelWidth;
        U units;
        const char* startText;
        const char* endText;
    };
    const U celsius{TempUnit::celsius, SpeedUnit::knots};
    const U fahrenheit{TempUnit::fahrenheit, SpeedUnit::knots};
    const Case cases[] = {
        {"SST", "NASA/JPL Composite", {32, 90}, {32, 90}, false, std::nullopt, 0, 40, celsius, "0°C", "32°C"},
        {"SST", "AVHRR-B", {32, 90}, {32, 90}, false, std::nullopt, 0, 40, fahrenheit, "32°F", "90°F"},
        {"Chl", "PACE", {0.001, 21}, {0.001, 21}, true, std::nullopt, 0, 42, celsius, "0.00", "21.0"},
        {"Chl", "Smoothed", {0.001, 21}, {0.001, 21}, true, std::nullopt, 0, 42, celsius, "0.00", "21.0"},
        {"Currents",
         "NEMO",
         {0, 3},
         {0, 2},
         false,
         30,
         0.3,
         48,
         {TempUnit::celsius, SpeedUnit::knots},
         "0.0 kn",
         "3.9 kn"},
        {"Currents", "RTOFS", {0, 3}, {0, 2}, false, 30, 0.3, 48, {TempUnit::celsius, SpeedUnit::kmh}, "0.0", "7.2"},
        {"Currents", "NEMO", {0, 3}, {0, 2}, false, 30, 0.3, 48, {TempUnit::celsius, SpeedUnit::mph}, "0.0", "4.5"},
        {"SSS", "NEMO", {28, 42}, {28, 42}, false, 28, 1, 34, celsius, "28.0", "42.0"},
        {"Dissolved Oxygen", "NEMO-PISCES", {150, 400}, {150, 400}, false, 10, 20, 38, celsius, "150", "400"},
        {"Sea Surface Height", "DUACS", {-2, 2}, {-0.3, 0.3}, false, 40, 0, 52, celsius, "\u22120.3 m", "+0.3 m"},
        {"Mixed Layer Depth", "NEMO", {5, 999}, {5, 500}, true, std::nullopt, 0, 44, celsius, "5 m", "500 m"},
        {"Productivity", "Aggregation", {0, 1}, {0, 1}, false, std::nullopt, 0, 30, celsius, "0", "1"},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataType) + " / " + c.instrument);
        const RangeMaskPickerLogic::Layer layer = show(QString::fromUtf8(c.dataType), QString::fromUtf8(c.instrument));
        // A failed assertion leaves the whole test, so the rows after it are not checked; the
        // expectations below let the loop go on.
        ASSERT_TRUE(model->canUseRangeMask());
        EXPECT_FALSE(model->isProductivityHabitat());
        EXPECT_EQ(layer.bounds, c.bounds);
        EXPECT_EQ(layer.defaultRange, c.defaults);
        EXPECT_EQ(layer.isLog, c.isLog);
        EXPECT_EQ(RangeMaskPickerLogic::divisionsFor(layer), c.divisions);
        const RangeMaskPickerLogic::Rule rule = RangeMaskPickerLogic::ruleFor(layer.dataType, layer.isLog,
                                                                              layer.isDivergent);
        EXPECT_DOUBLE_EQ(rule.minGap, c.minGap);
        EXPECT_DOUBLE_EQ(rule.labelWidth, c.labelWidth);
        // A fresh layer shows its default range (the mask is off).
        RangeMaskPickerLogic logic;
        logic.sync(layer);
        const ValueRange shown = logic.shownValues(layer);
        EXPECT_EQ(text(layer, shown.min, c.units), QString::fromUtf8(c.startText));
        EXPECT_EQ(text(layer, shown.max, c.units), QString::fromUtf8(c.endText));
    }
}

TEST_F(RangeMaskPickerLogicTest, TextsFollowTheUnitsAndTheRounding)
{
    make();
    const RangeMaskPickerLogic::Layer sst = show("SST", "NASA/JPL Composite");
    EXPECT_EQ(text(sst, 50), "10°C");
    // 80°F is 26.67°C, which rounds up to 27 and is not cut to 26.
    EXPECT_EQ(text(sst, 80), "27°C");
    EXPECT_EQ(text(sst, 80, {TempUnit::fahrenheit, SpeedUnit::knots}), "80°F");
    const RangeMaskPickerLogic::Layer chl = show("Chl", "PACE");
    EXPECT_EQ(text(chl, 0.05), "0.05");
    EXPECT_EQ(text(chl, 1.5), "1.5");
    // The number of decimals follows the value before rounding: 0.999 is below 1 and keeps two
    // decimals, giving "1.00", while 1.5 gets one.
    EXPECT_EQ(text(chl, 0.999), "1.00");
    const RangeMaskPickerLogic::Layer sla = show("Sea Surface Height", "DUACS");
    EXPECT_EQ(text(sla, 0), "0.0 m");
    EXPECT_EQ(text(sla, 1e-12), "0.0 m"); // no sign on a value that prints as zero
    // 1.25 is exact in binary, so this is a true tie, and it has to round away from zero to 1.3;
    // rounding half to even would give 1.2.
    EXPECT_EQ(text(sla, -1.25), kMinus + "1.3 m");
    EXPECT_EQ(text(sla, 1.5), "+1.5 m");
}

// constrainValues() works on slider positions from 0 to 1, while the rows are written in layer
// values. Each row is converted to positions, constrained and converted back, which also covers
// the logarithmic layers.
TEST_F(RangeMaskPickerLogicTest, TheMinimumGapGoesToTheThumbThatMoved)
{
    make();
    struct Case {
        const char* name;
        const char* dataType;
        const char* instrument;
        ValueRange previous; // layer values before the move
        ValueRange proposed;
        ValueRange expected;
    };
    // The thumb that differs from the previous positions gives way. In the first row the start
    // moved to 1.9 with the end at 2, so it is put back to 2 - 0.3 = 1.7. In the third row the
    // start would land at 0.1 - 0.3 = -0.2, is clamped to the bound 0, and a gap of only 0.1
    // remains.
    const Case cases[] = {
        {"currents start dragged near the end", "Currents", "NEMO", {0, 2}, {1.9, 2}, {1.7, 2}},
        {"currents end dragged near the start", "Currents", "NEMO", {1, 2}, {1, 1.1}, {1, 1.3}},
        {"near a bound the clamp leaves less", "Currents", "NEMO", {0.05, 0.1}, {0, 0.1}, {0, 0.1}},
        {"oxygen keeps 20 apart", "Dissolved Oxygen", "NEMO-PISCES", {150, 400}, {390, 400}, {380, 400}},
        {"salinity keeps 1 apart", "SSS", "NEMO", {30, 40}, {30, 30.5}, {30, 31}},
        {"temperature has no gap", "SST", "NASA/JPL Composite", {32, 90}, {60, 60}, {60, 60}},
        {"chlorophyll has no gap", "Chl", "PACE", {0.001, 21}, {1, 1}, {1, 1}},
        {"mixed layer has no gap", "Mixed Layer Depth", "NEMO", {5, 500}, {100, 100}, {100, 100}},
        {"no previous positions: the end gives way", "Currents", "NEMO", {-1, -1}, {1, 1.1}, {1, 1.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RangeMaskPickerLogic::Layer layer = show(QString::fromUtf8(c.dataType), QString::fromUtf8(c.instrument));
        const auto positions = [&](ValueRange v) {
            return RangeMaskMath::linearRangeToValues(layer.bounds.min, layer.bounds.max, layer.isLog, v.min, v.max);
        };
        // A previous minimum well below the layer's lower bound marks a row without previous
        // positions. Only the last row does this: -1 is below 0 - 0.5.
        const std::optional<SliderRange> previous = c.previous.min < layer.bounds.min - 0.5
                                                        ? std::nullopt
                                                        : std::optional(positions(c.previous));
        const SliderRange result = RangeMaskPickerLogic::constrainValues(positions(c.proposed), layer, previous);
        const auto value = [&](double t) {
            return RangeMaskMath::normalizedToLinear(layer.isLog, t, layer.bounds.min, layer.bounds.max);
        };
        // The tolerance absorbs the rounding of the trip from value to position and back.
        EXPECT_NEAR(value(result.start), c.expected.min, 1e-9);
        EXPECT_NEAR(value(result.end), c.expected.max, 1e-9);
    }
}

TEST_F(RangeMaskPickerLogicTest, SeaSurfaceHeightStaysSymmetricAndFollowsTheThumbThatMovedMore)
{
    make();
    const RangeMaskPickerLogic::Layer sla = show("Sea Surface Height", "DUACS");
    // Position of a height on the bounds -2 to 2: at(0) is 0.5 and at(0.3) is 0.575.
    const auto at = [&](double v) { return (v + 2) / 4; };
    struct Case {
        const char* name;
        std::optional<SliderRange> previous;
        SliderRange proposed;
        double halfWidth;
    };
    // The thumb with the larger move sets the half width by its distance from zero, and the other
    // is mirrored. With the start dragged from -0.3 to 0.2 the half width is 0.2, so the result is
    // -0.2 to 0.2 and the thumbs never swap. The half width stays within 0.1 to 1.5, although the
    // slider itself reaches 2.
    const Case cases[] = {
        {"start dragged out", SliderRange{at(-0.3), at(0.3)}, {at(-0.8), at(0.3)}, 0.8},
        {"end dragged in", SliderRange{at(-0.8), at(0.8)}, {at(-0.8), at(0.5)}, 0.5},
        {"never below 0.1", SliderRange{at(-0.3), at(0.3)}, {at(-0.3), at(0)}, 0.1},
        {"never above 1.5", SliderRange{at(-0.3), at(0.3)}, {at(-2), at(0.3)}, 1.5},
        {"start dragged across zero", SliderRange{at(-0.3), at(0.3)}, {at(0.2), at(0.3)}, 0.2},
        {"no previous: the larger end", std::nullopt, {at(-0.4), at(0.7)}, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SliderRange result = RangeMaskPickerLogic::constrainValues(c.proposed, sla, c.previous);
        EXPECT_NEAR(result.start, at(-c.halfWidth), 1e-12);
        EXPECT_NEAR(result.end, at(c.halfWidth), 1e-12);
        EXPECT_NEAR((result.start + result.end) / 2, 0.5, 1e-12); // the centre stays at zero
    }
}

// Follows one drag through its whole life: sync, drag, finish, mask stored in the model, sync
// again. The positions may be reread from the model only when the layer or the mask differs from
// the last sync.
TEST_F(RangeMaskPickerLogicTest, ADragKeepsItsPositionsUntilTheMaskChanges)
{
    MapViewModel& m = make();
    const RangeMaskPickerLogic::Layer currents = show("Currents", "NEMO");
    RangeMaskPickerLogic logic;
    logic.sync(currents);
    // The end stays at 2, so the 0.3 gap pushes the start from 1.9 back to 1.7. drag() already
    // applies the constraint, before finish() is called.
    logic.drag({1.9 / 3, 2.0 / 3}, currents); // the start thumb into the gap
    EXPECT_NEAR(logic.sliderValues()->start, 1.7 / 3, 1e-12);
    // The mask is still off here, so rereading the layer would throw the start thumb back to the
    // default 0 in the middle of the drag.
    logic.sync(currents); // a notification that changes neither the layer nor the mask
    EXPECT_NEAR(logic.sliderValues()->start, 1.7 / 3, 1e-12);
    // finish() turns the positions back into layer values, the form setRangeMask() takes: 1.7 / 3
    // over the bounds 0 to 3 is 1.7.
    const ValueRange sent = logic.finish(*logic.sliderValues(), currents);
    EXPECT_NEAR(sent.min, 1.7, 1e-9);
    EXPECT_NEAR(sent.max, 2, 1e-9);
    m.setRangeMask(sent.min, sent.max);
    ASSERT_TRUE(m.rangeMaskEnabled());
    // A new Layer has to be read, since currents was taken before the mask was set. The mask now
    // holds the dragged values, so the thumbs stay where they were.
    logic.sync(RangeMaskPickerLogic::layerOf(m));
    EXPECT_NEAR(logic.sliderValues()->start, 1.7 / 3, 1e-12);

    // Back onto the default range: the mask goes off, the slider shows the default again.
    m.setRangeMask(0, 2);
    EXPECT_FALSE(m.rangeMaskEnabled());
    EXPECT_FALSE(m.rangeMaskMin().has_value());
    logic.sync(RangeMaskPickerLogic::layerOf(m));
    EXPECT_NEAR(logic.sliderValues()->start, 0, 1e-12);
    EXPECT_NEAR(logic.sliderValues()->end, 2.0 / 3, 1e-12);

    // Another layer resynchronises.
    const RangeMaskPickerLogic::Layer sla = show("Sea Surface Height", "DUACS");
    logic.sync(sla);
    // The default -0.3 to 0.3 on the bounds -2 to 2: (-0.3 + 2) / 4 and (0.3 + 2) / 4.
    EXPECT_NEAR(logic.sliderValues()->start, 1.7 / 4, 1e-12);
    EXPECT_NEAR(logic.sliderValues()->end, 2.3 / 4, 1e-12);
}

TEST_F(RangeMaskPickerLogicTest, LayersWithoutAMaskAndOtherLayersLabelWidths)
{
    make();
    for (const auto& [type, instrument] :
         {std::pair{"True", "MODIS-A"}, std::pair{"Dive Visibility", "Vorquellan Analysis"}}) {
        SCOPED_TRACE(type);
        model->setLayer(QString::fromUtf8(type), QString::fromUtf8(instrument));
        EXPECT_FALSE(model->canUseRangeMask());
    }
    // With no layer selected at all there is no mask either.
    model->setLayer(std::nullopt, std::nullopt);
    EXPECT_FALSE(model->canUseRangeMask());
    // The rule for layers the table does not name.
    EXPECT_DOUBLE_EQ(RangeMaskPickerLogic::ruleFor("Other", false, true).labelWidth, 46);
    // The arguments after the name are isLog and isDivergent, in that order. Both are bool, so
    // swapping them still compiles; the different widths 46, 40 and 30 would show it.
    EXPECT_DOUBLE_EQ(RangeMaskPickerLogic::ruleFor("Other", true, false).labelWidth, 40);
    EXPECT_DOUBLE_EQ(RangeMaskPickerLogic::ruleFor("Other", false, false).labelWidth, 30);
}

} // namespace
