// The layer picker without pixels: the offered data types, the trigger's faces, the instrument
// labels and the rail, and what its taps do to the real map view model (and to telemetry).
#include "core/l10n/catalogue_languages.h"
#include "core/ui/map/view_models/layer_picker_catalogue.h"
#include "core/ui/map/view_models/layer_picker_state.h"

#include "tests/core/ui/map/view_models/map_view_model_fixture.h"
#include "tests/core/utils/telemetry/recorded_spans.h"

using namespace MapModelTesting;
using Face = LayerPickerCatalogue::TriggerFace;
using FaceIcon = LayerPickerCatalogue::FaceIcon;

namespace {

// These tests drive the layer picker from two sides. The catalogue tests feed tables of cases to
// lookup functions that depend only on their arguments, while the fixture tests put a picker state
// on top of a real map view model, tap it, and read the result back from freshly built rows, from
// the model's selection and from the recorded telemetry. Tests that need a layer already on the
// map call ready() after make() and before creating the state, because the model picks SST while
// the page comes up. This helper supplies the language whose texts the labels are compared with.
std::unique_ptr<AppLocalizations> catalogue(const char16_t* code)
{
    return createCatalogue(QStringView(code));
}

class LayerPickerStateTest : public MapViewModelFixture {
protected:
    LayerPickerStateTest() : texts(catalogue(u"ja")) {}

    // Keeps the order of the rows, so comparing the result with a list checks the order of the
    // types as well as which ones are there. The rows are asked for anew at each call, so a later
    // call sees changes made in between.
    QStringList offeredKeys(const LayerPickerState& state) const
    {
        QStringList keys;
        for (const LayerPickerState::DataTypeRow& row : state.dataTypeRows(*texts))
            keys << row.dataType;
        return keys;
    }

    // Gives one string per recorded choice, oldest first, with the attribute values joined in
    // their recorded order, for example "Chl/ACRI-ST Composite". The recorder lives as long as the
    // test, so the list grows from its start. The std::get throws if an attribute holds anything
    // but a QString.
    QStringList selectedSpans() const
    {
        QStringList spans;
        for (const SpanRecord& span : telemetry.spans())
            if (span.name == "layer selected") {
                QStringList values;
                for (const TelemetryAttribute& attribute : telemetry.eventAttributes(span))
                    values << std::get<QString>(attribute.value);
                spans << values.join('/');
            }
        return spans;
    }

