// The map view model's data layers: what reaches the map surface for every kind of layer, the
// overlays, the date snap and clamp with the newest-date probe, and the currents against 3D.
#include "tests/core/ui/map/view_models/map_view_model_fixture.h"

#include "core/data/content/fish_table.h"

#include <functional>

using namespace MapModelTesting;
using Json = nlohmann::ordered_json;

namespace {

// QString does not convert to JSON by itself, so it goes through a UTF-8 std::string; the result
// compares equal to the strings the fake surface records.
Json text(const QString& s)
{
    return s.toStdString();
}

// The contour filter expected for a mask: both bounds are inclusive and read each feature's
// "value" property. A mask of 0.1 to 5 gives ["all", [">=", ["get", "value"], 0.1], ["<=", ["get",
// "value"], 5.0]]. Arrays compare element by element, so the lower bound has to stay first.
Json rangeFilter(double min, double max)
{
    return Json::array({"all", {">=", {"get", "value"}, min}, {"<=", {"get", "value"}, max}});
}

// The fixture brings the model, the fake surface, the layer table, the probes and the clock.
// GoogleTest builds a new fixture for each test, so dates, probe numbers and counters start over
// in each of them.
class MapViewModelLayersTest : public MapViewModelFixture {};

} // namespace

// Each case builds a new model, chooses a layer, runs an optional further step and compares the
// last call of each kind on the surface with a freshly computed expectation. Calls made earlier,
// such as those for the layer shown at start, do not count.
TEST_F(MapViewModelLayersTest, WhatEachKindOfLayerSendsToTheMap)
{
    // Expected texts are built the way the tile proxy's URL forms are defined: the proxy base,
    // the tile path, then the upstream template of the layer table, appended unencoded.
    const auto png = [](const QString& upstream) { return kProxy + "/{z}/{x}/{y}.png?url=" + upstream; };
    // Contour tiles that go through the proxy. Some layers' contours are expected without this
    // prefix, because the page fetches them itself; which form applies depends on the layer, so a
    // new case has to choose one.
    const auto pbf = [](const QString& upstream) { return kProxy + "/{z}/{x}/{y}.pbf?url=" + upstream; };

    // The defaults describe a layer that was only chosen: replaced at once, zoom limit 7, no
    // filter. A case names just what differs from that. An unset readout or contour URL means that
    // the model must offer none.
    struct Expected {
        QString raster; // empty: the raster is cleared
        bool clarity = false;
        bool trueColor = false;
        // True when choosing the layer caused the last raster update. A mask or habitat set
        // afterwards sends the raster again with false, so cases with a further step have to
        // override it.
        bool replaceImmediately = true;
        double maxZoom = 7;
        std::optional<QString> readout;
        std::optional<QString> contours;
        // JSON null rather than an absent key: the surface call always carries a "filter" entry in
        // these expectations.
        Json filter = nullptr;
    };
    struct Case {
        const char* name;
        QString dataType;
        QString instrument;
        bool withPort = true;
        // Run after the layer was chosen (a mask, a habitat).
        std::function<void(MapViewModel&)> then = {};
        // A function and not a value, because the tile URLs contain the date, and the date is
        // known only after the model has snapped it to the chosen layer.
        std::function<Expected(const QDateTime& date)> expected;
    };

    const Case cases[] = {
        {"cpu-colorized, default range",
         "SST",
         "MODIS-A Day",
         true,
         {},
         [&](const QDateTime& d) {
             // The picture and the readout share one data URL and differ in the suffix: colorize
             // with the range for the picture, decode for the readout. With no mask set the
             // default range, 32.0 to 90.0, still goes into the picture's URL, while the contour
             // filter stays null.
             const RasterLayerSpec* s = table.specFor("SST", QString("MODIS-A Day"));
             const QString data = s->backendDataUrl(d, "MODIS-A Day");
             return Expected{.raster = png(data) + "&colorize=sst_f&maskMin=32.0&maskMax=90.0",
                             .readout = png(data) + "&decode=sst_f",
                             .contours = pbf(s->backendContourUrl(d, "MODIS-A Day"))};
         }},
        {"cpu-colorized with a mask", "Chl", "PACE", true, [](MapViewModel& m) { m.setRangeMask(0.1, 5); },
         [&](const QDateTime& d) {
             // A mask acts in two places: in the raster URL, where the whole number 5 is written
             // as 5.0, and in the filter on the contours. The readout URL does not carry it, so
             // values outside the mask can still be read.
             const RasterLayerSpec* s = table.specFor("Chl", QString("PACE"));
             const QString data = s->backendDataUrl(d, "PACE");
             return Expected{.raster = png(data) + "&colorize=chl_log10&maskMin=0.1&maskMax=5.0",
                             .replaceImmediately = false, // the mask's own update came last
                             .readout = png(data) + "&decode=chl_log10",
                             .contours = pbf(s->backendContourUrl(d, "PACE")),
                             .filter = rangeFilter(0.1, 5)};
         }},
        {"gpu-colorized, not saturating, with a mask", "SSS", "NEMO", true,
         [](MapViewModel& m) { m.setRangeMask(30, 36); },
         [&](const QDateTime& d) {
             // Unlike the cpu-colorized layers, the readout here is the bare data URL with no
             // decode parameter, and the contour URL is used without the proxy prefix.
             const RasterLayerSpec* s = table.specFor("SSS", QString("NEMO"));
             const QString data = s->backendDataUrl(d, "NEMO");
             return Expected{.raster = png(data) + "&colorize=sss&maskMin=30.0&maskMax=36.0",
                             .replaceImmediately = false,
                             .readout = png(data),
                             .contours = s->backendContourUrl(d, "NEMO"), // fetched by the page itself
                             .filter = rangeFilter(30, 36)};
         }},
        {"gpu-colorized, saturating: no filter", "Sea Surface Height", "DUACS", true,
         [](MapViewModel& m) { m.setRangeMask(-1, 1); },
         [&](const QDateTime& d) {
             // The mask still reaches the raster URL, as -1.0 and 1.0, but the contour filter
             // stays null for a saturating layer.
             const RasterLayerSpec* s = table.specFor("Sea Surface Height", QString("DUACS"));
             const QString data = s->backendDataUrl(d, "DUACS");
             return Expected{.raster = png(data) + "&colorize=sla&maskMin=-1.0&maskMax=1.0",
                             .replaceImmediately = false,
                             .readout = png(data),
                             .contours = s->backendContourUrl(d, "DUACS")};
         }},
        {"gpu-colorized composite, higher zoom",
         "SST",
         "Smoothed",
         true,
         {},
         [&](const QDateTime& d) {
             const RasterLayerSpec* s = table.specFor("SST", QString("Smoothed"));
             const QString data = s->backendDataUrl(d, "Smoothed");
             return Expected{.raster = png(data) + "&colorize=sst_uint16&maskMin=32.0&maskMax=90.0",
                             .maxZoom = 8,
                             .readout = png(data),
                             .contours = s->backendContourUrl(d, "Smoothed")};
         }},
        {"pass-through true colour",
         "True",
         "MODIS-T",
         true,
         {},
         [&](const QDateTime& d) {
             // A pass-through layer has two upstream URLs: the display one is drawn without a
             // colorize parameter, the data one feeds the readout. No contours are expected, and
             // the zoom limit comes from the layer table instead of the default 7.
             const RasterLayerSpec* s = table.specFor("True", QString("MODIS-T"));
             return Expected{.raster = png(s->backendDisplayUrl(d, "MODIS-T")),
                             .trueColor = true,
                             .maxZoom = s->rasterMaxZoom,
                             .readout = png(s->backendDataUrl(d, "MODIS-T"))};
         }},
        {"pass-through clarity",
         "Dive Visibility",
         "Vorquellan Analysis",
         true,
         {},
         [&](const QDateTime& d) {
             // Like true colour, this draws the display URL and reads the data URL, but it sets
             // the clarity flag instead of trueColor and does have contours through the proxy.
             const RasterLayerSpec* s = table.specFor("Dive Visibility", QString("Vorquellan Analysis"));
             return Expected{.raster = png(s->backendDisplayUrl(d, "Vorquellan Analysis")),
                             .clarity = true,
                             .maxZoom = 8,
                             .readout = png(s->backendDataUrl(d, "Vorquellan Analysis")),
                             .contours = pbf(s->backendContourUrl(d, "Vorquellan Analysis"))};
         }},
        {"per-species with the preset habitat",
         "Productivity",
         "wahoo",
         true,
         {},
         [&](const QDateTime& d) {
             // The instrument slot holds the species id here. The empty last argument stands for
             // the species' preset habitat; the next case passes an edited one there. Both URLs
             // come from the table's own builders, so the proxy base is an argument and not a
             // prefix.
             const LayerUrlArgs args{d, "wahoo", kProxy, std::nullopt, std::nullopt};
             return Expected{.raster = table.urls().perFishProductivityProxyUrl(args),
                             .readout = table.urls().perFishProductivityReticleUrl(args)};
         }},
        {"per-species with an edited habitat", "Productivity", "wahoo", true,
         [](MapViewModel& m) {
             // The edit starts from the species' preset and moves only the minimum bottom depth,
             // by 200 m, so a changed URL can come from nothing else.
             HabitatEnvelope edited = HabitatEnvelope::fromFish(*fishBaseDataById("wahoo"));
             edited.bottomDepthMinM += 200;
             m.setProductivityHabitat(edited);
         },
         [&](const QDateTime& d) {
             // Repeats the edit made in the step above. The two have to stay the same, or the
             // expected URLs describe another habitat than the one the model was given.
             HabitatEnvelope edited = HabitatEnvelope::fromFish(*fishBaseDataById("wahoo"));
             edited.bottomDepthMinM += 200;
             const LayerUrlArgs args{d, "wahoo", kProxy, std::nullopt, edited};
             const QString raster = table.urls().perFishProductivityProxyUrl(args);
             // The edited envelope travels with the tiles; the preset alone would give another URL.
             EXPECT_NE(raster,
                       table.urls().perFishProductivityProxyUrl({d, "wahoo", kProxy, std::nullopt, std::nullopt}));
             return Expected{.raster = raster,
                             .replaceImmediately = false,
                             .readout = table.urls().perFishProductivityReticleUrl(args)};
         }},
        {"no raster layer spec", "Bathymetry", "GEBCO", true, {}, [](const QDateTime&) { return Expected{}; }},
        {"no proxy port yet", "SST", "MODIS-A Day", false, {}, [](const QDateTime&) { return Expected{}; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's model goes before the port is emptied and the calls are cleared, so
        // nothing it still does can land in this case's record. Emptying the port matters for the
        // last case, which must start without one.
        model.reset();
        port.set(std::nullopt);
        surface.clearCalls();
        MapViewModel& m = make(c.withPort);
        ready();
        // None of the cases may use the layer the model starts with, SST from the NASA/JPL
        // Composite, since choosing the current layer again does nothing. Smoothed, Dive
        // Visibility and Productivity are accepted here although the experimental products have
        // not been turned on.
        m.setLayer(c.dataType, c.instrument);
        if (c.then)
            c.then(m);
        // Has to come after the layer and the further step: choosing the layer may move the date,
        // and the expected URLs need the date the model ended with.
        const Expected e = c.expected(m.selectedDate());

        if (e.raster.isEmpty()) {
            // An earlier layer may have drawn a raster before the clear, so only the order of the
            // last calls counts. lastIndexOf gives -1 for a call that never came: a clear at 5
            // with no raster at all passes as 5 > -1, while no clear at all fails.
            const QStringList names = surface.names();
            EXPECT_GT(names.lastIndexOf("clearDataRaster"), names.lastIndexOf("setDataRaster"));
        } else {
            // The whole call is compared, and ordered_json takes the order of the keys into
            // account, so the keys here must be listed in the order in which the surface records
            // them.
            EXPECT_EQ(surface.last("setDataRaster"), (Json{{"url", text(e.raster)},
                                                           {"clarity", e.clarity},
                                                           {"trueColor", e.trueColor},
                                                           {"replaceImmediately", e.replaceImmediately},
                                                           {"maxZoom", e.maxZoom}}));
        }
        EXPECT_EQ(m.reticleDataUrl(), e.readout);
        EXPECT_EQ(surface.last("setDataContours"),
                  (Json{{"url", e.contours ? text(*e.contours) : Json(nullptr)}, {"filter", e.filter}}));
        // The chosen layer's own contours travel through setDataContours only; the overlay list
        // holds the additional layers and is therefore empty in every case.
        EXPECT_EQ(surface.last("setOverlayContours"), (Json{{"overlays", Json::array()}}));
    }
}

// Follows one overlay list through additions, a replacement, removals and a change of layer. Each
// step builds on the list the previous one left, so the order of the toggles matters.
TEST_F(MapViewModelLayersTest, OverlaysKeepTheirOrderAndTheMainContoursFollowTheirOwnEntry)
{
    MapViewModel& m = make();
    ready();
    m.setLayer(QString("SST"), QString("MODIS-A Day"));
    const QDateTime d = m.selectedDate();
    const RasterLayerSpec* chl = table.specFor("Chl", QString("PACE"));
    const RasterLayerSpec* chlModis = table.specFor("Chl", QString("MODIS-A"));
    const RasterLayerSpec* sla = table.specFor("Sea Surface Height", QString("DUACS"));
    const QString sstContours = kProxy + "/{z}/{x}/{y}.pbf?url="
                                + table.specFor("SST", QString("MODIS-A Day"))->backendContourUrl(d, "MODIS-A Day");

    m.toggleOverlayInstrument("Chl", "PACE");
    m.toggleOverlayInstrument("Sea Surface Height", "DUACS");
    m.toggleOverlayInstrument("Currents", "NEMO"); // drawn as particles, never as contours
    // Overlays appear in the order they were turned on, with ids in lower case and hyphens for
    // spaces. Each URL takes the form its layer needs: proxied for Chl, bare for Sea Surface
    // Height.
    EXPECT_EQ(
        surface.last("setOverlayContours"),
        (Json{{"overlays",
               {{{"id", "chl"}, {"url", text(kProxy + "/{z}/{x}/{y}.pbf?url=" + chl->backendContourUrl(d, "PACE"))}},
                {{"id", "sea-surface-height"}, {"url", text(sla->backendContourUrl(d, "DUACS"))}}}}}));
    EXPECT_EQ(surface.last("setDataContours")["url"], text(sstContours));

    // Another instrument of a type replaces it in place; the same one again turns it off.
    m.toggleOverlayInstrument("Chl", "MODIS-A");
    // Index 0 shows that the new instrument took over the old one's position instead of being
    // appended behind Sea Surface Height.
    EXPECT_EQ(surface.last("setOverlayContours")["overlays"][0]["url"],
              text(kProxy + "/{z}/{x}/{y}.pbf?url=" + chlModis->backendContourUrl(d, "MODIS-A")));
    m.toggleOverlayInstrument("Sea Surface Height", "DUACS");
    EXPECT_EQ(surface.last("setOverlayContours")["overlays"].size(), 1u);

    // The main layer's own entry off: no data contours, the overlays stay.
    m.toggleOverlayInstrument("SST", "MODIS-A Day");
    // The main layer is an entry in the same list, so toggling its own instrument removes only its
    // contours; the layer itself stays selected.
    EXPECT_EQ(surface.last("setDataContours"), (Json{{"url", nullptr}, {"filter", nullptr}}));
    EXPECT_EQ(surface.last("setOverlayContours")["overlays"].size(), 1u);
    // What is left after the toggles, in order: Chl kept its place, Currents was added last, and
    // the entries for Sea Surface Height and SST are gone.
    EXPECT_EQ(m.overlayInstruments(), (QList<QPair<QString, QString>>{{"Chl", "MODIS-A"}, {"Currents", "NEMO"}}));

    // A new layer starts with its own entry only.
    m.setLayer(QString("Chl"), QString("PACE"));
    EXPECT_EQ(m.overlayInstruments(), (QList<QPair<QString, QString>>{{"Chl", "PACE"}}));
    EXPECT_EQ(surface.last("setOverlayContours"), (Json{{"overlays", Json::array()}}));
    // Currents was still on before the layer changed. Dropping its entry has to stop the particles
    // as well, which is what the null URL does.
    EXPECT_EQ(surface.last("setCurrents"), (Json{{"url", nullptr}}));
}

// The steps run on one model, so each starts from the layer and date the previous one left. That
// is how the return from 09:00 on the hourly layer to midnight on the daily one gets covered.
TEST_F(MapViewModelLayersTest, ALayerChangeSnapsAndClampsTheDate)
{
    MapViewModel& m = make();
    // Today's local midnight before anything is chosen.
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 14));

    struct Step {
        const char* name;
        // Set while the previous step's layer is still selected; the date is checked only after
        // the new layer has been chosen.
        std::optional<QDateTime> pick; // a date the user picked first
        QString dataType;
        QString instrument;
        QDateTime expected;
    };
    // With the clock on 14 July, the window seen here runs from 30 June to 14 July: 10 July is
    // kept, 1 June rises to 30 June and 20 July falls to 14 July.
    const Step steps[] = {
        // Hourly slots: the hour nearest to seven hours ago (15:30 − 7 h = 08:30 → 09:00 slot,
        // halves away from zero), whatever day was selected.
        {"to an hourly layer", std::nullopt, "SST", "GOES-EAST", localDate(2026, 7, 14, 9)},
        // Back to daily: the nearest day slot, never past today.
        {"back to a daily layer", std::nullopt, "SST", "MODIS-A Day", localDate(2026, 7, 14)},
        {"a day within the window is kept", localDate(2026, 7, 10), "Chl", "PACE", localDate(2026, 7, 10)},
        {"a day before the window comes to its start", localDate(2026, 6, 1), "SSS", "NEMO", localDate(2026, 6, 30)},
        {"a day after it comes to its end", localDate(2026, 7, 20), "Currents", "NEMO", localDate(2026, 7, 14)},
    };
    for (const Step& step : steps) {
        if (step.pick)
            m.setDate(*step.pick);
        m.setLayer(step.dataType, step.instrument);
        EXPECT_EQ(m.selectedDate(), step.expected) << step.name;
    }
}

