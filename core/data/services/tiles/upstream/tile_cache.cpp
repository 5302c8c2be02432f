/*
 * Stores tiles as files and tracks them in an in-memory index of validity, last use and HTTP
 * validators, with a smaller store of recently used tile bytes in front. open() loads the index
 * and comes before any lookup. Lookups and changes mark the index dirty; a timer then hands a
 * snapshot to a one-thread writer, and the destructor saves what is left. Expired tiles are still
 * returned with their validity time, so the caller judges freshness. Clean-up goes by last use and
 * entry count, not by expiry.
 */
#include "core/data/services/tiles/upstream/tile_cache.h"

#include "core/utils/log_categories.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kIndexVersion = 1;

// Matches the names fileNameFor() makes: a SHA-256 hash is 32 bytes, hence 64 lowercase hex
// digits. The stray sweep relies on this to tell tile files from others in the folder.
bool isCacheFileName(const QString& name)
{
    if (name.size() != 64)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure on
// the way leaves the previous index in place.
Outcome<> writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{file.errorString()};
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return Failure{error};
    }
    if (!file.commit())
        return Failure{file.errorString()};
    return Outcome<>::success();
}

// A tile file: written to a temporary file beside it and renamed over the final name, so a
// reader sees the old file or the new one, never a part. Unlike the index it is not synced
// to disk first: a tile lost to a power cut is simply fetched again.
Outcome<> writeTileFile(const QString& path, const QByteArray& bytes)
{
    // The temporary file lies in the same folder because a rename works only within one file
    // system. Its ".part" ending is what isAbandonedPart() looks for.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX.part"));
    if (!file.open())
        return Failure{file.errorString()};
    // flush() brings out write errors before the rename; otherwise a short file could take the
    // final name. On an early return QTemporaryFile deletes its file.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return Failure{file.errorString()};
    std::error_code error;
    std::filesystem::rename(file.fileName().toStdString(), path.toStdString(), error);
    if (error)
        return Failure{QString::fromStdString(error.message())};
    file.setAutoRemove(false); // renamed away
    return Outcome<>::success();
}

bool isAbandonedPart(const QFileInfo& info, const QDateTime& now)
{
    // A file exactly 3600 seconds old is kept, as is one dated in the future, whose age is
    // negative.
    return info.fileName().endsWith(QLatin1String(".part")) && info.lastModified().secsTo(now) > 3600;
}

