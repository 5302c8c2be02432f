#pragma once

#include "core/utils/clock.h"
#include "core/utils/open_file.h"
#include "core/utils/outcome.h"
#include "core/utils/timer_source.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

// One stored tile. The file name is never stored: it is the SHA-256 of the key, so nothing
// read from the index can point outside the cache directory.
struct TileCacheEntry {
    QString key;
    qint64 validUntilMs = 0;
    qint64 lastUsedMs = 0;
    // Validators of the upstream answer, sent back on the next download of the same URL.
    QByteArray etag;
    QByteArray lastModified;
    // The path of the entry's file, worked out at its first use (not kept in the index).
    QString filePath;
};

struct TileCacheHit {
    QString filePath;
    qint64 validUntilMs = 0;
    // The file itself, opened by openHit() (empty after lookup(), and when `bytes` is set).
    std::shared_ptr<const OpenFile> file;
    // The file's content, when openHit() found it among the recently served tiles kept in memory.
    std::optional<QByteArray> bytes;
    bool isStale(qint64 nowMs) const { return validUntilMs < nowMs; }
};

struct TileCacheSettings {
    QString directory;                                 // tile files
    QString indexPath;                                 // the JSON index
    std::chrono::milliseconds maxAge{2'592'000'000LL}; // 30 days since last use
    int maxEntries = 20'000;
    // Clean-up runs at most this often, after a lookup.
    std::chrono::milliseconds cleanupInterval{10'000};
    // Changes reach the index file at most this long after they happen (and when the cache
    // is destroyed).
    std::chrono::milliseconds indexSaveDelay{2'000};
    // Recently served tiles kept in memory, so that a hit on one sends it without opening its
    // file: at most hotBytes in all, none larger than hotTileMaxBytes, least recently served
    // dropped first. 0 keeps none.
    qint64 hotBytes = 16LL * 1024 * 1024;
    qint64 hotTileMaxBytes = 256LL * 1024;
};

// The proxy's disk cache: bytes under a key with a valid-until time and a last-use time.
// Lives on the proxy worker's thread; every call comes from there.
//
// Durability: a tile file is written to a temporary file and renamed into place before its
// entry exists, so an entry never points at a torn file. The index is written the same way
// (temporary file, then rename) and read tolerantly: a missing, truncated or corrupt index
// starts an empty cache, and malformed entries are skipped one by one. The timed saves are
// encoded and synced on a thread of the cache's own, never on the thread serving tiles.
class TileCache : public QObject {
    Q_OBJECT
public:
    // `timers` schedules the index save and the clean-up on this cache's thread.
    TileCache(TileCacheSettings settings, const Clock& clock, TimerSource& timers, QObject* parent = nullptr);
    ~TileCache() override;

    // Creates the directory and reads the index. Stray files of earlier runs are removed by
    // the first clean-up.
    // Fails with the error text when the directory cannot be used.
    Outcome<> open();

    // The entry's file and validity whether or not it has passed; records a use. An entry
    // whose file has gone is dropped and reported as absent. Schedules a clean-up when the
    // last one is at least cleanupInterval old.
    std::optional<TileCacheHit> lookup(const QString& key);
    // The same, with the entry's file opened: what is sent or read later is the file found now,
    // and finding it takes one system call instead of two (the hot path of cache hits). A tile
    // served recently comes as its bytes from memory instead, without touching the disk: the
    // files change only through this cache, which forgets a tile's copy whenever it writes or
    // removes the tile (a file deleted behind its back is noticed once its copy has aged out).
    std::optional<TileCacheHit> openHit(const QString& key);
    // The entry without recording a use.
    std::optional<TileCacheEntry> peek(const QString& key) const;

    // Stores `bytes` under `key`; fails with the error text (and the cache unchanged).
    Outcome<> put(const QString& key, const QByteArray& bytes, qint64 validUntilMs, const QByteArray& etag = {},
                  const QByteArray& lastModified = {});
    // Stores `bytes` valid for `validity` from now.
    Outcome<> putFor(const QString& key, const QByteArray& bytes, std::chrono::seconds validity);
    // Keeps the stored file and gives it a new validity (an upstream 304). False when the
    // entry or its file has gone.
    bool renew(const QString& key, qint64 validUntilMs, const QByteArray& etag = {},
               const QByteArray& lastModified = {});

    // Drops entries unused for maxAge, then the least recently used beyond maxEntries.
    // Answers how many entries went.
    int cleanUp();
    // Removes tile files no entry names, and temporary files of writes interrupted long ago.
    void removeStrayFiles();
    // Writes the index now (temporary file and rename), after any write still under way;
    // fails with the error text.
    Outcome<> saveIndex();

    int size() const { return static_cast<int>(_entries.size()); }
    // The tiles kept in memory and their bytes in all (for tests and diagnostics).
    int hotCount() const { return static_cast<int>(_hot.size()); }
    bool keepsInMemory(const QString& key) const { return _hot.contains(key); }
    qint64 hotSize() const { return _hotSize; }
    QString filePathFor(const QString& key) const;
    static QString fileNameFor(const QString& key);
    // Entries of the index file that were skipped as malformed, and whether the file as a
    // whole could not be read (both for diagnostics).
    int skippedOnLoad() const { return _skippedOnLoad; }
    bool indexWasCorrupt() const { return _indexWasCorrupt; }

private:
    std::optional<TileCacheHit> find(const QString& key, bool open);
    // Copies the entries here and writes them on the writer thread: the worker keeps
    // answering while the index is encoded and synced to disk.
    void saveIndexInBackground();
    static QByteArray indexBytes(const std::vector<TileCacheEntry>& entries);
    void loadIndex();
    void markDirty();
    void remove(const QString& key);
    // The memory copy of a tile: found (and marked most recently served), kept, forgotten.
    const QByteArray* hotTile(const QString& key);
    void keepHot(const QString& key, const QByteArray& bytes);
    void dropHot(const QString& key);
    void cancelTimer(TimerSource::TimerId& timer);

    TileCacheSettings _settings;
    const Clock& _clock;
    TimerSource& _timers;
    QHash<QString, TileCacheEntry> _entries;
    struct HotTile {
        QByteArray bytes;
        std::list<QString>::iterator use;
    };
    QHash<QString, HotTile> _hot;
    std::list<QString> _hotUse; // least recently served first
    qint64 _hotSize = 0;
    // One thread, so that index writes happen in the order they were made.
    std::unique_ptr<QThreadPool> _writer;
    // The pending index save and clean-up; 0 when none is scheduled.
    TimerSource::TimerId _saveTimer = 0;
    TimerSource::TimerId _cleanupTimer = 0;
    bool _dirty = false;
    qint64 _lastCleanupMs = std::numeric_limits<qint64>::min();
    bool _straySweepPending = false;
    int _skippedOnLoad = 0;
    bool _indexWasCorrupt = false;
};
