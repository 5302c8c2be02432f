#include "core/data/storage/memory_preference_store.h"
#include "core/data/storage/preference_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Both stores must behave alike: typed round trips, missing keys, wrong types.
class PreferenceStoreTest
    : public ::testing::TestWithParam<std::function<std::unique_ptr<PreferenceStore>(const QString&)>> {
protected:
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> make() { return GetParam()(dir.filePath(QStringLiteral("prefs.ini"))); }
};

TEST_P(PreferenceStoreTest, TypedRoundTripsAndMissingKeys)
{
    auto store = make();
    EXPECT_FALSE(store->getString(QStringLiteral("temp_units")).has_value());
    EXPECT_FALSE(store->getBool(QStringLiteral("alreadyLaunched")).has_value());

    EXPECT_TRUE(store->setString(QStringLiteral("temp_units"), QStringLiteral("F")));
    EXPECT_TRUE(store->setBool(QStringLiteral("alreadyLaunched"), true));
    EXPECT_TRUE(store->setInt(QStringLiteral("review_last_request"), 1'733'000'000'123LL));
    EXPECT_TRUE(store->setDouble(QStringLiteral("range_mask_min_sst"), 68.25));
    EXPECT_TRUE(store->setStringList(QStringLiteral("routes"), {QStringLiteral("{\"a\":1}"), QStringLiteral("b,c")}));
    EXPECT_TRUE(store->setString(QStringLiteral("json"), QStringLiteral("{\"k\": [1, 2], \"s\": \"x=y;z\"}")));

    EXPECT_EQ(store->getString(QStringLiteral("temp_units")), QStringLiteral("F"));
    EXPECT_EQ(store->getBool(QStringLiteral("alreadyLaunched")), true);
    EXPECT_EQ(store->getInt(QStringLiteral("review_last_request")), 1'733'000'000'123LL);
    EXPECT_EQ(store->getDouble(QStringLiteral("range_mask_min_sst")), 68.25);
    EXPECT_EQ(store->getStringList(QStringLiteral("routes")),
              (QStringList{QStringLiteral("{\"a\":1}"), QStringLiteral("b,c")}));
    EXPECT_EQ(store->getString(QStringLiteral("json")), QStringLiteral("{\"k\": [1, 2], \"s\": \"x=y;z\"}"));
    EXPECT_FALSE(store->getBool(QStringLiteral("temp_units")).has_value()) << "text is not a boolean";

    EXPECT_TRUE(store->remove(QStringLiteral("temp_units")));
    EXPECT_FALSE(store->contains(QStringLiteral("temp_units")));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PreferenceStoreTest,
    ::testing::Values([](const QString&)
                          -> std::unique_ptr<PreferenceStore> { return std::make_unique<MemoryPreferenceStore>(); },
                      [](const QString& path) -> std::unique_ptr<PreferenceStore> {
                          return std::make_unique<SettingsPreferenceStore>(path);
                      }),
    [](const auto& info) { return info.index == 0 ? std::string("Memory") : std::string("SettingsIni"); });

TEST(SettingsPreferenceStore, ValuesSurviveReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/prefs.ini"));
    {
        SettingsPreferenceStore store(path);
        ASSERT_TRUE(store.setString(QStringLiteral("distance_units"), QStringLiteral("km")));
        ASSERT_TRUE(store.setBool(QStringLiteral("display_geo_outside_range"), false));
    }
    SettingsPreferenceStore reopened(path);
    EXPECT_EQ(reopened.getString(QStringLiteral("distance_units")), QStringLiteral("km"));
    EXPECT_EQ(reopened.getBool(QStringLiteral("display_geo_outside_range")), false);
}

TEST(MemoryPreferenceStore, FailingWritesKeepNothing)
{
    MemoryPreferenceStore store;
    store.setFailWrites(true);
    EXPECT_FALSE(store.setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
}

} // namespace