// The whole of an open file as it is now; nothing when it cannot be read or its size changed.
std::optional<QByteArray> readWhole(const OpenFile& file)
{
    QByteArray bytes(file.size(), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        // pread() takes its own offset, so it does not move the position of the shared descriptor.
        // An interrupted call is retried; a result of 0 means the file ended before its recorded
        // size.
        const ssize_t n = ::pread(file.descriptor(), bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

} // namespace

TileCache::TileCache(TileCacheSettings settings, const Clock& clock, TimerSource& timers, QObject* parent)
    : QObject(parent)
    , _settings(std::move(settings))
    , _clock(clock)
    , _timers(timers)
    , _writer(std::make_unique<QThreadPool>())
{
    // With one thread, index snapshots are written in the order they were queued, so an older one
    // cannot land on top of a newer one.
    _writer->setMaxThreadCount(1);
    // Made once and kept: a thread started later might find no file left for its event loop.
    _writer->setExpiryTimeout(-1);
}

TileCache::~TileCache()
{
    // Background saves finish first; _dirty then tells whether anything changed after the last
    // snapshot. The timers are cancelled because their callbacks use this object.
    _writer->waitForDone();
    if (_dirty)
        (void)saveIndex();
    cancelTimer(_saveTimer);
    cancelTimer(_cleanupTimer);
}

void TileCache::cancelTimer(TimerSource::TimerId& timer)
{
    // An id of 0 stands for "no timer", and markDirty() and find() test for it before they start
    // one.
    if (timer != 0)
        _timers.cancel(timer);
    timer = 0;
}

// Fails only when a folder cannot be made. An unreadable or corrupt index is no failure: the cache
// then starts empty. The index may lie outside the tile directory, so its folder is created
// separately.
Outcome<> TileCache::open()
{
    if (_settings.directory.isEmpty())
        return Failure{QStringLiteral("no tile cache directory")};
    if (!QDir().mkpath(_settings.directory) || !QFileInfo(_settings.directory).isDir())
        return Failure{QStringLiteral("cannot create the tile cache directory ") + _settings.directory};
    const QString indexDir = QFileInfo(_settings.indexPath).absolutePath();
    if (!QDir().mkpath(indexDir))
        return Failure{QStringLiteral("cannot create the folder of the tile cache index ") + indexDir};
    loadIndex();
    // Stray files are swept by the first clean-up, off the start-up path.
    _straySweepPending = true;
    return Outcome<>::success();
}

QString TileCache::fileNameFor(const QString& key)
{
    // Hashing gives a name of fixed length with no special characters, whatever the key contains.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString TileCache::filePathFor(const QString& key) const
{
    return _settings.directory + QLatin1Char('/') + fileNameFor(key);
}

// Checks only that the tile's file exists; the hit carries no bytes and no open file.
std::optional<TileCacheHit> TileCache::lookup(const QString& key)
{
    return find(key, false);
}

// The hit carries the tile's bytes when it is small enough for memory, else an open file, which
// stays readable even if the tile is replaced or removed meanwhile.
std::optional<TileCacheHit> TileCache::openHit(const QString& key)
{
    return find(key, true);
}

std::optional<TileCacheHit> TileCache::find(const QString& key, bool open)
{
    const qint64 now = _clock.nowMillis();
    // The minimum value means that no clean-up has run yet; it is tested first because subtracting
    // it from `now` could overflow. A non-zero timer id means a clean-up is already queued.
    if (_cleanupTimer == 0
        && (_lastCleanupMs == std::numeric_limits<qint64>::min()
            || now - _lastCleanupMs >= _settings.cleanupInterval.count())) {
        // Off the request path: the answer to this lookup goes out first.
        _cleanupTimer = _timers.start(std::chrono::milliseconds::zero(), this, [this] {
            _cleanupTimer = 0;
            _lastCleanupMs = _clock.nowMillis();
            if (_straySweepPending) {
                _straySweepPending = false;
                removeStrayFiles();
            }
            cleanUp();
        });
    }

    const auto it = _entries.find(key);
    if (it == _entries.end())
        return std::nullopt;
    // Entries from the index have no path yet. It is worked out at first use and kept, which saves
    // a hash on later lookups.
    if (it->filePath.isEmpty())
        it->filePath = filePathFor(key);
    const QString path = it->filePath;
    if (open) {
        // A tile in memory is served without touching the disk.
        if (const QByteArray* bytes = hotTile(key)) {
            it->lastUsedMs = now;
            markDirty();
            return TileCacheHit{path, it->validUntilMs, nullptr, *bytes};
        }
    }
    std::shared_ptr<const OpenFile> file;
    // An entry whose file is gone, or cannot be opened when `open` is set, is stale: it is
    // forgotten and the lookup counts as a miss. `it` is invalid after the erase.
    if (open ? !(file = OpenFile::open(path)) : !QFileInfo::exists(path)) {
        _entries.erase(it);
        dropHot(key);
        markDirty();
        return std::nullopt;
    }
    it->lastUsedMs = now;
    markDirty();
    // The second limit matters too: a tile larger than the whole budget would push out all the
    // others and then itself. If reading fails, the open file is returned instead.
    if (file && file->size() <= _settings.hotTileMaxBytes && file->size() <= _settings.hotBytes) {
        if (std::optional<QByteArray> bytes = readWhole(*file)) {
            keepHot(key, *bytes);
            return TileCacheHit{path, it->validUntilMs, nullptr, std::move(bytes)};
        }
    }
    return TileCacheHit{path, it->validUntilMs, std::move(file)};
}

const QByteArray* TileCache::hotTile(const QString& key)
{
    const auto it = _hot.find(key);
    if (it == _hot.end())
        return nullptr;
    // splice() moves the node to the recently used end without invalidating the stored iterator.
    // The pointer returned below lasts only until _hot changes, so callers copy the bytes at once.
    _hotUse.splice(_hotUse.end(), _hotUse, it->use);
    return &it->bytes;
}

void TileCache::keepHot(const QString& key, const QByteArray& bytes)
{
    // Dropping an earlier copy first keeps the key from being listed, and its size counted, twice.
    dropHot(key);
    _hotUse.push_back(key);
    _hot.insert(key, HotTile{bytes, std::prev(_hotUse.end())});
    _hotSize += bytes.size();
    // With a budget of 100 and tiles of 60 and 30 held, adding 40 makes 130; the oldest, 60, goes
    // and 70 remain.
    while (_hotSize > _settings.hotBytes && !_hotUse.empty())
        dropHot(_hotUse.front());
}

void TileCache::dropHot(const QString& key)
{
    const auto it = _hot.find(key);
    if (it == _hot.end())
        return;
    _hotSize -= it->bytes.size();
    // `key` may refer to the very list node erased here, as in keepHot(), so it must not be read
    // after this line.
    _hotUse.erase(it->use);
    _hot.erase(it);
}

// Unlike lookup(), this neither counts as a use nor checks that the file exists.
std::optional<TileCacheEntry> TileCache::peek(const QString& key) const
{
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd())
        return std::nullopt;
    return *it;
}

Outcome<> TileCache::put(const QString& key, const QByteArray& bytes, qint64 validUntilMs, const QByteArray& etag,
                         const QByteArray& lastModified)
{
    // The memory copy goes first: a failed write may have replaced the file all the same.
    dropHot(key);
    // The entry changes only once the file is in place, so a failed write never adds an entry
    // without a file.
    if (Outcome<> written = writeTileFile(filePathFor(key), bytes); !written)
        return written;
    TileCacheEntry& entry = _entries[key];
    entry.key = key;
    entry.validUntilMs = validUntilMs;
    entry.lastUsedMs = _clock.nowMillis();
    // Validators are replaced even by empty values, since they belong to the new bytes; renew()
    // keeps the old ones instead.
    entry.etag = etag;
    entry.lastModified = lastModified;
    markDirty();
    return Outcome<>::success();
}

Outcome<> TileCache::putFor(const QString& key, const QByteArray& bytes, std::chrono::seconds validity)
{
    // The index counts in milliseconds: 60 seconds become 60000.
    return put(key, bytes, _clock.nowMillis() + validity.count() * 1000);
}

// Extends a tile's validity without rewriting its bytes. False means there is no tile to extend,
// either because the key is unknown or because its file has vanished.
bool TileCache::renew(const QString& key, qint64 validUntilMs, const QByteArray& etag, const QByteArray& lastModified)
{
    const auto it = _entries.find(key);
    if (it == _entries.end())
        return false;
    if (!QFileInfo::exists(filePathFor(key))) {
        _entries.erase(it);
        dropHot(key);
        markDirty();
        return false;
    }
    it->validUntilMs = validUntilMs;
    it->lastUsedMs = _clock.nowMillis();
    // An answer that leaves out a validator does not erase the stored one, as the bytes are still
    // the same.
    if (!etag.isEmpty())
        it->etag = etag;
    if (!lastModified.isEmpty())
        it->lastModified = lastModified;
    markDirty();
    return true;
}

int TileCache::cleanUp()
{
    const qint64 cutoff = _clock.nowMillis() - _settings.maxAge.count();
    // Keys are collected first because remove() changes _entries, which would upset the iteration.
    std::vector<QString> doomed;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (it->lastUsedMs < cutoff)
            doomed.push_back(it.key());
    }
    for (const QString& key : doomed)
        remove(key);
    int removed = static_cast<int>(doomed.size());

    // With 1030 entries and a limit of 1000, the 30 least recently used go.
    const qsizetype excess = _entries.size() - _settings.maxEntries;
    if (excess > 0) {
        std::vector<std::pair<qint64, QString>> byUse;
        byUse.reserve(_entries.size());
        for (auto it = _entries.cbegin(); it != _entries.cend(); ++it)
            byUse.emplace_back(it->lastUsedMs, it.key());
        // Puts the `excess` oldest entries in front, in no particular order, which is cheaper than
        // a full sort. Equal times are ordered by key.
        std::nth_element(byUse.begin(), byUse.begin() + excess, byUse.end());
        for (qsizetype i = 0; i < excess; ++i)
            remove(byUse[i].second);
        removed += static_cast<int>(excess);
    }
    return removed;
}

// `key` is still needed after the entry is gone, so callers pass a copy and not a reference to the
// entry's own key.
void TileCache::remove(const QString& key)
{
    _entries.remove(key);
    dropHot(key);
    QFile::remove(filePathFor(key));
    markDirty();
}

void TileCache::markDirty()
{
    _dirty = true;
    // The delay counts from the first change and later ones join the same save, so steady traffic
    // cannot put it off for ever.
    if (_saveTimer != 0)
        return;
    _saveTimer = _timers.start(_settings.indexSaveDelay, this, [this] {
        _saveTimer = 0;
        saveIndexInBackground();
    });
}

void TileCache::saveIndexInBackground()
{
    // The writer thread works on this copy and never touches _entries, so the index needs no lock.
    // A change made after the snapshot sets _dirty again.
    std::vector<TileCacheEntry> entries(_entries.cbegin(), _entries.cend());
    _dirty = false;
    _writer->start([entries = std::move(entries), path = _settings.indexPath] {
        if (const Outcome<> saved = writeAtomically(path, indexBytes(entries)); !saved)
            qCWarning(lcTilesUpstream).noquote() << "❌ Tile cache index not saved:" << saved.error();
    });
}

Outcome<> TileCache::saveIndex()
{
    // An older snapshot still being written could otherwise replace the newer index saved here.
    _writer->waitForDone();
    const std::vector<TileCacheEntry> entries(_entries.cbegin(), _entries.cend());
    if (Outcome<> written = writeAtomically(_settings.indexPath, indexBytes(entries)); !written)
        return written;
    // Reached only after a successful write; on failure the index stays dirty and the pending
    // timer stays set.
    _dirty = false;
    cancelTimer(_saveTimer);
    return Outcome<>::success();
}

QByteArray TileCache::indexBytes(const std::vector<TileCacheEntry>& all)
{
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const TileCacheEntry& entry : all) {
        nlohmann::ordered_json item;
        item["key"] = entry.key.toStdString();
        item["validUntil"] = entry.validUntilMs;
        item["lastUsed"] = entry.lastUsedMs;
        // Empty validators are left out, and loadIndex() reads a missing one as empty.
        if (!entry.etag.isEmpty())
            item["etag"] = entry.etag.toStdString();
        if (!entry.lastModified.isEmpty())
            item["lastModified"] = entry.lastModified.toStdString();
        entries.push_back(std::move(item));
    }
    nlohmann::ordered_json root;
    root["version"] = kIndexVersion;
    root["entries"] = std::move(entries);
    // Invalid UTF-8 cannot come from QString, but keep the writer from throwing regardless.
    return QByteArray::fromStdString(root.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void TileCache::loadIndex()
{
    _entries.clear();
    _hot.clear();
    _hotUse.clear();
    _hotSize = 0;
    _skippedOnLoad = 0;
    _indexWasCorrupt = false;
    QFile file(_settings.indexPath);
    // A missing index is the normal first start and is not reported as corrupt.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        _indexWasCorrupt = true;
        qCWarning(lcTilesUpstream).noquote() << "❌ Tile cache index unreadable, starting empty:" << file.errorString();
        return;
    }
    const QByteArray data = file.readAll();
    // The final `false` turns parse exceptions off; bad JSON gives a discarded value, tested
    // below.
    const auto root = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("entries") || !root["entries"].is_array()) {
        _indexWasCorrupt = true;
        qCWarning(lcTilesUpstream).noquote() << "❌ Tile cache index corrupt, starting empty:" << _settings.indexPath;
        return;
    }
    const auto& entries = root["entries"];
    _entries.reserve(static_cast<qsizetype>(entries.size()));
    // A bad item is skipped and counted while the rest still load. Key and both times are
    // required, and a time such as 12.5 fails the integer test; a validator of the wrong type is
    // merely ignored.
    for (const auto& item : entries) {
        if (!item.is_object()) {
            ++_skippedOnLoad;
            continue;
        }
        const auto key = item.find("key");
        const auto validUntil = item.find("validUntil");
        const auto lastUsed = item.find("lastUsed");
        if (key == item.end() || !key->is_string() || key->get_ref<const std::string&>().empty()
            || validUntil == item.end() || !validUntil->is_number_integer() || lastUsed == item.end()
            || !lastUsed->is_number_integer()) {
            ++_skippedOnLoad;
            continue;
        }
        TileCacheEntry entry;
        entry.key = QString::fromStdString(key->get<std::string>());
        entry.validUntilMs = validUntil->get<qint64>();
        entry.lastUsedMs = lastUsed->get<qint64>();
        if (const auto etag = item.find("etag"); etag != item.end() && etag->is_string())
            entry.etag = QByteArray::fromStdString(etag->get<std::string>());
        if (const auto modified = item.find("lastModified"); modified != item.end() && modified->is_string())
            entry.lastModified = QByteArray::fromStdString(modified->get<std::string>());
        // If a key occurs twice, the later item wins. Whether the tile's file exists is left for
        // find() to check.
        _entries.insert(entry.key, std::move(entry));
    }
}