    // Shared by the state's row calls and the expected values, so labels are compared within one
    // language. Data type and instrument keys stay the same whatever the language.
    std::unique_ptr<AppLocalizations> texts;
    RecordedTelemetry telemetry;
};

TEST_F(LayerPickerStateTest, OffersEightTypesAndProductivityOnlyWithExperimentalFeatures)
{
    MapViewModel& m = make();
    LayerPickerState state(m, {});
    const QStringList eight{
        "Dissolved Oxygen", "Mixed Layer Depth", "SSS", "Sea Surface Height", "True", "Currents", "Chl", "SST"};
    EXPECT_EQ(offeredKeys(state), eight);

    // A mark with this title is what switches the experimental features on. The same state object
    // must show the extra type afterwards, without being rebuilt.
    annotations.getOrCreateAnnotationAtPoint({1, 1}, {.title = QString("enable experimental features")});
    EXPECT_EQ(offeredKeys(state), QStringList{"Productivity"} + eight);
    // Labels are the long names of the user's language.
    EXPECT_EQ(state.dataTypeRows(*texts).last().label, texts->layerSST());
    EXPECT_EQ(state.dataTypeRows(*texts).first().label, texts->layerProductivity());
}

TEST(LayerPickerCatalogue, TriggerFaceForEachSelection)
{
    const auto en = catalogue(u"en");
    const auto ja = catalogue(u"ja");
    struct Case {
        const char* name;
        std::optional<QString> dataType;
        std::optional<QString> instrument;
        Face expected;
    };
    // Productivity is the type whose face depends on the instrument: a known species gives its
    // code, and an unknown one such as "mystery" falls back to the type's short name. A face drawn
    // as an icon has no text at all (nullopt), whereas an unlisted type has an empty text and no
    // icon; the comparison tells these two apart.
    const Case cases[] = {
        {"nothing selected", std::nullopt, std::nullopt, {std::nullopt, FaceIcon::layers}},
        {"aggregation", "Productivity", "Aggregation", {"AGG", FaceIcon::none}},
        {"a species: its code", "Productivity", "yellowfin", {"YFT", FaceIcon::none}},
        {"another species", "Productivity", "bluefinAtlantic", {"ABFT", FaceIcon::none}},
        {"productivity otherwise", "Productivity", "mystery", {ja->layerProductivityShort(), FaceIcon::none}},
        {"true colour", "True", "MODIS-A", {ja->layerTrueColorShort(), FaceIcon::none}},
        {"chlorophyll", "Chl", "PACE", {ja->layerChlorophyllShort(), FaceIcon::none}},
        {"temperature", "SST", "GOES-EAST", {ja->layerSSTShort(), FaceIcon::none}},
        {"currents: the arrow", "Currents", "NEMO", {std::nullopt, FaceIcon::northEast}},
        {"dive visibility: the sun", "Dive Visibility", "x", {std::nullopt, FaceIcon::brightness6}},
        {"sea surface height", "Sea Surface Height", "DUACS", {ja->layerSeaSurfaceHeightShort(), FaceIcon::none}},
        {"mixed layer depth", "Mixed Layer Depth", "NEMO", {ja->layerMixedLayerDepthShort(), FaceIcon::none}},
        {"salinity", "SSS", "NEMO", {ja->layerSeaSurfaceSalinityShort(), FaceIcon::none}},
        {"oxygen", "Dissolved Oxygen", "NEMO-PISCES", {ja->layerDissolvedOxygenShort(), FaceIcon::none}},
        {"any other", "Upwelling", "x", {QString(), FaceIcon::none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LayerPickerCatalogue::triggerFace(*ja, c.dataType, c.instrument), c.expected);
    }
    // Codes are the same in every language.
    EXPECT_EQ(LayerPickerCatalogue::triggerFace(*en, QString("Productivity"), QString("yellowfin")).text, "YFT");
}

TEST(LayerPickerCatalogue, InstrumentLabels)
{
    const auto ja = catalogue(u"ja");
    struct Case {
        const char* dataType;
        const char* instrument;
        QString expected;
    };
    // Both arguments matter: "yellowfin" becomes a fish name under Productivity but passes through
    // unchanged under SST. Instruments without a text of their own, such as "GOES-EAST", are shown
    // by their key.
    const Case cases[] = {
        {"SST", "NASA/JPL Composite", ja->instrumentSstComposite()},
        {"Chl", "ACRI-ST Composite", ja->instrumentChlComposite()},
        {"SST", "Smoothed", ja->instrumentSmoothed()},
        {"Productivity", "Aggregation", ja->instrumentAggregation()},
        {"Productivity", "bluefinAtlantic", ja->fishBluefinAtlanticName()},
        {"Productivity", "yellowfin", ja->fishYellowfinName()},
        {"Productivity", "marlinStriped", ja->fishMarlinStripedName()},
        // A species name under another type is only a key.
        {"SST", "yellowfin", "yellowfin"},
        {"SST", "GOES-EAST", "GOES-EAST"},
        {"SST", "MODIS-A Night", "MODIS-A Night"},
        {"Currents", "NEMO", "NEMO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataType) + " " + c.instrument);
        EXPECT_EQ(LayerPickerCatalogue::instrumentLabel(*ja, c.dataType, c.instrument), c.expected);
    }
}

TEST(LayerPickerCatalogue, TheRailSpansTemperatureAndChlorophyllListsOfThreeRowsOrMore)
{
    const auto ja = catalogue(u"ja");
    struct Case {
        const char* dataType;
        int rows;
        bool rail;
    };
    // The pairs around the limit are Chl with 3 rows, which has a rail, and Chl with 2, which has
    // none. SSS with 5 rows shows that length alone is not enough: the type must qualify too.
    const Case cases[] = {{"SST", 12, true}, {"Chl", 3, true},       {"Chl", 2, false},
                          {"SST", 1, false}, {"Currents", 2, false}, {"SSS", 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataType) + " " + std::to_string(c.rows));
        const auto rail = LayerPickerCatalogue::spectrumRail(*ja, c.dataType, c.rows);
        // An assertion rather than an expectation, so a mismatch ends the whole test here.
        ASSERT_EQ(rail.has_value(), c.rail);
        if (rail) {
            // The rail covers every row it was given, so 12 SST rows give a rail of 12, with the
            // recent label first and the complete label second.
            EXPECT_EQ(*rail, (LayerPickerCatalogue::SpectrumRail{c.rows, ja->instrumentSpectrumRecent(),
                                                                 ja->instrumentSpectrumComplete()}));
        }
    }
}

TEST_F(LayerPickerStateTest, TappingATypeOnlyOpensItsInstrumentsAndClosingReturnsToTheTypes)
{
    MapViewModel& m = make();
    ready();
    LayerPickerState state(m, {});
    state.toggleOpen();
    ASSERT_TRUE(state.isOpen());
    // The pair holds its own values, so it still shows the old selection if the model changes
    // later.
    const auto selectionBefore = std::pair(m.selectedDataType(), m.selectedInstrument());

    state.drillIn("Chl");
    EXPECT_EQ(state.listKey(), "instruments-Chl");
    EXPECT_TRUE(state.drillForward());
    EXPECT_EQ(std::pair(m.selectedDataType(), m.selectedInstrument()), selectionBefore);
    // Neither drilling in nor the SST layer chosen while the page came up counts as a user's
    // selection.
    EXPECT_TRUE(selectedSpans().isEmpty());

    state.toggleOpen(); // closed with the instruments on show
    // The list key is read only after sync() has followed the toggle; the reset to the data types
    // is checked at that point, and again after reopening.
    state.sync();
    EXPECT_EQ(state.listKey(), "data-types");
    EXPECT_TRUE(state.drillForward()); // the reset keeps the direction
    state.toggleOpen();
    state.sync();
    EXPECT_EQ(state.listKey(), "data-types");

    state.drillIn("SST");
    // Going back explicitly does turn the direction round, unlike the reset on closing, which left
    // it forward.
    state.drillOut();
    EXPECT_EQ(state.listKey(), "data-types");
    EXPECT_FALSE(state.drillForward());
}

TEST_F(LayerPickerStateTest, InstrumentTapsSelectClearAndReport)
{
    MapViewModel& m = make();
    ready(); // SST with the composite, as the page's first draw chooses
    LayerPickerState state(m, {});
    state.toggleOpen();
    state.drillIn("Chl");
    const QList<LayerPickerState::InstrumentRow> rows = state.instrumentRows(*texts);
    // Guards the checks below: last() needs a row, and all_of and none_of are both true for an
    // empty list.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().label, texts->instrumentChlComposite());
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.hasOverlayToggle; }));
    // SST is still the chosen layer, so no row of the Chl list is marked although the picker is
    // showing it.
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.selected; }));

    // Only the instrument is passed; the data type comes from the list that was drilled into, here
    // Chl.
    state.tapInstrument("ACRI-ST Composite");
    EXPECT_EQ(m.selectedDataType(), "Chl");
    EXPECT_EQ(m.selectedInstrument(), "ACRI-ST Composite");
    // The rows are fetched again because `rows` is a snapshot from before the tap.
    EXPECT_TRUE(state.instrumentRows(*texts).last().selected);
    EXPECT_TRUE(state.instrumentRows(*texts).last().overlayOn); // a new layer's own contours are on
    // The data-type list marks the chosen type; SST is neither selected nor outlined now.
    for (const LayerPickerState::DataTypeRow& row : state.dataTypeRows(*texts)) {
        EXPECT_EQ(row.selected, row.dataType == "Chl") << row.dataType.toStdString();
        EXPECT_FALSE(row.outlined) << row.dataType.toStdString();
    }

    // The selected instrument again: bathymetry only, and the picker stays open.
    state.tapInstrument("ACRI-ST Composite");
    EXPECT_EQ(m.selectedDataType(), std::nullopt);
    EXPECT_TRUE(state.isOpen());
    const QList<LayerPickerState::InstrumentRow> cleared = state.instrumentRows(*texts);
    EXPECT_TRUE(std::none_of(cleared.begin(), cleared.end(), [](const auto& r) { return r.selected; }));
    // Clearing is reported as a choice of its own, with "Bathymetry Only" standing for both the
    // type and the instrument.
    EXPECT_EQ(selectedSpans(), (QStringList{"Chl/ACRI-ST Composite", "Bathymetry Only/Bathymetry Only"}));
}

