/*
 * Checks how the list of sources and the failover matrix are saved to and loaded from a preference
 * store, here one held in memory. Several tests write raw text under the store's keys to imitate
 * damaged or older settings, then load it. Loading skips unusable records, falls back to the older
 * host and port keys when there is no usable list, and fits the matrix to the sources it ends up
 * with.
 */
#include "core/data/services/instruments/nmea_source_store.h"

#include "core/data/storage/memory_preference_store.h"

#include <gtest/gtest.h>

namespace {

// Sets only what a UDP endpoint needs. The other fields stay at their defaults, so comparing whole
// records after a load checks those as well.
NmeaSourceConfig udp(const char* id, int port)
{
    NmeaSourceConfig c;
    c.id = QString::fromLatin1(id);
    c.transport = NmeaTransport::udp;
    c.port = port;
    return c;
}

QStringList ids(const QList<NmeaSourceConfig>& sources)
{
    QStringList out;
    for (const NmeaSourceConfig& s : sources)
        out.append(s.id);
    return out;
}

} // namespace

TEST(NmeaSourceStore, SavesAndLoads)
{
    MemoryPreferenceStore prefs;
    NmeaSourceStore store(prefs);
    NmeaSourceConfig b = udp("b", 10111);
    // The accented letter checks that text outside ASCII survives the trip through the stored
    // string.
    b.name = QStringLiteral("Bridge \u00e9");
    NavFailoverMatrix matrix;
    // Only the position order is given. It must come back as b, a, while the empty heading order
    // is filled on load; both sources are UDP, so neither outranks the other and they follow the
    // list.
    matrix.positionOrder = {"b", "a"};
    ASSERT_TRUE(store.save({udp("a", 10110), b}, matrix));
    EXPECT_TRUE(prefs.getString(NmeaSourceStore::kSourcesKey)->startsWith(R"([{"id":"a","name":"")"));

    const NmeaSourceSettings loaded = store.load();
    EXPECT_EQ(loaded.sources, (QList<NmeaSourceConfig>{udp("a", 10110), b}));
    EXPECT_EQ(loaded.matrix.positionOrder, (QStringList{"b", "a"}));
    EXPECT_EQ(loaded.matrix.headingOrder, (QStringList{"a", "b"})) << "fitted to the sources";
}

TEST(NmeaSourceStore, SkipsBadRecordsNotTheList)
{
    struct Case {
        const char* name;
        QString sources;
        QStringList expected;
    };
    // Damage is contained at the smallest level: the text port costs only record "b", and "a" and
    // "c" still load. When the whole value is not a list, the result is empty. These cases set no
    // legacy keys, so the fallback cannot add a source.
    const Case cases[] = {
        {"wrong-typed record is skipped",
         R"([{"id":"a","port":10110,"transport":"udp"},{"id":"b","port":"x"},)"
         R"({"id":"c","port":10112,"transport":"udp"}])",
         {"a", "c"}},
        {"non-objects are skipped", R"([1,"a",null,{"id":"a","port":1,"transport":"udp"}])", {"a"}},
        {"empty id is dropped", R"([{"id":"","port":1},{"port":2}])", {}},
        {"device_location is reserved", R"([{"id":"device_location","port":1,"transport":"udp"}])", {}},
        {"an object is not a list", R"({"id":"a"})", {}},
        {"not JSON at all", "[{", {}},
    };
    for (const Case& c : cases) {
        MemoryPreferenceStore prefs;
        prefs.setString(NmeaSourceStore::kSourcesKey, c.sources);
        EXPECT_EQ(ids(NmeaSourceStore(prefs).load().sources), c.expected) << c.name;
    }
}

TEST(NmeaSourceStore, FallsBackToTheLegacyFeed)
{
    MemoryPreferenceStore prefs;
    prefs.setString(NmeaSourceStore::kLegacyHostKey, QStringLiteral("192.168.1.1"));
    prefs.setInt(NmeaSourceStore::kLegacyPortKey, 10110);
    // An object where a list is expected counts as having no stored sources, which opens the way
    // to the legacy host and port.
    prefs.setString(NmeaSourceStore::kSourcesKey, QStringLiteral(R"({"id":"a"})"));
    const NmeaSourceSettings loaded = NmeaSourceStore(prefs).load();
    ASSERT_EQ(loaded.sources.size(), 1);
    const NmeaSourceConfig& legacy = loaded.sources[0];
    EXPECT_EQ(legacy.id, QStringLiteral("src_primary"));
    EXPECT_EQ(legacy.name, QStringLiteral("NMEA"));
    EXPECT_EQ(legacy.transport, NmeaTransport::tcp);
    EXPECT_TRUE(legacy.enabled);
    EXPECT_EQ(legacy.host, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(legacy.port, 10110);
    EXPECT_EQ(legacy.baudRate, 38400);
    EXPECT_EQ(legacy.provides, NmeaEnums::allDataKinds());
    // The fallback source goes through the same fitting as stored ones, so it is ranked although
    // no matrix was saved.
    EXPECT_EQ(loaded.matrix.positionOrder, QStringList{"src_primary"});
    EXPECT_EQ(prefs.getString(NmeaSourceStore::kSourcesKey), QStringLiteral(R"({"id":"a"})")) << "nothing written back";

    // A legacy host without a port is not enough to build a source.
    MemoryPreferenceStore noPort;
    noPort.setString(NmeaSourceStore::kLegacyHostKey, QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(NmeaSourceStore(noPort).load().sources.isEmpty());

    MemoryPreferenceStore stored;
    stored.setString(NmeaSourceStore::kLegacyHostKey, QStringLiteral("192.168.1.1"));
    stored.setInt(NmeaSourceStore::kLegacyPortKey, 10110);
    stored.setString(NmeaSourceStore::kSourcesKey, QStringLiteral(R"([{"id":"x","transport":"udp","port":5}])"));
    EXPECT_EQ(ids(NmeaSourceStore(stored).load().sources), QStringList{"x"}) << "stored sources win";
}

TEST(NmeaSourceStore, MalformedMatrixGivesFittedDefaults)
{
    MemoryPreferenceStore prefs;
    NmeaSourceStore store(prefs);
    ASSERT_TRUE(store.save({udp("a", 1)}, {}));
    // Only the matrix key is overwritten, so the saved source "a" remains. This text is valid JSON
    // of the wrong shape, while the next one does not parse at all; both must act like an empty
    // matrix, which fitting then fills with "a".
    prefs.setString(NmeaSourceStore::kMatrixKey, QStringLiteral("[1,2]"));
    EXPECT_EQ(store.load().matrix.positionOrder, QStringList{"a"});
    prefs.setString(NmeaSourceStore::kMatrixKey, QStringLiteral("not json"));
    EXPECT_EQ(store.load().matrix.speedOrder, QStringList{"a"});
}