void TileCache::removeStrayFiles()
{
    // Tile files no entry names (left by a run whose index change never reached the disk),
    // and temporary files of writes interrupted long ago (a recent one may belong to a worker
    // that is still stopping). Unsorted listing: this runs over every file of a full cache.
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(_settings.directory.toStdString(), error);
    if (error)
        return;
    // Hashes turn only one way, so a file name cannot be traced to its key; the names of all
    // entries are computed instead and compared.
    QSet<QString> known;
    known.reserve(_entries.size());
    for (auto entry = _entries.cbegin(); entry != _entries.cend(); ++entry)
        known.insert(fileNameFor(entry.key()));
    const QDateTime now = _clock.nowUtc();
    std::vector<fs::path> doomed;
    for (const fs::directory_entry& file : it) {
        if (!file.is_regular_file(error))
            continue;
        const QString name = QString::fromStdString(file.path().filename().string());
        // A file that is neither named like a tile nor an old ".part" is left alone, which
        // protects an index kept in the same folder.
        const bool stray = isCacheFileName(name)
                               ? !known.contains(name)
                               : isAbandonedPart(QFileInfo(QString::fromStdString(file.path().string())), now);
        if (stray)
            doomed.push_back(file.path());
    }
    // Removal waits until the listing is over, so the folder does not change under the iterator. A
    // file that cannot be removed does not stop the rest.
    for (const fs::path& path : doomed)
        fs::remove(path, error);
}