// The first answer of a selection may move the date to the newest day with data. Later answers
// only pull it back when it lies beyond that day. The probes never answer by themselves, so the
// test decides when each result arrives.
TEST_F(MapViewModelLayersTest, TheFirstNewestDateIsTakenLaterOnesOnlyClamp)
{
    MapViewModel& m = make();
    ready(); // SST / NASA/JPL Composite, probed once
    ASSERT_EQ(probes.calls.size(), 1u);
    EXPECT_EQ(probes.calls[0].dataType, "SST");

    probes.answerLast(localDate(2026, 7, 12));
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 12));
    EXPECT_EQ(m.newestAvailableDate(), localDate(2026, 7, 12));
    EXPECT_FALSE(m.firstAvailabilityPending());
    EXPECT_EQ(m.datePickerConfig().rangeEnd(clock), localDate(2026, 7, 12));
    // The date moved from 14 to 12 July, but the layer was the one shown at start and not the
    // user's choice, so the move is not counted.
    EXPECT_EQ(m.dateAdjustedCount(), 0);
    // The raster follows the new date.
    EXPECT_TRUE(QString::fromStdString(surface.last("setDataRaster")["url"]).contains("20260712"));

    // Later answers do not pick the date, they only keep it within the data.
    m.setDate(localDate(2026, 7, 5));
    // Bringing the application to the foreground starts another probe for the same selection,
    // which the next line answers.
    m.didChangeAppLifecycleState(Qt::ApplicationActive);
    probes.answerLast(localDate(2026, 7, 13));
    // 5 July lies before the newest day, 13 July, so it stays; taking the newest day again would
    // undo the user's choice.
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 5));
    m.setDate(localDate(2026, 7, 14));
    m.didChangeAppLifecycleState(Qt::ApplicationActive);
    probes.answerLast(localDate(2026, 7, 11));
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 11));
    EXPECT_EQ(m.dateAdjustedCount(), 0); // not a layer the user chose

    // A layer the user chose whose newest date moves the day back: counted exactly once.
    m.setLayer(QString("Chl"), QString("PACE"));
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 11)); // within the window: kept
    // Moves the date past the coming answer on purpose. At 14 July an answer of 9 July has to pull
    // it back, and since the user chose this layer, the move is counted.
    m.setDate(localDate(2026, 7, 14));
    probes.answerLast(localDate(2026, 7, 9));
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 9));
    EXPECT_EQ(m.dateAdjustedCount(), 1);

    // Nothing found: the window keeps its usual end, the date stays.
    m.setLayer(QString("SSS"), QString("NEMO"));
    probes.answerLast(std::nullopt);
    EXPECT_EQ(m.newestAvailableDate(), std::nullopt);
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 9));
    EXPECT_EQ(m.dateAdjustedCount(), 1);
}

