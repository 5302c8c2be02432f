#include "core/ui/map/view_models/disclaimer_view_model.h"

#include "core/data/storage/memory_preference_store.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

#include <functional>

TEST(DisclaimerViewModelTest, ShownUntilTheStoredFlagIsTrue)
{
    struct Case {
        const char* name;
        std::function<void(MemoryPreferenceStore&)> stored;
        bool shown;
    };
    const Case cases[] = {
        {"first launch", [](MemoryPreferenceStore&) {}, true},
        {"accepted before", [](MemoryPreferenceStore& s) { s.setBool("alreadyLaunched", true); }, false},
        {"stored false", [](MemoryPreferenceStore& s) { s.setBool("alreadyLaunched", false); }, true},
        // An entry that does not read as a bool is a failed read: the notice stays.
        {"unreadable entry", [](MemoryPreferenceStore& s) { s.setString("alreadyLaunched", "yes"); }, true},
    };
    for (const Case& c : cases) {
        MemoryPreferenceStore store;
        c.stored(store);
        const DisclaimerViewModel model(store);
        // Right from construction: nobody can see the model before the flag was read.
        EXPECT_EQ(model.showDisclaimer(), c.shown) << c.name;
    }
}

TEST(DisclaimerViewModelTest, AcceptanceIsStoredBeforeTheNoticeGoes)
{
    MemoryPreferenceStore store;
    DisclaimerViewModel model(store);
    SignalRecorder<bool> seen(&model, &DisclaimerViewModel::changed,
                              [&] { return store.getBool(DisclaimerViewModel::kAlreadyLaunchedKey) == true; });

    EXPECT_TRUE(model.acceptDisclaimer());
    EXPECT_FALSE(model.showDisclaimer());
    // One notification, and the flag was already stored when listeners heard of it.
    EXPECT_EQ(seen.values(), std::vector<bool>{true});

    // The next launch never shows it.
    EXPECT_FALSE(DisclaimerViewModel(store).showDisclaimer());
}

TEST(DisclaimerViewModelTest, AFailedWriteLeavesTheNoticeUp)
{
    MemoryPreferenceStore store;
    DisclaimerViewModel model(store);
    SignalRecorder<> changes(&model, &DisclaimerViewModel::changed);
    store.setFailWrites(true);

    EXPECT_FALSE(model.acceptDisclaimer());
    EXPECT_TRUE(model.showDisclaimer());
    EXPECT_EQ(changes.count(), 0);

    store.setFailWrites(false);
    EXPECT_TRUE(model.acceptDisclaimer());
    EXPECT_FALSE(model.showDisclaimer());
    EXPECT_EQ(changes.count(), 1);
}
