// The habitat editor's rows and draft against the species presets of the range-mask model: value
// texts in every unit, positions on the rows' scales, what each row writes, the draft's life
// across species, and when the envelope counts as edited.
#include "core/ui/map/view_models/habitat_picker_logic.h"

#include "tests/core/ui/map/view_models/map_view_model_fixture.h"

using namespace MapModelTesting;
using Row = HabitatPickerLogic::Row;

namespace {

class HabitatPickerLogicTest : public MapViewModelFixture {
protected:
    HabitatEnvelope presetOf(const QString& species)
    {
        model->setLayer(QStringLiteral("Productivity"), species);
        EXPECT_TRUE(model->isProductivityHabitat());
        return *model->rangeMaskViewModel().defaultHabitat();
    }
};

TEST_F(HabitatPickerLogicTest, PresetTextsInEveryUnit)
{
    make();
    const HabitatEnvelope bluefin = presetOf("bluefinAtlantic");
    struct Case {
        const char* name;
        HabitatPickerLogic::Units units;
        QStringList sst;
        QStringList chl;
        QString depth;
    };
    const QStringList chl{"0.05", "0.10", "0.35", "1.8"};
    const Case cases[] = {
        {"metric", {TempUnit::celsius, DepthUnit::meters}, {"10°C", "17°C", "21°C", "24°C"}, chl, ">25 m"},
        {"fahrenheit and feet",
         {TempUnit::fahrenheit, DepthUnit::feet},
         {"50°F", "63°F", "70°F", "75°F"},
         chl,
         ">82 ft"},
        {"fathoms", {TempUnit::celsius, DepthUnit::fathoms}, {"10°C", "17°C", "21°C", "24°C"}, chl, ">14 ftm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HabitatPickerLogic::bandLabels(Row::sst, bluefin, c.units), c.sst);
        EXPECT_EQ(HabitatPickerLogic::bandLabels(Row::chl, bluefin, c.units), c.chl);
        EXPECT_EQ(HabitatPickerLogic::valueLabel(Row::depth, bluefin, c.units), c.depth);
        // The preset weights: aggregation floor 0.6 and structure floor 0.8 show as 40 % and 20 %.
        EXPECT_EQ(HabitatPickerLogic::valueLabel(Row::fronts, bluefin, c.units), "40%");
        EXPECT_EQ(HabitatPickerLogic::valueLabel(Row::structure, bluefin, c.units), "20%");
    }
    EXPECT_EQ(HabitatPickerLogic::chlText(1.75), "1.8");
    EXPECT_EQ(HabitatPickerLogic::chlText(0.05), "0.05");
    EXPECT_EQ(HabitatPickerLogic::sstText(24.5, TempUnit::celsius), "25°C"); // half away from zero
}

TEST_F(HabitatPickerLogicTest, RowsMapFieldsToPositionsAndBack)
{
    make();
    const HabitatEnvelope bluefin = presetOf("bluefinAtlantic");
    const BandPositions sst = HabitatPickerLogic::bandPositions(Row::sst, bluefin);
    EXPECT_NEAR(sst.outer.start, 10.0 / 35, 1e-12);
    EXPECT_NEAR(sst.inner.end, 21.0 / 35, 1e-12);
    const BandPositions chl = HabitatPickerLogic::bandPositions(Row::chl, bluefin);
    EXPECT_NEAR(chl.outer.start, std::log(0.05 / 0.01) / std::log(200), 1e-12);
    EXPECT_NEAR(HabitatPickerLogic::valuePosition(Row::fronts, bluefin), 0.4, 1e-12);
    EXPECT_NEAR(HabitatPickerLogic::valuePosition(Row::structure, bluefin), 0.2, 1e-12);

    struct Case {
        const char* name;
        Row row;
        double position;
        std::function<double(const HabitatEnvelope&)> field;
        double expected;
    };
    const Case cases[] = {
        {"depth is logarithmic", Row::depth, 0.5, [](const HabitatEnvelope& e) { return e.bottomDepthMinM; }, 50},
        {"fronts write 1 − value", Row::fronts, 0.25, [](const HabitatEnvelope& e) { return e.aggregationFloor; },
         0.75},
        {"structure writes 1 − value", Row::structure, 0.9, [](const HabitatEnvelope& e) { return e.structureFloor; },
         0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HabitatEnvelope edited = HabitatPickerLogic::withValue(c.row, bluefin, c.position);
        EXPECT_NEAR(c.field(edited), c.expected, c.row == Row::depth ? 0.1 : 1e-12);
        EXPECT_EQ(edited.aggregationSaturation, bluefin.aggregationSaturation); // never edited
    }
    EXPECT_NEAR(HabitatPickerLogic::withValue(Row::depth, bluefin, 0.5).bottomDepthMinM, std::sqrt(2500), 1e-9);

    const HabitatEnvelope band = HabitatPickerLogic::withBand(Row::sst, bluefin, SliderRange{0.2, 0.8},
                                                              SliderRange{0.4, 0.6});
    EXPECT_NEAR(band.sstTypicalMinC, 7, 1e-12);
    EXPECT_NEAR(band.sstTypicalMaxC, 28, 1e-12);
    EXPECT_NEAR(band.sstIdealMinC, 14, 1e-12);
    EXPECT_NEAR(band.sstIdealMaxC, 21, 1e-12);
    EXPECT_EQ(band.chlIdealMinMgPerM3, bluefin.chlIdealMinMgPerM3);
    const HabitatEnvelope chlBand = HabitatPickerLogic::withBand(Row::chl, bluefin, SliderRange{0, 1},
                                                                 SliderRange{0.5, 0.5});
    EXPECT_NEAR(chlBand.chlTypicalMinMgPerM3, 0.01, 1e-12);
    EXPECT_NEAR(chlBand.chlTypicalMaxMgPerM3, 2, 1e-12);
    EXPECT_NEAR(chlBand.chlIdealMinMgPerM3, std::sqrt(0.02), 1e-12);
}

TEST_F(HabitatPickerLogicTest, EditedMeansSomeFieldAtLeastAThousandthFromThePreset)
{
    make();
    const HabitatEnvelope preset = presetOf("yellowfin");
    struct Case {
        const char* name;
        HabitatEnvelope::Changes changes;
        bool modified;
    };
    const Case cases[] = {
        {"the preset itself", {}, false},
        {"half a thousandth off", {.sstIdealMinC = preset.sstIdealMinC + 0.0005}, false},
        {"two thousandths off", {.sstIdealMinC = preset.sstIdealMinC + 0.002}, true},
        {"a weight moved", {.structureFloor = 0.5}, true},
        {"depth back within the tolerance", {.bottomDepthMinM = preset.bottomDepthMinM - 0.0009}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HabitatPickerLogic logic;
        logic.sync(QStringLiteral("yellowfin"), preset);
        logic.setDraft(preset.copyWith(c.changes));
        EXPECT_EQ(logic.modified(preset), c.modified);
    }
}

TEST_F(HabitatPickerLogicTest, TheDraftBelongsToOneSpecies)
{
    make();
    const HabitatEnvelope bluefin = presetOf("bluefinAtlantic");
    const HabitatEnvelope yellowfin = presetOf("yellowfin");
    ASSERT_FALSE(bluefin.nearlyEquals(yellowfin));
    HabitatPickerLogic logic;
    EXPECT_EQ(logic.sync(QStringLiteral("bluefinAtlantic"), bluefin), bluefin);
    const HabitatEnvelope edited = bluefin.copyWith({.bottomDepthMinM = 300});
    logic.setDraft(edited);
    EXPECT_EQ(logic.sync(QStringLiteral("bluefinAtlantic"), bluefin), edited); // same species: the draft stays
    EXPECT_EQ(logic.sync(QStringLiteral("yellowfin"), yellowfin), yellowfin);  // another: its own envelope
    // Back again: the effective envelope (what was stored), not the unsaved draft.
    EXPECT_EQ(logic.sync(QStringLiteral("bluefinAtlantic"), bluefin), bluefin);
}

} // namespace
