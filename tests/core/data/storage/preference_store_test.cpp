/*
 * Puts interchangeable preference stores through the same checks: one in memory, one in an INI
 * file and one in an SQLite database. The test parameter is a factory that takes a folder, and the
 * fixture hands it a temporary one, so the parameterized tests see only the PreferenceStore
 * interface. A second, derived suite holds the stricter check on value types and leaves the INI
 * store out. Two plain tests at the end cover what belongs to a single store: reopening an INI
 * file, and writes that are made to fail.
 */
#include "core/data/storage/memory_preference_store.h"
#include "core/data/storage/preference_store.h"
#include "core/data/storage/sqlite_preference_store.h"
#include "tests/support/fake_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// At namespace scope, so it outlives every store that makeSqlite builds with it.
const FakeClock kClock;

// Every store must behave alike: typed round trips, missing keys, wrong types, transactions.
class PreferenceStoreTest
    : public ::testing::TestWithParam<std::function<std::unique_ptr<PreferenceStore>(const QString&)>> {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts in an empty folder and
    // finds no values of another.
    QTemporaryDir dir;
    // A second call in the same test would hand the file-based stores the same paths again, not
    // fresh ones.
    std::unique_ptr<PreferenceStore> make() { return GetParam()(dir.path()); }
};

TEST_P(PreferenceStoreTest, TypedRoundTripsAndMissingKeys)
{
    auto store = make();
    // A missing key reads as an empty optional, not as a default, so callers can tell "never set"
    // from a stored false or empty text.
    EXPECT_FALSE(store->getString(QStringLiteral("temp_units")).has_value());
    EXPECT_FALSE(store->getBool(QStringLiteral("alreadyLaunched")).has_value());

    EXPECT_TRUE(store->setString(QStringLiteral("temp_units"), QStringLiteral("F")));
    EXPECT_TRUE(store->setBool(QStringLiteral("alreadyLaunched"), true));
    // Larger than a 32-bit integer can hold (2,147,483,647), so a store that narrows the number
    // fails the read below.
    EXPECT_TRUE(store->setInt(QStringLiteral("review_last_request"), 1'733'000'000'123LL));
    // 68.25 is exact in binary (68 + 1/4), so the read can be compared with plain equality.
    EXPECT_TRUE(store->setDouble(QStringLiteral("range_mask_min_sst"), 68.25));
    // The comma inside "b,c" and the quotes must survive: a list merely joined with commas would
    // come back as three items instead of two.
    EXPECT_TRUE(store->setStringList(QStringLiteral("routes"), {QStringLiteral("{\"a\":1}"), QStringLiteral("b,c")}));
    EXPECT_TRUE(store->setString(QStringLiteral("json"), QStringLiteral("{\"k\": [1, 2], \"s\": \"x=y;z\"}")));

    // An empty optional equals no value, so each of these comparisons also proves that the key is
    // present.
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

TEST_P(PreferenceStoreTest, ATransactionKeepsItsWritesTogetherOrNotAtAll)
{
    auto store = make();
    ASSERT_TRUE(store->setString(QStringLiteral("kept"), QStringLiteral("before")));
    {
        // Writes still go through the store; the transaction object only decides, by commit or by
        // leaving its scope, whether they stay.
        PreferenceStore::Transaction dropped(*store);
        EXPECT_TRUE(store->setString(QStringLiteral("kept"), QStringLiteral("changed")));
        EXPECT_TRUE(store->setInt(QStringLiteral("new"), 7));
        // The key is changed and then removed, so undoing must bring back "before", the value from
        // ahead of the transaction, and not the intermediate "changed".
        EXPECT_TRUE(store->remove(QStringLiteral("kept")));
    }
    EXPECT_EQ(store->getString(QStringLiteral("kept")), QStringLiteral("before")) << "a dropped transaction undoes";
    EXPECT_FALSE(store->contains(QStringLiteral("new")));

    {
        PreferenceStore::Transaction outer(*store);
        EXPECT_TRUE(store->setInt(QStringLiteral("a"), 1));
        {
            PreferenceStore::Transaction inner(*store);
            EXPECT_TRUE(store->setInt(QStringLiteral("b"), 2));
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_TRUE(outer.commit());
    }
    EXPECT_EQ(store->getInt(QStringLiteral("a")), 1);
    EXPECT_EQ(store->getInt(QStringLiteral("b")), 2);

    // Not in a block of its own: the outer transaction must still be alive after the inner one has
    // been dropped.
    PreferenceStore::Transaction outer(*store);
    EXPECT_TRUE(store->setInt(QStringLiteral("c"), 3));
    {
        PreferenceStore::Transaction inner(*store);
    }
    EXPECT_FALSE(outer.commit()) << "an inner transaction dropped without commit fails the outer one";
    // The outer transaction still exists here, so the failed commit itself has already undone the
    // write, without waiting for the destructor.
    EXPECT_FALSE(store->contains(QStringLiteral("c")));
    EXPECT_EQ(store->getInt(QStringLiteral("a")), 1);
}

// The stores that keep a type with each value (the INI file keeps text, and text that reads as
// the asked type is that type).
class TypedPreferenceStoreTest : public PreferenceStoreTest {};

// Each typed setter is read back only by its own getter.
TEST_P(TypedPreferenceStoreTest, AValueOfAnotherTypeReadsAsMissing)
{
    enum Type { String, Bool, Int, Double, List };
    auto store = make();
    ASSERT_TRUE(store->setString(QStringLiteral("string"), QStringLiteral("hello")));
    ASSERT_TRUE(store->setBool(QStringLiteral("bool"), true));
    ASSERT_TRUE(store->setInt(QStringLiteral("int"), 12));
    ASSERT_TRUE(store->setDouble(QStringLiteral("double"), 1.25));
    ASSERT_TRUE(store->setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y")}));
    // Five keys against five getters give 25 checks. For "int", holding 12, only getInt may
    // answer; getDouble must not, although 12 would convert.
    const std::vector<std::pair<QString, Type>> written = {{QStringLiteral("string"), String},
                                                           {QStringLiteral("bool"), Bool},
                                                           {QStringLiteral("int"), Int},
                                                           {QStringLiteral("double"), Double},
                                                           {QStringLiteral("list"), List}};
    for (const auto& [key, type] : written) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(store->getString(key).has_value(), type == String);
        EXPECT_EQ(store->getBool(key).has_value(), type == Bool);
        EXPECT_EQ(store->getInt(key).has_value(), type == Int);
        EXPECT_EQ(store->getDouble(key).has_value(), type == Double);
        EXPECT_EQ(store->getStringList(key).has_value(), type == List);
    }
}

// The folder is fresh, so no prefs.ini is there to be imported and the store starts empty.
std::unique_ptr<PreferenceStore> makeSqlite(const QString& folder)
{
    return std::make_unique<SqlitePreferenceStore>(folder + QStringLiteral("/prefs.db"),
                                                   folder + QStringLiteral("/prefs.ini"), kClock);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PreferenceStoreTest,
    ::testing::Values([](const QString&)
                          -> std::unique_ptr<PreferenceStore> { return std::make_unique<MemoryPreferenceStore>(); },
                      [](const QString& folder) -> std::unique_ptr<PreferenceStore> {
                          return std::make_unique<SettingsPreferenceStore>(folder + QStringLiteral("/prefs.ini"));
                      },
                      &makeSqlite),
    [](const auto& info) {
        // The names follow the order of the factories above. Any index past 1 becomes "Sqlite", so
        // a fourth factory needs its own name here, as GoogleTest refuses duplicates.
        return std::string(info.index == 0 ? "Memory" : info.index == 1 ? "SettingsIni" : "Sqlite");
    });

// Runs only the tests declared on the derived fixture; those of PreferenceStoreTest are not
// repeated.
INSTANTIATE_TEST_SUITE_P(Stores, TypedPreferenceStoreTest,
                         ::testing::Values(
                             [](const QString&) -> std::unique_ptr<PreferenceStore> {
                                 return std::make_unique<MemoryPreferenceStore>();
                             },
                             &makeSqlite),
                         [](const auto& info) { return std::string(info.index == 0 ? "Memory" : "Sqlite"); });

TEST(SettingsPreferenceStore, ValuesSurviveReopening)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the store has to create it.
    const QString path = dir.filePath(QStringLiteral("sub/prefs.ini"));
    {
        SettingsPreferenceStore store(path);
        ASSERT_TRUE(store.setString(QStringLiteral("distance_units"), QStringLiteral("km")));
        // Stored as false on purpose: after reopening it must read as false and not as missing.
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
    // The refused value must not be visible in memory either, or callers would read back something
    // they were told was not kept.
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
}

} // namespace