// Probe answers may come late and out of order. Probes are addressed by their index in the list of
// calls, where 0 is the one started when the map became ready.
TEST_F(MapViewModelLayersTest, AnAnswerForAnOlderSelectionOrProbeIsDropped)
{
    MapViewModel& m = make();
    ready();
    probes.answerLast(localDate(2026, 7, 13));

    m.setLayer(QString("Chl"), QString("PACE")); // probe 1
    m.setLayer(QString("SSS"), QString("NEMO")); // probe 2
    // Taken after both layer changes, so that any notification beyond this number could come only
    // from the outdated answer.
    const int notifications = changes->count();
    probes.answer(1, localDate(2026, 7, 2)); // Chl's answer arrives after the change
    EXPECT_EQ(m.newestAvailableDate(), std::nullopt);
    EXPECT_EQ(changes->count(), notifications);
    probes.answer(2, localDate(2026, 7, 12));
    EXPECT_EQ(m.newestAvailableDate(), localDate(2026, 7, 12));

    // Two probes of one selection: the earlier one's late answer is not the newest word.
    m.didChangeAppLifecycleState(Qt::ApplicationActive); // probe 3
    m.didChangeAppLifecycleState(Qt::ApplicationActive); // probe 4
    // Both probes belong to the same selection, so comparing the layer alone would not tell them
    // apart. The newer one answers first with 13 July, and the older one's 3 July must not replace
    // it.
    probes.answer(4, localDate(2026, 7, 13));
    probes.answer(3, localDate(2026, 7, 3));
    EXPECT_EQ(m.newestAvailableDate(), localDate(2026, 7, 13));
}

