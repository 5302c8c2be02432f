/*
 * Checks how range masks and species habitat envelopes are kept in a preference store and brought
 * back. Selecting a data layer reloads its stored mask, setting a range or an envelope writes it
 * and emits changed, and a value close enough to the default is stored as no mask or no edit.
 * Masks are keyed by data layer and envelopes by species, but a single last-save stamp decides
 * whether stored masks are still recent enough to restore. Tests that fill the store by hand
 * therefore set that stamp before they select the layer. Many tests also count signals, so an
 * additional or missing notification fails them.
 */
#include "core/ui/map/view_models/range_mask_view_model.h"

#include "core/data/content/fish_table.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "tests/support/fake_clock.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kDayMs = 86'400'000;

class RangeMaskViewModelTest : public ::testing::Test {
protected:
    // The order of these members matters: model is built from table, store and clock, and changes
    // listens to model, so each has to be constructed before the one that uses it and destroyed
    // after it.
    RasterLayerTable table{UpstreamTileUrls{}};
    MemoryPreferenceStore store;
    FakeClock clock{1'780'000'000'000'000};
    RangeMaskViewModel model{table, store, clock};
    SignalRecorder<> changes{&model, &RangeMaskViewModel::changed};

    HabitatEnvelope wahooPreset() const { return HabitatEnvelope::fromFish(*fishBaseDataById("wahoo")); }
};

} // namespace

