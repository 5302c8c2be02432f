#include "app/shell/kelvara_app.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/service_scope.h"

#include <QApplication>

#include <gtest/gtest.h>

TEST(KelvaraApp, HoldsOneSettingsModelMadeOnItsFirstLookupAndShowsTheHome)
{
    MemoryPreferenceStore preferences;
    preferences.setString(QStringLiteral("distance_units"), QStringLiteral("km"));
    QWidget* home = nullptr;
    struct Account {
        int id = 5;
    } account;
    Account* seenFromHome = nullptr;
    KelvaraApp app(
        preferences, [&account](ServiceScope& scope) { scope.provideExternal(&account); },
        [&home, &seenFromHome](QWidget* parent) {
            home = new QWidget(parent);
            seenFromHome = ServiceScope::find<Account>(home);
            return home;
        });
    // What the entry point provides is there before the home is built.
    EXPECT_EQ(seenFromHome, &account);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(app.home(), home);
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Kelvara"));

    // Every lookup finds the same model, made from the stored settings (made lazily: see the
    // ServiceScope tests).
    SettingsViewModel* settings = ServiceScope::find<SettingsViewModel>(home);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(ServiceScope::find<SettingsViewModel>(home), settings);
    EXPECT_EQ(app.scope().get<SettingsViewModel>(), settings);
    EXPECT_EQ(settings->distanceUnit(), DistanceUnit::kilometers);

    // The catalogue is reachable from the home, and the theme is in place.
    EXPECT_NE(LocalizationScope::nearest(home), nullptr);
    EXPECT_NE(LocalizationScope::nearest(home)->catalogue(), nullptr);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xF9, 0xF7, 0xEF));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(0x04, 0x34, 0x84));
}
