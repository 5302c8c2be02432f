// The disk cache on its own: tolerant index reading, atomic writes, missing files,
// the 30-day and count clean-ups, the bounded memory copy of recently served tiles.
#include "core/data/services/tiles/upstream/tile_cache.h"

#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Each test gets a temporary directory of its own, with a clock and timers that move only when
// told to. Caches built from settings() within one test share the same files, which is how a
// reopen is simulated.
class TileCacheTest : public ::testing::Test {
protected:
    // The defaults are roomy enough that no limit gets in the way; tests of a limit pass small
    // values, such as 3 entries or 10 bytes of memory.
    TileCacheSettings settings(int maxEntries = 20'000, qint64 hotBytes = 16LL * 1024 * 1024,
                               qint64 hotTileMaxBytes = 256LL * 1024) const
    {
        TileCacheSettings s;
        s.hotBytes = hotBytes;
        s.hotTileMaxBytes = hotTileMaxBytes;
        s.directory = dir.filePath(QStringLiteral("tiles"));
        s.indexPath = dir.filePath(QStringLiteral("support/index.json"));
        s.maxEntries = maxEntries;
        return s;
    }
    // Must run before the cache under test is opened. WriteOnly truncates, so an index left there
    // earlier is replaced as a whole.
    void writeIndex(const QByteArray& text) const
    {
        QDir().mkpath(dir.filePath(QStringLiteral("support")));
        QFile file(dir.filePath(QStringLiteral("support/index.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir;
    FakeClock clock;
    FakeTimerSource timers{&clock};
};

TEST_F(TileCacheTest, StoredEntriesSurviveAReopenWithTheirValidators)
{
    {
        TileCache cache(settings(), clock, timers);
        ASSERT_EQ(cache.open().error(), QString());
        ASSERT_EQ(
            cache.put(QStringLiteral("https://a/1.png"), "one", clock.nowMillis() + 5000, "\"e1\"", "Mon").error(),
            QString());
        // This key contains the first one's URL, yet it must stay an entry of its own: the
        // reopened cache is expected to hold 2.
        ASSERT_EQ(
            cache.putFor(QStringLiteral("colorize://x/v1::https://a/1.png"), "two", std::chrono::seconds(60)).error(),
            QString());
    } // the destructor writes the index
    TileCache reopened(settings(), clock, timers);
    ASSERT_EQ(reopened.open().error(), QString());
    EXPECT_FALSE(reopened.indexWasCorrupt());
    EXPECT_EQ(reopened.size(), 2);
    const auto entry = reopened.peek(QStringLiteral("https://a/1.png"));
    ASSERT_TRUE(entry.has_value());
    // The clock has not moved since the put, so the same sum gives the stored time.
    EXPECT_EQ(entry->validUntilMs, clock.nowMillis() + 5000);
    EXPECT_EQ(entry->etag, "\"e1\"");
    EXPECT_EQ(entry->lastModified, "Mon");
    const auto hit = reopened.lookup(QStringLiteral("colorize://x/v1::https://a/1.png"));
    ASSERT_TRUE(hit.has_value());
    // putFor() takes a lifetime where put() takes a point in time: 60 seconds from now is stored
    // as now + 60,000 ms.
    EXPECT_EQ(hit->validUntilMs, clock.nowMillis() + 60'000);
    QFile file(hit->filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "two");
    // Named by the SHA-256 of the key, inside the cache directory, with no temporary left.
    EXPECT_EQ(QFileInfo(hit->filePath).fileName(),
              QCryptographicHash::hash("colorize://x/v1::https://a/1.png", QCryptographicHash::Sha256).toHex());
    // Two entries, two files: a leftover temporary file would make it three.
    EXPECT_EQ(QDir(settings().directory).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("support"))).entryList(QDir::Files),
              QStringList{QStringLiteral("index.json")});
}

TEST_F(TileCacheTest, ChangesReachTheIndexFileOneSaveDelayLater)
{
    TileCache cache(settings(), clock, timers);
    ASSERT_EQ(cache.open().error(), QString());
    const QString index = settings().indexPath;
    // Taken from the settings, so the test holds for whatever delay they carry.
    const qint64 delay = settings().indexSaveDelay.count();
    ASSERT_EQ(cache.putFor(QStringLiteral("k1"), "one", std::chrono::seconds(60)).error(), QString());
    ASSERT_EQ(cache.putFor(QStringLiteral("k2"), "two", std::chrono::seconds(60)).error(), QString());
    EXPECT_EQ(timers.pendingCount(), 1); // one save for both changes
    // One millisecond short of the delay nothing may be written; the next millisecond makes the
    // save due.
    timers.advance(delay - 1);
    EXPECT_FALSE(QFile::exists(index));
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(index); })); // written off this thread
    EXPECT_EQ(timers.pendingCount(), 0);