TEST_F(MapViewModelLayersTest, ClearingOrRepeatingTheSelection)
{
    MapViewModel& m = make();
    ready();
    // Baselines for the whole test: the number of probes must still be the same at the end, after
    // the selection was repeated and then cleared.
    const std::size_t probesBefore = probes.calls.size();
    const int notifications = changes->count();
    surface.clearCalls();

    // The same layer again: nothing at all.
    m.setLayer(m.selectedDataType(), m.selectedInstrument());
    EXPECT_TRUE(surface.calls().empty());
    EXPECT_EQ(changes->count(), notifications);

    // No layer: overlays emptied, raster cleared, no contours, no probe.
    m.setLayer(std::nullopt, QString("PACE"));
    // An instrument without a data type means nothing, so the PACE passed along is dropped and not
    // stored.
    EXPECT_EQ(m.selectedInstrument(), std::nullopt);
    EXPECT_TRUE(m.overlayInstruments().isEmpty());
    // Exactly one clear since the record was emptied, and it belongs to this change; repeating the
    // selection before it made no calls.
    EXPECT_EQ(surface.count("clearDataRaster"), 1);
    EXPECT_EQ(surface.last("setDataContours"), (Json{{"url", nullptr}, {"filter", nullptr}}));
    EXPECT_EQ(surface.last("setOverlayContours"), (Json{{"overlays", Json::array()}}));
    EXPECT_EQ(m.reticleDataUrl(), std::nullopt);
    EXPECT_EQ(probes.calls.size(), probesBefore);
}

