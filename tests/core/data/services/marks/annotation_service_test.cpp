/*
 * Exercises the service that keeps marked points as entries of a preference store which also holds
 * unrelated settings. The first test checks through a static call which keys count as points. The
 * second saves points and foreign entries through one store, drops it, and loads them through
 * another store on the same file. Since all entries share one set of keys, loading has to choose
 * by key first and by readable value second, and deleting works by id because the id is the key.
 */
#include "core/data/services/marks/annotation_service.h"

#include "core/data/storage/preference_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

// The text before a comma must read as a number: "1e3,2" is a point key, "1e,2" is not. The text
// after the comma is not checked, as " 7 ,x" shows, and a team key needs the colon.
TEST(AnnotationService, RecognisesPointKeysOnly)
{
    const struct {
        const char* key;
        bool point;
    } cases[] = {
        {"alreadyLaunched", false},
        {"routes", false},
        {"team_share_outbox_v1", false},
        {"x,1", false},
        {",1", false},
        {"1e,2", false},
        {"temp_units", false},
        {"team:abc", true},
        {"12.5, 3.25", true},
        {"-0.000, 5.000", true},
        {" 7 ,x", true},
        {"1e3,2", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnnotationService::isAnnotationKey(QString::fromLatin1(c.key)), c.point) << c.key;
}

// Points go through the real INI store in a temporary folder: keys with ", " and ":" and JSON
// values with commas must come back as they went in, also after reopening the file.
TEST(AnnotationService, SavesAndLoadsThroughTheIniStoreSkippingForeignAndUnreadableKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    const MapAnnotation own{QStringLiteral("32.716, -117.161"),
                            QStringLiteral("Ridge, north; \"deep\""),
                            {32.71598, -117.16123}};
    const MapAnnotation team{QStringLiteral("team:9f1c-77"), QStringLiteral("Shared"), {-0.0004, 5.0}};
    // Same position as the team point under another id, so the two must stay separate entries. The
    // key is -0.0004 at three decimals with its sign kept.
    const MapAnnotation southOfEquator{QStringLiteral("-0.000, 5.000"), QStringLiteral("S"), {-0.0004, 5.0}};
    {
        SettingsPreferenceStore store(path);
        AnnotationService service(store);
        ASSERT_TRUE(service.save(own));
        ASSERT_TRUE(service.save(team));
        ASSERT_TRUE(service.save(southOfEquator));
        // Readable JSON with a title, so only the key can keep this entry out of the loaded
        // points.
        ASSERT_TRUE(store.setString(QStringLiteral("alreadyLaunched"), QStringLiteral("{\"title\":\"x\"}")));
        ASSERT_TRUE(store.setString(QStringLiteral("routes"), QStringLiteral("[]")));
        // Has no title, so the key becomes the title. The coordinates are stored longitude first:
        // [1,2] loads as latitude 2, longitude 1.
        ASSERT_TRUE(store.setString(QStringLiteral("12.5, 3.25"), QStringLiteral("{\"coords\":[1,2]}")));
        // This and the next two entries have point keys but unusable values: no JSON, coordinates
        // as a string, and a bool.
        ASSERT_TRUE(store.setString(QStringLiteral("1.000, 1.000"), QStringLiteral("not json")));
        ASSERT_TRUE(store.setString(QStringLiteral("2.000, 2.000"), QStringLiteral("{\"coords\":\"1,2\"}")));
        ASSERT_TRUE(store.setBool(QStringLiteral("3.000, 3.000"), true));
    }

    SettingsPreferenceStore reopened(path);
    AnnotationService service(reopened);
    std::vector<MapAnnotation> loaded = service.loadAll();
    // Sorting by id frees the comparison from the store's order; '-' sorts before digits and
    // digits before letters, which gives the order of the expected list.
    std::sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    const MapAnnotation fromKeyOnly{QStringLiteral("12.5, 3.25"), QStringLiteral("12.5, 3.25"), {2, 1}};
    const std::vector<MapAnnotation> expected{southOfEquator, fromKeyOnly, own, team};
    EXPECT_EQ(loaded, expected);
    // A value that does not read stays stored for a later version or a person to recover.
    EXPECT_EQ(reopened.getString(QStringLiteral("1.000, 1.000")), QStringLiteral("not json"));

    // An id that was never stored must not make the deletion fail.
    ASSERT_TRUE(service.deleteAll({own.id, team.id, QStringLiteral("never-stored")}));
    EXPECT_FALSE(reopened.contains(own.id));
    EXPECT_FALSE(reopened.contains(team.id));
    EXPECT_TRUE(reopened.contains(southOfEquator.id));
    ASSERT_TRUE(service.remove(southOfEquator.id));
    EXPECT_FALSE(reopened.contains(southOfEquator.id));
}