    // A save made by hand takes the pending one's place.
    ASSERT_EQ(cache.putFor(QStringLiteral("k3"), "three", std::chrono::seconds(60)).error(), QString());
    EXPECT_EQ(timers.pendingCount(), 1);
    ASSERT_EQ(cache.saveIndex().error(), QString());
    EXPECT_EQ(timers.pendingCount(), 0);
    // Opened while the first cache is still alive, so its destructor has not written anything. The
    // delayed save covered k1 and k2 only, so finding 3 entries proves that saveIndex() wrote k3.
    TileCache reopened(settings(), clock, timers);
    ASSERT_EQ(reopened.open().error(), QString());
    EXPECT_EQ(reopened.size(), 3);
}

// An index text, how many entries must survive reading it, and whether the cache must report it as
// corrupt.
struct CorruptIndexCase {
    const char* name;
    QByteArray text;
    int entries;
    bool corrupt;
};

TEST_F(TileCacheTest, CorruptOrTruncatedIndexStartsEmptyOrKeepsTheGoodEntries)
{
    // Damage to the document as a whole loses everything: the truncated text holds one intact
    // entry, yet 0 are expected. Damage within single entries costs just those: of the five in the
    // last case, the empty key, the text as validUntil and the bare 7 are dropped. 1.png stays,
    // and so does 3.png despite its numeric etag, which makes 2 with no corruption reported.
    const CorruptIndexCase cases[] = {
        {"garbage", "\x00\xff not json", 0, true},
        {"truncated", R"({"version":1,"entries":[{"key":"https://a/1.png","validUntil":1,"lastUsed":1},{"key":"ht)", 0,
         true},
        {"empty file", "", 0, true},
        {"array at top", "[1,2,3]", 0, true},
        {"entries not a list", R"({"version":1,"entries":{}})", 0, true},
        {"malformed entries skipped",
         R"({"version":1,"entries":[{"key":"https://a/1.png","validUntil":1,"lastUsed":1},)"
         R"({"key":"","validUntil":1,"lastUsed":1},{"key":"https://a/2.png","validUntil":"x","lastUsed":1},)"
         R"(7,{"key":"https://a/3.png","validUntil":2,"lastUsed":2,"etag":5}]})",
         2, false},
    };
    for (const CorruptIndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's cache was destroyed at the end of its round, so an index written by
        // its destructor cannot overwrite this text.
        writeIndex(c.text);
        TileCache cache(settings(), clock, timers);
        ASSERT_EQ(cache.open().error(), QString());
        EXPECT_EQ(cache.size(), c.entries);
        EXPECT_EQ(cache.indexWasCorrupt(), c.corrupt);
        // Still usable afterwards.
        EXPECT_EQ(cache.put(QStringLiteral("https://a/9.png"), "nine", 1).error(), QString());
        EXPECT_TRUE(cache.lookup(QStringLiteral("https://a/9.png")).has_value());
    }
}

TEST_F(TileCacheTest, EntryWhoseFileWasDeletedIsAMissAndIsDropped)
{
    TileCache cache(settings(), clock, timers);
    ASSERT_EQ(cache.open().error(), QString());
    ASSERT_EQ(cache.putFor(QStringLiteral("k"), "bytes", std::chrono::seconds(60)).error(), QString());
    // Deleted behind the cache's back: the index still names the entry until a lookup finds the
    // file missing.
    ASSERT_TRUE(QFile::remove(cache.filePathFor(QStringLiteral("k"))));
    EXPECT_FALSE(cache.lookup(QStringLiteral("k")).has_value());
    EXPECT_EQ(cache.size(), 0);
    // Renewing must not bring the dropped entry back.
    EXPECT_FALSE(cache.renew(QStringLiteral("k"), 5));
}