// Particles and a tilted map exclude each other. The test tilts the map first, then turns the
// currents on and off, and checks that the model and the page agree at each stage.
TEST_F(MapViewModelLayersTest, CurrentsFlattenTheMapAndLock3D)
{
    MapViewModel& m = make();
    ready();
    EXPECT_EQ(surface.last("setTerrain"), (Json{{"enabled", true}}));
    EXPECT_EQ(surface.last("setPitchEnabled"), (Json{{"enabled", true}}));

    // Tilt: the page's pitch reports during the 500 ms settle time do not undo the target.
    m.toggle3DMode();
    EXPECT_EQ(surface.last("setPitch"), (Json{{"pitch", 75.0}, {"durationMs", 400}}));
    EXPECT_TRUE(m.pitchAnimating());
    // A report of 20 degrees in the middle of the animation is ignored; otherwise the stored pitch
    // would fall back from its target of 75 while the page is still tilting.
    m.onDesktopCameraChanged({.center = {30, -70}, .zoom = 5, .pitch = 20});
    EXPECT_EQ(m.pitch(), 75);
    // Tests the edge of the settle time: still animating at 499 ms, finished at 500 ms. That is
    // 100 ms longer than the 400 ms animation, and after it the page's reports are taken as they
    // are, such as 74.6.
    advance(499);
    EXPECT_TRUE(m.pitchAnimating());
    advance(1);
    EXPECT_FALSE(m.pitchAnimating());
    m.onDesktopCameraChanged({.center = {30, -70}, .zoom = 5, .pitch = 74.6});
    EXPECT_EQ(m.pitch(), 74.6);

    // Currents on: terrain and tilting off, the map levelled, the particles on their tiles.
    surface.clearCalls();
    m.toggleOverlayInstrument("Currents", "RTOFS");
    // The full list of calls in their order, so an additional or repeated call fails here too. The
    // layer's own raster and contours are sent again before the currents, and the flattening comes
    // last.
    EXPECT_EQ(surface.names(), (QStringList{"setDataRaster", "setDataContours", "setOverlayContours", "setCurrents",
                                            "setTerrain", "setPitchEnabled", "setPitch"}));
    EXPECT_EQ(surface.last("setCurrents"),
              (Json{{"url", text(table.urls().currentsVelocityBackendUrl(m.selectedDate(), "RTOFS"))}}));
    EXPECT_EQ(surface.last("setTerrain"), (Json{{"enabled", false}}));
    EXPECT_EQ(surface.last("setPitchEnabled"), (Json{{"enabled", false}}));
    EXPECT_EQ(surface.last("setPitch"), (Json{{"pitch", 0.0}, {"durationMs", 400}}));
    // The stored pitch is 0 at once, without waiting for the 400 ms levelling animation.
    EXPECT_EQ(m.pitch(), 0);
    EXPECT_TRUE(m.isCurrentsActive());
    EXPECT_EQ(m.particleCameraState().currentsTemplate(),
              table.urls().currentsVelocityBackendUrl(m.selectedDate(), "RTOFS"));

    // While currents are active the 3D toggle does nothing at all: no call to the page and no
    // change of the stored pitch.
    surface.clearCalls();
    m.toggle3DMode();
    EXPECT_TRUE(surface.calls().empty());
    EXPECT_EQ(m.pitch(), 0);

    // Off again: terrain back, particles stopped.
    m.toggleOverlayInstrument("Currents", "RTOFS");
    EXPECT_EQ(surface.last("setCurrents"), (Json{{"url", nullptr}}));
    EXPECT_EQ(surface.last("setTerrain"), (Json{{"enabled", true}}));
    EXPECT_EQ(m.particleCameraState().currentsTemplate(), std::nullopt);
}

