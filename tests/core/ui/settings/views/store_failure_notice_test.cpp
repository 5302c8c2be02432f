// The user hears once, in words, that settings and points are not being saved: from a store that
// could not be opened (told when the window shows) and from one that refuses a write later.
#include "core/ui/settings/views/store_failure_notice.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/ui/settings/view_models/store_health_view_model.h"
#include "core/ui/widgets/layout/snack_bar.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Both tests compare the whole message with this text.
const QString kNotSaving = QStringLiteral(
    "Settings and points are not being saved: changes made now will be lost when the app closes.");

TEST(StoreFailureNotice, AWriteRefusedDuringARunIsToldOnce)
{
    MemoryPreferenceStore store;
    TestWindow window;
    window.show();
    StoreHealthViewModel health(store);
    // Attached before any write fails, so the count of 1 at the end covers the whole run.
    SignalRecorder<> changes(&health, &StoreHealthViewModel::notSavingChanged);
    new StoreFailureNotice(window.get(), health);
    // A write that succeeds comes first, showing that ordinary saving brings up no message.
    ASSERT_TRUE(store.setString(QStringLiteral("distance_units"), QStringLiteral("nm")));
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);

    store.setFailWrites(true);
    EXPECT_FALSE(store.setString(QStringLiteral("distance_units"), QStringLiteral("mi")));
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(window.get()) != nullptr; }));
    EXPECT_EQ(SnackBar::current(window.get())->message(), kNotSaving);
    EXPECT_TRUE(health.notSaving());
    EXPECT_EQ(health.reason(), MemoryPreferenceStore::kFailText);

    // Later failures tell nothing more.
    SnackBar::current(window.get())->dismiss();
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_FALSE(store.setBool(QStringLiteral("other"), true));
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(SnackBar::current(window.get()), nullptr);
    // The state went to not saving once, and the second failure did not signal it again.
    EXPECT_EQ(changes.count(), 1);
}

TEST(StoreFailureNotice, AStoreThatFailedBeforeTheWindowShowedIsToldWhenItShows)
{
    MemoryPreferenceStore store;
    store.setFailWrites(true);
    // The write fails before the view model exists, so no signal can reach it; it has to learn of
    // the failure from the store itself.
    EXPECT_FALSE(store.setString(QStringLiteral("launched"), QStringLiteral("yes")));
    TestWindow window;
    StoreHealthViewModel health(store);
    auto* notice = new StoreFailureNotice(window.get(), health);
    ASSERT_TRUE(drainPostedEvents());
    // The notice holds its message back while the window is hidden, and showing the window
    // releases it.
    EXPECT_FALSE(notice->told()) << "nothing to tell over a hidden window";

    window.show();
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(window.get()) != nullptr; }));
    EXPECT_EQ(SnackBar::current(window.get())->message(), kNotSaving);
    EXPECT_TRUE(notice->told());
}

} // namespace