TEST_F(TileCacheTest, FilesNoEntryNamesAreRemovedByTheFirstCleanUp)
{
    QDir().mkpath(settings().directory);
    // Bears the name a tile for "gone" would have, but no index entry refers to it. The second
    // file has a name the cache would not give, which is what protects it.
    const QString stray = settings().directory + QLatin1Char('/') + TileCache::fileNameFor(QStringLiteral("gone"));
    const QString other = settings().directory + QStringLiteral("/notes.txt");
    for (const QString& path : {stray, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TileCache cache(settings(), clock, timers);
    ASSERT_EQ(cache.open().error(), QString());
    EXPECT_TRUE(QFile::exists(stray)); // start-up does not wait for the sweep
    EXPECT_FALSE(cache.lookup(QStringLiteral("gone")).has_value());
    EXPECT_TRUE(QFile::exists(stray)); // nor does the lookup: the clean-up comes after it
    EXPECT_EQ(timers.advance(0), 1);
    EXPECT_FALSE(QFile::exists(stray));
    EXPECT_TRUE(QFile::exists(other)); // not ours to judge
}

TEST_F(TileCacheTest, CleanUpDropsEntriesUnusedForThirtyDays)
{
    TileCache cache(settings(), clock, timers);
    ASSERT_EQ(cache.open().error(), QString());
    ASSERT_EQ(cache.putFor(QStringLiteral("old"), "o", std::chrono::seconds(1)).error(), QString());
    // From here "old" is one day ahead in age. After 29 more days it stands at 30 days and
    // "recent" at 29, so one clean-up tests the limit on both sides.
    clock.advanceMillis(kDayMs);
    ASSERT_EQ(cache.putFor(QStringLiteral("recent"), "r", std::chrono::seconds(1)).error(), QString());
    clock.advanceMillis(29 * kDayMs); // "old" unused for exactly 30 days: kept
    EXPECT_EQ(cache.cleanUp(), 0);
    clock.advanceMillis(1); // one millisecond more: gone
    EXPECT_EQ(cache.cleanUp(), 1);
    EXPECT_FALSE(cache.peek(QStringLiteral("old")).has_value());
    EXPECT_FALSE(QFile::exists(cache.filePathFor(QStringLiteral("old"))));
    // Valid for one second and unused for 29 days, "recent" is still found: expiry alone removes
    // nothing, and a lookup returns stale entries as well.
    EXPECT_TRUE(cache.lookup(QStringLiteral("recent")).has_value());
}

TEST_F(TileCacheTest, CleanUpKeepsTheMostRecentlyUsedBeyondTheCountLimit)
{
    // Five entries go in under a limit of 3. Storing does not evict; the surplus stays until
    // cleanUp() runs, which is why it can report 2.
    TileCache cache(settings(3), clock, timers);
    ASSERT_EQ(cache.open().error(), QString());
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        ASSERT_EQ(cache.putFor(QString::fromLatin1(key), key, std::chrono::seconds(60)).error(), QString());
        // Spaces the uses out so that their order is clear: "a" at 0, "b" at 1000, "c" at 2000,
        // "d" at 3000 and "e" at 4000 ms. The lookup below then moves "a" to 5000, leaving "b" and
        // "c" as the oldest two.
        clock.advanceMillis(1000);
    }
    // Using "a" makes it recent; "b" and "c" are now the least recently used.
    ASSERT_TRUE(cache.lookup(QStringLiteral("a")).has_value());
    EXPECT_EQ(cache.cleanUp(), 2);
    EXPECT_EQ(cache.size(), 3);
    for (const char* kept : {"a", "d", "e"})
        EXPECT_TRUE(cache.peek(QString::fromLatin1(kept)).has_value()) << kept;
    for (const char* dropped : {"b", "c"})
        EXPECT_FALSE(QFile::exists(cache.filePathFor(QString::fromLatin1(dropped)))) << dropped;
}

// What a hit sends: the bytes from memory, or else the file opened.
QByteArray servedBytes(const TileCacheHit& hit)
{
    // Failures come back as marker texts rather than as assertions, so a comparison with the
    // expected bytes fails and prints what went wrong.
    if (hit.bytes)
        return *hit.bytes;
    if (!hit.file)
        return "<nothing>";
    QByteArray bytes(hit.file->size(), Qt::Uninitialized);
    // Reads at offset 0 whatever the descriptor's position is, and leaves that position alone.
    const ssize_t n = ::pread(hit.file->descriptor(), bytes.data(), size_t(bytes.size()), 0);
    return n == bytes.size() ? bytes : QByteArray("<short read>");
}

TEST_F(TileCacheTest, ServedTilesComeFromMemoryWithTheBytesOnDiskWithinTheBound)
{
    // Tiles of 4 bytes, 10 bytes of memory: two fit; one of 5 bytes is over the per-tile limit.
    TileCache cache(settings(20'000, 10, 4), clock, timers);
    ASSERT_EQ(cache.open().error(), QString());
    for (const char* key : {"a", "b", "c"})
        ASSERT_EQ(cache.putFor(QString::fromLatin1(key), QByteArray(key).repeated(4), std::chrono::seconds(60)).error(),
                  QString());
    ASSERT_EQ(cache.putFor(QStringLiteral("big"), "BBBBB", std::chrono::seconds(60)).error(), QString());
    EXPECT_EQ(cache.hotCount(), 0); // a stored tile is kept once it is served

    // One request and the state expected after it. The steps build on each other, so their order
    // is part of the test.
    struct Step {
        const char* key;
        QByteArray bytes;
        bool inMemory;    // the hit came as bytes (else as the open file)
        const char* kept; // the tiles in memory after it
    };
    // With "a" and "b" kept, 8 of the 10 bytes are in use, and "c" would make 12, so one tile must
    // go. "a" was served again after "b", so "b" goes. When "b" returns, "a" has become the one
    // served longest ago. The first request for a small tile already comes as bytes.
    const Step steps[] = {
        {"a", "aaaa", true, "a"},      {"a", "aaaa", true, "a"},  {"b", "bbbb", true, "ab"},
        {"a", "aaaa", true, "ab"},     {"c", "cccc", true, "ac"}, // "b", least recently served, made room
        {"b", "bbbb", true, "bc"},                                // and then "a"
        {"big", "BBBBB", false, "bc"},                            // over the per-tile limit: never kept
        {"big", "BBBBB", false, "bc"},
    };
    for (const Step& step : steps) {
        const auto hit = cache.openHit(QString::fromLatin1(step.key));
        ASSERT_TRUE(hit.has_value()) << step.key;
        EXPECT_EQ(hit->bytes.has_value(), step.inMemory) << step.key;
        EXPECT_EQ(servedBytes(*hit), step.bytes) << step.key;
        QByteArray kept;
        // Asked in this fixed order, so `kept` lists the tiles alphabetically and says nothing
        // about which was served last.
        for (const char* key : {"a", "b", "c", "big"}) {
            if (cache.keepsInMemory(QString::fromLatin1(key)))
                kept += key;
        }
        EXPECT_EQ(kept, step.kept) << step.key;
        // Holds because the tiles that may stay are 4 bytes each and have one-letter keys: "ac"
        // means 2 × 4 = 8 bytes.
        EXPECT_EQ(cache.hotSize(), 4 * kept.size()) << step.key;
    }
}

TEST_F(TileCacheTest, AReplacedOrRemovedTileIsNotServedFromMemory)
{
    // A limit of one entry lets the clean-up at the end remove "k" as soon as a newer tile exists.
    TileCache cache(settings(1), clock, timers);
    ASSERT_EQ(cache.open().error(), QString());
    const QString key = QStringLiteral("k");
    ASSERT_EQ(cache.putFor(key, "old", std::chrono::seconds(60)).error(), QString());
    // Serving the tile puts it in memory, and the next line confirms that. Without this the checks
    // below would pass with nothing to forget.
    ASSERT_EQ(servedBytes(*cache.openHit(key)), "old");
    ASSERT_TRUE(cache.openHit(key)->bytes.has_value());

    // Replaced by a new download: the new bytes, from memory again once served.
    ASSERT_EQ(cache.putFor(key, "new", std::chrono::seconds(60)).error(), QString());
    // Storing drops the old copy and does not put the new bytes in its place; that waits for the
    // next serving.
    EXPECT_EQ(cache.hotCount(), 0);
    EXPECT_EQ(servedBytes(*cache.openHit(key)), "new");
    EXPECT_EQ(servedBytes(*cache.openHit(key)), "new");

    // Removed by the clean-up (one entry at most): gone from memory too.
    clock.advanceMillis(1000);
    ASSERT_EQ(cache.putFor(QStringLiteral("other"), "x", std::chrono::seconds(60)).error(), QString());
    EXPECT_EQ(cache.cleanUp(), 1);
    EXPECT_FALSE(cache.openHit(key).has_value());
    // "other" is still cached but was never served, so it takes no memory, and the count and size
    // must both be back at zero.
    EXPECT_EQ(cache.hotCount(), 0);
    EXPECT_EQ(cache.hotSize(), 0);
}

} // namespace