// Which instruments are offered depends on the position, on a setting and on the experimental
// products. The lists are compared with their order, so a reordered catalogue fails as well.
TEST_F(MapViewModelLayersTest, InstrumentsOfferedForADataType)
{
    const QStringList sstAll{"GOES-EAST",     "GOES-WEST",     "AVHRR-B",           "AVHRR-C",
                             "MODIS-A Night", "MODIS-T Night", "SNPP Night",        "MODIS-A Day",
                             "MODIS-T Day",   "SNPP Day",      "NASA/JPL Composite"};
    // Takes the list by value, so the full list stays intact and calls can be nested to drop two
    // entries, as the Tokyo case does.
    const auto without = [](QStringList list, const QString& gone) {
        list.removeAll(gone);
        return list;
    };
    struct Case {
        const char* name;
        QString dataType;
        std::optional<GeoPoint> position;
        // When true, satellites that do not cover the position are offered all the same; the two
        // Tokyo cases differ in this value only.
        bool geoOutsideRange;
        QStringList expected;
    };
    const Case cases[] = {
        {"no position", "SST", std::nullopt, false, sstAll},
        {"exactly 0, 0 counts as none", "SST", GeoPoint{0, 0}, false, sstAll},
        {"east coast", "SST", GeoPoint{40.7, -74}, false, without(sstAll, "GOES-WEST")},
        {"hawaii", "SST", GeoPoint{21.3, -157.8}, false, without(sstAll, "GOES-EAST")},
        {"tokyo", "SST", GeoPoint{35.7, 139.7}, false, without(without(sstAll, "GOES-EAST"), "GOES-WEST")},
        {"tokyo, offered anyway", "SST", GeoPoint{35.7, 139.7}, true, sstAll},
        {"chlorophyll",
         "Chl",
         std::nullopt,
         false,
         {"PACE", "MODIS-T", "MODIS-A", "SNPP", "NOAA20", "NOAA21", "ACRI-ST Composite"}},
        {"currents", "Currents", GeoPoint{35.7, 139.7}, false, {"NEMO", "RTOFS"}},
        {"not in the catalogue", "Bathymetry", std::nullopt, false, {}},
    };
    MapViewModel& m = make();
    // Counted from here because building the model may already have triggered the callback.
    const int settingsChangesBefore = settingsChangedCalls;
    for (const Case& c : cases) {
        // Runs in every case, even when the value stays the same, and the count after the loop
        // expects one callback for each call. Nine cases give nine callbacks, though the value
        // itself changes far less often.
        settings.setDisplayGeoOutsideRange(c.geoOutsideRange);
        EXPECT_EQ(m.instrumentsForDataType(c.dataType, c.position), c.expected) << c.name;
    }
    EXPECT_EQ(m.excludedDataTypes(), (QSet<QString>{"Dive Visibility", "Productivity"}));
    // Every settings change reaches the screen's callback.
    EXPECT_EQ(settingsChangedCalls - settingsChangesBefore, int(std::size(cases)));

    // A point titled so turns the experimental products on.
    annotations.getOrCreateAnnotationAtPoint({1, 1}, {.title = QString("  Enable Experimental Features ")});
    // The padded title still counts, so spaces around it do not matter. Smoothed goes to the end
    // of the list, and without a position no satellite is left out.
    EXPECT_EQ(m.instrumentsForDataType("SST"), sstAll + QStringList{"Smoothed"});
    EXPECT_TRUE(m.instrumentsForDataType("Chl").contains("Smoothed"));
    // The experimental products release Productivity only; Dive Visibility stays excluded.
    EXPECT_EQ(m.excludedDataTypes(), (QSet<QString>{"Dive Visibility"}));
}
