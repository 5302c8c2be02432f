/*
 * Exercises finding a catalogue through the QObject parent chain: a LocalizationScope is a child
 * of the object it serves, and AppLocalizations::of looks upwards from a view to the nearest one.
 * A scope has no catalogue until setPreferredLocales resolves the list and loads one, and it
 * signals catalogueChanged only when the resolved locale differs from the current one.
 */
#include "core/l10n/localization_scope.h"

#include "core/l10n/app_localizations_delegate.h"

#include "tests/core/l10n/catalogue_test_support.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalizationScope, ViewsBelowTheRootFindTheCatalogue)
{
    // Parents are declared before their children, so the children are destroyed first and detach
    // themselves. In the reverse order a parent would delete objects that live on the stack.
    QObject root;
    QObject middle(&root);
    QObject leaf(&middle);
    EXPECT_EQ(AppLocalizations::of(&leaf), nullptr); // no scope yet

    // Owned by root through the Qt parent link, so it is not deleted here.
    auto* scope = new LocalizationScope(&root);
    EXPECT_EQ(AppLocalizations::of(&leaf), nullptr); // nothing loaded yet
    scope->setPreferredLocales({AppLocale::parse(u"de-DE")});
    const AppLocalizations* catalogue = AppLocalizations::of(&leaf);
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(catalogue->languageCode(), u"en"); // de-DE resolves to English
    EXPECT_EQ(AppLocalizations::of(&root), catalogue);
    EXPECT_EQ(catalogue->navChart(), u"Chart");

    QObject outside;
    EXPECT_EQ(AppLocalizations::of(&outside), nullptr);
}

TEST(LocalizationScope, NearestScopeWins)
{
    QObject root;
    QObject inner(&root);
    QObject leaf(&inner);
    auto* outer = new LocalizationScope(&root);
    auto* near = new LocalizationScope(&inner);
    outer->setPreferredLocales({AppLocale::parse(u"en")});
    near->setPreferredLocales({AppLocale::parse(u"en-GB")});
    // Both scopes resolve to English, so the language code could not tell them apart; the
    // catalogue pointers can.
    EXPECT_EQ(AppLocalizations::of(&leaf), near->catalogue());
    EXPECT_EQ(AppLocalizations::of(&root), outer->catalogue());
    EXPECT_NE(near->catalogue(), outer->catalogue());
}

TEST(LocalizationScope, LoadsAgainOnlyWhenTheResolvedLocaleChanges)
{
    QObject root;
    auto* scope = new LocalizationScope(&root);
    // Attached before the first call, so the initial load counts as one change.
    SignalRecorder changed(scope, &LocalizationScope::catalogueChanged);
    scope->setPreferredLocales({AppLocale::parse(u"en-US")});
    EXPECT_EQ(changed.count(), 1);
    const AppLocalizations* first = scope->catalogue();
    // en-AU and de-DE resolve to the same entry: no reload.
    scope->setPreferredLocales({AppLocale::parse(u"en-AU")});
    scope->setPreferredLocales({AppLocale::parse(u"de-DE")});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(scope->catalogue(), first);
    EXPECT_EQ(scope->locale().toString(), u"en");
}

TEST(LocalizationScope, SwitchesLanguageWhenTheUserChangesIt)
{
    // Without a Japanese catalogue ja-JP would resolve to English again and the second change
    // would never come.
    KELVARA_CATALOGUE_OR_SKIP(probe, "ja");
    QObject root;
    auto* scope = new LocalizationScope(&root);
    SignalRecorder changed(scope, &LocalizationScope::catalogueChanged);
    scope->setPreferredLocales({AppLocale::parse(u"en-US")});
    scope->setPreferredLocales({AppLocale::parse(u"ja-JP")});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(AppLocalizations::of(&root)->languageCode(), u"ja");
    EXPECT_EQ(scope->locale().toString(), u"ja");
}

} // namespace