TEST_F(LayerPickerStateTest, OverlayTogglesReportOnlyWhenTurnedOnAndOutlineTheirType)
{
    MapViewModel& m = make();
    ready();
    LayerPickerState state(m, {});
    state.toggleOpen();
    state.drillIn("Sea Surface Height");
    // The overlay belongs to a type that is not selected: SST remains the layer on the map while
    // the DUACS contours are added.
    state.tapOverlayToggle("DUACS");
    EXPECT_TRUE(state.instrumentRows(*texts).first().overlayOn);
    // Builds the rows at each call, so it reflects the latest toggle. A type that is not in the
    // list answers false.
    const auto outlined = [&](const QString& type) {
        for (const LayerPickerState::DataTypeRow& row : state.dataTypeRows(*texts))
            if (row.dataType == type)
                return row.outlined;
        return false;
    };
    EXPECT_TRUE(outlined("Sea Surface Height"));
    EXPECT_FALSE(outlined("SST")); // selected, so not outlined
    state.tapOverlayToggle("DUACS");
    EXPECT_FALSE(state.instrumentRows(*texts).first().overlayOn);
    EXPECT_FALSE(outlined("Sea Surface Height"));
    // Two taps but one entry: turning the overlay on is recorded in the same form as a layer
    // choice, and turning it off adds nothing.
    EXPECT_EQ(selectedSpans(), QStringList{"Sea Surface Height/DUACS"});

    // True colour and productivity rows have no overlay toggle.
    state.drillIn("True");
    const QList<LayerPickerState::InstrumentRow> trueColour = state.instrumentRows(*texts);
    ASSERT_FALSE(trueColour.isEmpty());
    EXPECT_TRUE(std::none_of(trueColour.begin(), trueColour.end(), [](const auto& r) { return r.hasOverlayToggle; }));
}