TEST_F(RangeMaskViewModelTest, RangeAtDefaultSwitchesTheMaskOffAndStoresThat)
{
    model.setDataLayer(QString("SST"), QString("MODIS-A Day"));
    // Selecting the layer has already emitted signals; clearing them lets the counts below start
    // at zero.
    changes.clear();

    model.setRange(68, 75);
    EXPECT_EQ(model.activeRange(), (ValueRange{68, 75}));
    EXPECT_EQ(store.getBool(RangeMaskViewModel::enabledKey("SST")), true);
    EXPECT_EQ(store.getDouble(RangeMaskViewModel::minKey("SST")), 68.0);
    EXPECT_EQ(store.getDouble(RangeMaskViewModel::maxKey("SST")), 75.0);
    EXPECT_EQ(store.getInt(RangeMaskViewModel::kLastSaveKey), clock.nowMillis());
    EXPECT_EQ(changes.count(), 1);

    // Within 0.001 of both default ends (32, 90): off, nothing kept but the flag.
    model.setRange(32.0009, 89.9991);
    EXPECT_FALSE(model.enabled());
    EXPECT_EQ(model.activeRange(), std::nullopt);
    EXPECT_EQ(model.min(), std::nullopt);
    EXPECT_EQ(store.getBool(RangeMaskViewModel::enabledKey("SST")), false);
    EXPECT_FALSE(store.contains(RangeMaskViewModel::minKey("SST")));
    EXPECT_FALSE(store.contains(RangeMaskViewModel::maxKey("SST")));
    EXPECT_EQ(changes.count(), 2);

    // Just over 0.001 away is no longer the default (32.001 itself is 32.000999… in binary).
    model.setRange(32.0011, 90);
    EXPECT_TRUE(model.enabled());
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(RangeMaskViewModelTest, SameRangeTwiceWritesAndNotifiesOnce)
{
    model.setDataLayer(QString("Sea Surface Height"), QString("DUACS"));
    changes.clear();
    model.setRange(-1, 1);
    // The signal count alone would miss a silent rewrite of the same values, so the store's writes
    // are compared as well.
    const int writes = store.writeCount();
    model.setRange(-1, 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(store.writeCount(), writes);
    // A NaN end is never at default and never equal to the current state.
    model.setRange(std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(model.enabled());
}

// The fake clock moves the test past the seven-day limit without waiting. Selecting the layer that
// is already current still reloads it from the store, and the later visits depend on that.
TEST_F(RangeMaskViewModelTest, MasksAreRestoredWithinSevenDaysAndRenewedAfter)
{
    model.setDataLayer(QString("SST"), std::nullopt);
    model.setRange(60, 70);

    // Six days later: restored.
    clock.advanceMillis(6 * kDayMs);
    model.setDataLayer(QString("Chl"), std::nullopt);
    // Nothing is stored for this layer, and the SST mask must not carry over to it.
    EXPECT_EQ(model.activeRange(), std::nullopt);
    model.setDataLayer(QString("SST"), std::nullopt);
    EXPECT_EQ(model.activeRange(), (ValueRange{60, 70}));

    // Eight days after the last write: the first visit restores nothing but renews the stamp,
    // and the stored mask survives for the next visit.
    clock.advanceMillis(8 * kDayMs);
    changes.clear();
    model.setDataLayer(QString("SST"), std::nullopt);
    EXPECT_EQ(model.activeRange(), std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(store.getInt(RangeMaskViewModel::kLastSaveKey), clock.nowMillis());
    // The expired visit leaves the stored ends alone and only withholds them from the model.
    EXPECT_EQ(store.getDouble(RangeMaskViewModel::minKey("SST")), 60.0);
    // The stamp was renewed a moment ago, so the same stored values now count as recent and come
    // back.
    model.setDataLayer(QString("SST"), std::nullopt);
    EXPECT_EQ(model.activeRange(), (ValueRange{60, 70}));
}

TEST_F(RangeMaskViewModelTest, MaskIsPerDataLayerAndAStoredDefaultRangeIsCleared)
{
    // Without a recent stamp the restore would be skipped, and the mask would be off for that
    // reason instead of for matching the default range.
    store.setInt(RangeMaskViewModel::kLastSaveKey, clock.nowMillis());
    // Written by hand: exactly the default range of "Sea Surface Height".
    store.setBool(RangeMaskViewModel::enabledKey("Sea Surface Height"), true);
    store.setDouble(RangeMaskViewModel::minKey("Sea Surface Height"), -0.3);
    store.setDouble(RangeMaskViewModel::maxKey("Sea Surface Height"), 0.3);
    model.setDataLayer(QString("Sea Surface Height"), QString("DUACS"));
    EXPECT_FALSE(model.enabled());
    EXPECT_EQ(model.min(), std::nullopt);
    EXPECT_TRUE(model.isDivergent());
    EXPECT_FALSE(model.isLogarithmic());

    // One mask for every instrument of a layer.
    model.setDataLayer(QString("SST"), QString("GOES-EAST"));
    model.setRange(50, 60);
    // The storage key holds only the data type, so the range set under one instrument is there
    // under the next.
    model.setDataLayer(QString("SST"), QString("NASA/JPL Composite"));
    EXPECT_EQ(model.activeRange(), (ValueRange{50, 60}));
    EXPECT_EQ(model.bounds(), (ValueRange{32, 90}));
}

TEST_F(RangeMaskViewModelTest, UnknownLayerCannotUseItsMask)
{
    store.setInt(RangeMaskViewModel::kLastSaveKey, clock.nowMillis());
    store.setBool(RangeMaskViewModel::enabledKey("Bathymetry"), true);
    store.setDouble(RangeMaskViewModel::minKey("Bathymetry"), 10);
    store.setDouble(RangeMaskViewModel::maxKey("Bathymetry"), 20);
    model.setDataLayer(QString("Bathymetry"), std::nullopt);
    // enabled() reflects the stored flag alone, while activeRange() also requires canUse(). A
    // stored mask on a layer without table ranges is therefore loaded but has no effect.
    EXPECT_TRUE(model.enabled());
    EXPECT_FALSE(model.canUse());
    EXPECT_EQ(model.activeRange(), std::nullopt);
    // An unknown layer falls back to 0 to 100 for both the default range and the bounds.
    EXPECT_EQ(model.defaultRange(), (ValueRange{0, 100}));
    EXPECT_EQ(model.bounds(), (ValueRange{0, 100}));
    EXPECT_EQ(model.effectiveHabitat(), RangeMaskViewModel::kFallbackHabitat);
    EXPECT_EQ(model.defaultHabitat(), std::nullopt);
}

TEST_F(RangeMaskViewModelTest, SpeciesEnvelopeIsStoredPerSpeciesAndNearPresetIsNoEdit)
{
    // On the Productivity layer the instrument names the species, which selects the preset and the
    // storage key.
    model.setDataLayer(QString("Productivity"), QString("wahoo"));
    ASSERT_TRUE(model.isProductivityHabitat());
    EXPECT_TRUE(model.canUse());
    EXPECT_EQ(model.defaultHabitat(), wahooPreset());
    EXPECT_EQ(model.effectiveHabitat(), wahooPreset());
    // activeHabitat() is filled only by a user's edit, whereas effectiveHabitat() falls back to
    // the species preset.
    EXPECT_EQ(model.activeHabitat(), std::nullopt);

    const HabitatEnvelope edited = wahooPreset().copyWith({.sstIdealMinC = 25, .bottomDepthMinM = 200});
    changes.clear();
    model.setHabitat(edited);
    EXPECT_EQ(model.activeHabitat(), edited);
    // The envelope is stored as one text, its cacheKey(), and the same text is parsed when the
    // species is selected again.
    EXPECT_EQ(store.getString(RangeMaskViewModel::habitatKey("wahoo")), edited.cacheKey());
    EXPECT_EQ(changes.count(), 1);

    // Other species keep their own (absent) envelope; switching back reloads wahoo's.
    model.setInstrument("mahi");
    EXPECT_EQ(model.habitat(), std::nullopt);
    model.setInstrument("wahoo");
    EXPECT_EQ(model.habitat(), edited);

    // Within 0.001 of the preset in every field: stored as no edit.
    model.setHabitat(wahooPreset().copyWith({.aggregationFloor = 0.6 + 0.0009}));
    EXPECT_EQ(model.habitat(), std::nullopt);
    EXPECT_FALSE(store.contains(RangeMaskViewModel::habitatKey("wahoo")));
    EXPECT_EQ(changes.count(), 6); // two per setInstrument, one per setHabitat

    const int before = changes.count();
    model.resetHabitat();
    EXPECT_EQ(changes.count(), before); // nothing to reset
}

TEST_F(RangeMaskViewModelTest, StoredEnvelopeTextFallsBackFieldByField)
{
    store.setInt(RangeMaskViewModel::kLastSaveKey, clock.nowMillis());
    // Each piece tests one parsing rule. "abc" and the empty chlTypMax are not numbers and leave
    // the preset value, while the unknown name, the piece without "=" and the empty name are
    // ignored. depthMin occurs twice and the last one wins, so 175 is the only change from the
    // preset.
    store.setString(RangeMaskViewModel::habitatKey("wahoo"),
                    "sstIdealMin=abc&foo=1&noequals&=5&depthMin=150&depthMin=175&chlTypMax=");
    model.setDataLayer(QString("Productivity"), QString("wahoo"));
    ASSERT_TRUE(model.habitat().has_value());
    EXPECT_EQ(*model.habitat(), wahooPreset().copyWith({.bottomDepthMinM = 175}));

    // A stored text equal to the preset loads as no edit.
    store.setString(RangeMaskViewModel::habitatKey("mahi"),
                    HabitatEnvelope::fromFish(*fishBaseDataById("mahi")).cacheKey());
    model.setInstrument("mahi");
    EXPECT_EQ(model.habitat(), std::nullopt);
}

TEST_F(RangeMaskViewModelTest, AggregationIsNoSpeciesLayer)
{
    model.setDataLayer(QString("Productivity"), QString("Aggregation"));
    EXPECT_FALSE(model.isProductivityHabitat());
    EXPECT_EQ(model.fishDefaults(), nullptr);
    EXPECT_TRUE(model.canUse()); // the aggregation layer's own ranges
    EXPECT_EQ(model.defaultRange(), (ValueRange{0, 1}));
    // Without a species there is nothing to attach an envelope to, so this call must leave no
    // active one behind.
    model.setHabitat(HabitatEnvelope{});
    EXPECT_EQ(model.activeHabitat(), std::nullopt);
}

TEST_F(RangeMaskViewModelTest, SetInstrumentWithTheSameValueDoesNothing)
{
    model.setDataLayer(QString("SST"), QString("GOES-EAST"));
    changes.clear();
    model.setInstrument("GOES-EAST");
    EXPECT_EQ(changes.count(), 0);
    model.setInstrument("GOES-WEST");
    // A real instrument change emits twice, which shows that the zero above comes from the equal
    // value and not from a lost connection.
    EXPECT_EQ(changes.count(), 2);
}

// A slot may select another layer while setDataLayer() is still running. The inner call has to
// win: if the outer one went on with its SST restore after the slot returned, the range 40 to 50
// would end up on Chl.
TEST_F(RangeMaskViewModelTest, ReentrantLayerChangeIsNotOverwrittenByTheOlderRestore)
{
    store.setInt(RangeMaskViewModel::kLastSaveKey, clock.nowMillis());
    store.setBool(RangeMaskViewModel::enabledKey("SST"), true);
    store.setDouble(RangeMaskViewModel::minKey("SST"), 40);
    store.setDouble(RangeMaskViewModel::maxKey("SST"), 50);
    bool switched = false;
    // Sender and receiver live in the same thread, so the slot runs inside the emit. The flag
    // limits it to one switch, as the inner setDataLayer() emits changed too.
    QObject::connect(&model, &RangeMaskViewModel::changed, &model, [&] {
        if (!switched && model.dataLayer() == QString("SST")) {
            switched = true;
            model.setDataLayer(QString("Chl"), std::nullopt);
        }
    });
    model.setDataLayer(QString("SST"), std::nullopt);
    EXPECT_EQ(model.dataLayer(), QString("Chl"));
    EXPECT_FALSE(model.enabled());
    EXPECT_EQ(model.min(), std::nullopt);
}