TEST_F(LayerPickerStateTest, BathymetryOnlyClearsAndReportsOnlyWhenALayerIsShownThenCloses)
{
    MapViewModel& m = make();
    // Puts SST on the map, so the first tap below has a layer to clear.
    ready();
    LayerPickerState state(m, {});
    state.toggleOpen();
    state.tapBathymetryOnly();
    EXPECT_EQ(m.selectedDataType(), std::nullopt);
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(selectedSpans(), QStringList{"Bathymetry Only/Bathymetry Only"});

    state.toggleOpen();
    state.tapBathymetryOnly(); // nothing selected: records nothing, only closes
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(selectedSpans().size(), 1);
}

TEST_F(LayerPickerStateTest, OpeningThePickerClosesTheRangePanel)
{
    MapViewModel& m = make();
    LayerPickerState state(m, {});
    m.toggleRangeMaskPicker();
    state.toggleOpen();
    EXPECT_EQ(m.openPanel(), OpenMapPanel::layerPicker);
    // The state is not told about this. It must find itself closed because the model has one open
    // panel at a time, and the date drawer has taken that place.
    m.toggleDatePickerDrawer();
    EXPECT_FALSE(state.isOpen());
}

TEST_F(LayerPickerStateTest, TheOwnPositionDropsGeostationaryProductsOutOfReach)
{
    MapViewModel& m = make();
    std::optional<GeoPoint> position;
    // The callback reads `position` by reference, so assigning it later moves the user without a
    // new state. The variable is declared before the state and therefore outlives it.
    LayerPickerState state(m, [&] { return position; });
    state.drillIn("SST");
    const auto instruments = [&] {
        QStringList list;
        for (const LayerPickerState::InstrumentRow& row : state.instrumentRows(*texts))
            list << row.instrument;
        return list;
    };
    // With no position known, nothing is filtered out. This also proves the row was there before
    // the move removes it.
    EXPECT_TRUE(instruments().contains("GOES-EAST"));
    position = GeoPoint{35.7, 139.7}; // Tokyo: out of both geostationary satellites' reach
    EXPECT_FALSE(instruments().contains("GOES-EAST"));
    EXPECT_FALSE(instruments().contains("GOES-WEST"));
    // The composite stays on offer at the same position, so the filter drops single products and
    // not the whole list.
    EXPECT_TRUE(instruments().contains("NASA/JPL Composite"));
}

} // namespace
