/*
 * Keeps typed preferences in one SQLite table and answers reads from a copy of it in memory.
 * Opening tries the file, fills a new table from an INI file when there is one, prepares the write
 * statements and loads the rows. A file judged unreadable is closed and renamed, and a second
 * attempt starts a new one that takes in the rows salvaged from the old. A write goes to the table
 * first, then the entry's old state is noted for a possible rollback, and last the copy changes,
 * so a refused write leaves the copy as it was. Outside a transaction each kept write asks a
 * worker thread for a checkpoint; inside one, only the commit does.
 */
#include "core/data/storage/sqlite_preference_store.h"

#include "core/data/storage/sqlite_salvage.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVariant>

#include <atomic>
#include <cmath>
#include <limits>

#include <sqlite3.h>

namespace {

// `value` has no declared type, so SQLite keeps what was bound: the integer 1 and the text "1"
// stay different, and the getters rely on that when they check the value's type.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS preferences(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)";
constexpr const char* kHasTable = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'preferences'";
// The checkpoint runs on a thread of its own and may wait.
constexpr int kCheckpointBusyTimeoutMs = 1000;

// `rc` matters only without a handle; with one, the connection's own message says more. Call it
// before anything else runs on the connection, since a later call replaces that message.
QString errorText(sqlite3* db, int rc)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// The file is not a database we can use: set it aside. Every other failure (busy, no permission,
// I/O) leaves it where it is.
bool meansUnreadable(int rc)
{
    // The low byte is the primary code and the higher ones the detail: 779 (SQLITE_CORRUPT_INDEX)
    // & 0xff = 11, SQLITE_CORRUPT, while 266 (SQLITE_IOERR_READ) gives 10, SQLITE_IOERR, which is
    // not listed.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR
           || primary == SQLITE_CANTOPEN || primary == SQLITE_FORMAT || primary == SQLITE_SCHEMA;
}

// JSON keeps the borders between elements whatever they contain: the two texts a and b,c become
// ["a","b,c"].
QString encodeList(const QStringList& list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// All or nothing: text that is not a JSON array, or one element that is not a string, gives
// nothing. ["a",1] does not read as a list of just "a"; [] is a valid empty list.
std::optional<QStringList> decodeList(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isString())
            return std::nullopt;
        list << element.toString();
    }
    return list;
}

// The first free name of `base`, `base`-2, `base`-3 ...
QString freeName(const QString& base)
{
    QString name = base;
    // QFile::rename does not replace an existing file, so the callers need a name that is free.
    // With x and x-2 taken, the loop stops at x-3.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

// One SQLite connection and its prepared statements.
class SqlitePreferenceStore::Connection {
public:
    ~Connection()
    {
        // Statements go before the connection: sqlite3_close refuses to close while one is still
        // alive. Finalizing or closing null does nothing, so a connection that was only half set
        // up can be destroyed too.
        for (sqlite3_stmt* statement : {upsert, erase})
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    // SQLITE_OK, or the code of the first failure (with `error` set).
    int exec(const char* sql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            error = message ? QString::fromUtf8(message) : errorText(db, rc);
        // SQLite allocated the message, so SQLite frees it; the text was copied into `error` just
        // before. Null is accepted.
        sqlite3_free(message);
        return rc;
    }

    int prepare(const char* sql, sqlite3_stmt** statement)
    {
        // -1 reads the SQL up to its terminating zero. On failure SQLite sets the statement to
        // null, so callers may finalize it whatever the result.
        const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
        if (rc != SQLITE_OK)
            error = errorText(db, rc);
        return rc;
    }

    sqlite3* db = nullptr;
    // Null until the table exists, because preparing against a missing table fails. `_write` and
    // `_carryOver` share this statement.
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* erase = nullptr;
    // Text of the last failure. A later success does not clear it, so read it only after a call
    // that failed.
    QString error;
};

// Brings kept writes from the write-ahead log into the database file, with its own connection on
// a thread of its own: the log and the file are synced to disk there (two fsyncs), so the
// caller's thread never waits for the disk and a power cut loses at most the writes of the last
// moments. At most one checkpoint runs and one waits; writes meanwhile share the waiting one.
class SqlitePreferenceStore::Checkpointer {
public:
    explicit Checkpointer(QString path) : _path(std::move(path))
    {
        // One thread runs the jobs one after another, which is why `_db` needs no lock and can be
        // opened without SQLite's mutexes. The thread never expires while idle.
        _pool.setMaxThreadCount(1);
        _pool.setExpiryTimeout(-1);
    }
    ~Checkpointer()
    {
        // Jobs use `_db` and `this`, so they must all have ended before the connection is closed
        // and the members go.
        _pool.waitForDone();
        sqlite3_close(_db);
    }

    void request()
    {
        // The flag means that a job is queued and has not begun. Its writer has already committed,
        // so whoever finds it set can leave: that job will start later and see the write too.
        if (_queued.exchange(true))
            return;
        _pool.start([this] {
            // Cleared before the work, not after it: a write that lands during the checkpoint may
            // be missed by it and must be able to queue another. Three writes during one run lead
            // to a single further run.
            _queued = false;
            run();
        });
    }

private:
    // On the pool's one thread only.
    void run()
    {
        // Opened at the first request and then kept. Without the CREATE flag, a database file that
        // is gone is not made anew here.
        if (!_db) {
            const QByteArray path = QFile::encodeName(_path);
            if (sqlite3_open_v2(path.constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                != SQLITE_OK) {
                report(QStringLiteral("not opened: ") + errorText(_db, SQLITE_CANTOPEN));
                // SQLite usually hands out a handle even when opening fails, and it has to be
                // closed. Null in `_db` makes the next request try again.
                sqlite3_close(_db);
                _db = nullptr;
                return;
            }
            sqlite3_busy_timeout(_db, kCheckpointBusyTimeoutMs);
            // A connection learns that the file is in WAL mode when it first reads it; before
            // that a checkpoint does nothing.
            if (sqlite3_exec(_db, "PRAGMA journal_mode", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close(_db);
                _db = nullptr; // tried again at the next write
                return;
            }
        }
        // PASSIVE copies what it can without waiting for readers or writers. What remains in the
        // log, or a BUSY answer, is left to a later request and is not reported.
        const int rc = sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            report(errorText(_db, rc));
    }

    void report(const QString& error)
    {
        // Once: a disk that refuses keeps refusing.
        if (!_reported.exchange(true))
            qCWarning(lcStorage).noquote() << "Preferences database" << _path << "not synced to disk:" << error;
    }

    QString _path;
    QThreadPool _pool;
    std::atomic<bool> _queued = false;
    std::atomic<bool> _reported = false;
    sqlite3* _db = nullptr;
};

namespace {

// Resets the statement (and its bindings) however the scope is left.
class StatementUse {
public:
    // The statement is borrowed, and the connection that owns it must outlive this object. One use
    // covers one execution: bind, step, then leave the scope.
    explicit StatementUse(sqlite3_stmt* statement) : _statement(statement) {}
    ~StatementUse()
    {
        sqlite3_reset(_statement);
        // A reset alone keeps the old bindings. `_carryOver` and `_migrateFromIni` store NULL by
        // binding nothing, so a value left from the row before would otherwise be written again.
        sqlite3_clear_bindings(_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    void bindText(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // TRANSIENT makes SQLite copy the bytes, which is needed because `utf8` is gone when this
        // returns, before the statement is stepped. A null QString is stored as empty text, not as
        // NULL.
        sqlite3_bind_text(_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* _statement;
};

QString columnText(sqlite3_stmt* statement, int column)
{
    // Ask for the text first and its length second: the first call may convert the value to UTF-8,
    // and the length is that of the converted form. A NULL column yields an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

} // namespace

SqlitePreferenceStore::Kind SqlitePreferenceStore::_kindOf(sqlite3_stmt* statement, int column)
{
    // Compared as the bytes they are: no text is made for each row.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const QLatin1String type(text, sqlite3_column_bytes(statement, column));
    // Built once, on the first row. These names are the ones the setters and the INI import write,
    // so a new type needs an entry here or its rows load as Unknown.
    static const std::pair<QString, Kind> kKinds[] = {{kTypeString, Kind::String},
                                                      {kTypeBool, Kind::Bool},
                                                      {kTypeInt, Kind::Int},
                                                      {kTypeDouble, Kind::Double},
                                                      {kTypeStringList, Kind::StringList},
                                                      {kTypeIni, Kind::Ini}};
    for (const auto& [name, kind] : kKinds) {
        if (type == name)
            return kind;
    }
    return Kind::Unknown;
}

// Does not fail outwardly: when no database could be opened `_db` stays null, which `isOpen`
// tells, and the store goes on with nothing to read and every write refused.
SqlitePreferenceStore::SqlitePreferenceStore(const QString& dbPath, const QString& iniPath, const Clock& clock)
    : _dbPath(dbPath), _iniPath(iniPath), _clock(clock)
{
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    _open();
}

SqlitePreferenceStore::~SqlitePreferenceStore()
{
    // The checkpoint in flight first; closing the last connection then folds the log in.
    _checkpointer.reset();
}

QString SqlitePreferenceStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.db");
}

bool SqlitePreferenceStore::isOpen() const
{
    return _db != nullptr;
}

void SqlitePreferenceStore::_open()
{
    // Opening runs with the longer timeout set in `_openAndCheck`; the short one for writes
    // replaces it only once everything is loaded.
    _openWithCheck();
    if (!_db) {
        // `_openError` can still be empty here, for instance when a file was judged unreadable
        // after it had been opened, since that path leaves its text in the connection's `error`.
        reportFailure(_openError.isEmpty() ? QStringLiteral("the preferences database cannot be opened") : _openError);
        return;
    }
    sqlite3_busy_timeout(_db->db, kWriteBusyTimeoutMs);
    _checkpointer = std::make_unique<Checkpointer>(_dbPath);
}

// Makes at most two attempts. A failed first one leaves `_db` set when the file should be moved
// away and null when it must stay; after a failed second one `_db` is always dropped.
void SqlitePreferenceStore::_openWithCheck()
{
    if (_openAndCheck())
        return;
    if (!_db) {
        // Not a database problem (busy, permissions, I/O): the file stays as it is.
        return;
    }
    qCWarning(lcStorage).noquote() << "Preferences database" << _dbPath << "cannot be read:" << _db->error;
    // Close before renaming: Windows does not let a file be renamed while SQLite holds it open.
    // Closing may also fold in and delete the write-ahead log.
    _db.reset();
    _setAsideCorrupt();
    if (!_openAndCheck()) {
        qCWarning(lcStorage).noquote() << "No preferences database could be started at" << _dbPath << ":"
                                       << (_db ? _db->error : QStringLiteral("cannot open"));
        _db.reset();
        return;
    }
    // Empty when the rename failed. The second attempt then opened the same file again, and there
    // is nothing to copy from.
    if (!_setAside.isEmpty())
        _carryOver(_setAside);
}

// True when the database is open, checked and ready. On false, `_db` is kept (with its error)
// only when the file itself is unreadable and should be set aside.
bool SqlitePreferenceStore::_openAndCheck()
{
    auto connection = std::make_unique<Connection>();
    const QByteArray path = QFile::encodeName(_dbPath);
    int rc = sqlite3_open_v2(path.constData(), &connection->db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        connection->error = errorText(connection->db, rc);
        _openError = connection->error;
        qCWarning(lcStorage).noquote() << "Preferences database" << _dbPath << "not opened:" << connection->error;
        // A path that cannot be opened and has no file behind it, such as one in a missing folder,
        // leaves nothing to set aside, so it counts as a plain failure.
        if (meansUnreadable(rc) && QFileInfo::exists(_dbPath))
            _db = std::move(connection);
        return false;
    }
    // From here on result codes carry their detail in the higher bits, so compare them through
    // `meansUnreadable` or after masking.
    sqlite3_extended_result_codes(connection->db, 1);
    sqlite3_busy_timeout(connection->db, kOpenBusyTimeoutMs);

    // Opening alone does not read the file. This is the first statement to do so, and a file that
    // is no database shows itself here.
    rc = connection->exec("PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK)
        rc = connection->exec("PRAGMA synchronous=NORMAL");
    // Checkpoints (and their fsyncs) belong to the store's own thread, never to a commit here.
    if (rc == SQLITE_OK)
        rc = connection->exec("PRAGMA wal_autocheckpoint=0");
    bool hasTable = false;
    if (rc == SQLITE_OK) {
        sqlite3_stmt* table = nullptr;
        rc = connection->prepare(kHasTable, &table);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(table);
            hasTable = rc == SQLITE_ROW;
            // A row and the end of the rows are both successes here: `hasTable` already holds the
            // answer, and `rc` goes back to meaning only whether something failed.
            rc = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? SQLITE_OK : rc;
            sqlite3_finalize(table);
        }
    }
    if (rc != SQLITE_OK) {
        if (meansUnreadable(rc)) {
            _db = std::move(connection);
        } else {
            _openError = connection->error;
            qCWarning(lcStorage).noquote() << "Preferences database" << _dbPath << "not opened:" << connection->error;
        }
        return false;
    }

    // Handed over now because `_migrateFromIni` and `_loadAll` work on `_db`. The migration may
    // drop it again, hence the check after that call.
    _db = std::move(connection);
    if (!hasTable) {
        _migrateFromIni();
        if (!_db)
            return false;
    }
    // One statement both inserts and replaces. It can be prepared only now that the table exists,
    // and a table without these columns makes it fail with SQLITE_ERROR, which counts as
    // unreadable.
    rc = _db->prepare("INSERT INTO preferences(key, type, value) VALUES(?1, ?2, ?3) "
                      "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                      &_db->upsert);
    if (rc == SQLITE_OK)
        rc = _db->prepare("DELETE FROM preferences WHERE key = ?1", &_db->erase);
    if (rc == SQLITE_OK)
        rc = _loadAll();
    if (rc != SQLITE_OK) {
        // A table of another shape: not ours to use.
        if (!meansUnreadable(rc)) {
            _openError = _db->error;
            qCWarning(lcStorage).noquote() << "Preferences database" << _dbPath << "not opened:" << _db->error;
            _db.reset();
        }
        return false;
    }
    return true;
}

void SqlitePreferenceStore::_setAsideCorrupt()
{
    const QString stamp = _clock.nowUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
    const QString aside = freeName(_dbPath + QStringLiteral(".corrupt-") + stamp);
    // On failure `_setAside` stays empty, which keeps `_carryOver` from running.
    if (!QFile::rename(_dbPath, aside)) {
        qCWarning(lcStorage).noquote() << "Preferences database" << _dbPath << "could not be moved to" << aside;
        return;
    }
    // The write-ahead log belongs to the file set aside; the shared-memory index is rebuilt.
    const QString wal = _dbPath + QStringLiteral("-wal");
    // SQLite finds a log by the database's name plus "-wal", so it has to move under the matching
    // new name for its writes to be readable there. It may be absent if closing already folded it
    // in.
    if (QFileInfo::exists(wal))
        QFile::rename(wal, aside + QStringLiteral("-wal"));
    QFile::remove(_dbPath + QStringLiteral("-shm"));
    _setAside = aside;
    qCWarning(lcStorage).noquote() << "Preferences database" << _dbPath << "was unreadable; moved to" << aside
                                   << "and a new one started";
}

// Copies in a single transaction: if one of 40 rows is refused, none of the 40 is kept. A failure
// here is only logged, and the new database stays open and in use.
void SqlitePreferenceStore::_carryOver(const QString& aside)
{
    const SqliteSalvage::Result salvage = SqliteSalvage::read(aside);
    // With 10 rows read and an index count of 12, the last message says "Carried 10 preferences of
    // 12"; without a count the second number is left out.
    const QString total = salvage.indexedCount ? QStringLiteral(" of %1").arg(*salvage.indexedCount) : QString();
    if (salvage.rows.empty()) {
        qCWarning(lcStorage).noquote() << "No preference could be read from" << aside
                                       << (salvage.error.isEmpty() ? QString() : QStringLiteral(": ") + salvage.error);
        return;
    }
    int rc = _db->exec("BEGIN IMMEDIATE");
    for (std::size_t i = 0; rc == SQLITE_OK && i < salvage.rows.size(); ++i) {
        const SqliteSalvage::Row& row = salvage.rows[i];
        // Lives for one turn of the loop, so the statement is reset before the next row and before
        // COMMIT. Being an upsert, a salvaged row replaces an entry just imported from the INI
        // file under the same key.
        StatementUse use(_db->upsert);
        use.bindText(1, row.key);
        use.bindText(2, row.type);
        // Bound by its own type so that the value reads back as before: a bool saved as text would
        // be turned down by `getBool`, which wants an integer.
        switch (row.value.typeId()) {
        case QMetaType::LongLong:
            sqlite3_bind_int64(_db->upsert, 3, row.value.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(_db->upsert, 3, row.value.toDouble());
            break;
        case QMetaType::QString:
            use.bindText(3, row.value.toString());
            break;
        default:
            break; // NULL
        }
        rc = sqlite3_step(_db->upsert) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(_db->db);
    }
    if (rc == SQLITE_OK)
        rc = _db->exec("COMMIT");
    if (rc != SQLITE_OK) {
        // Taken before the ROLLBACK, which would replace the connection's message.
        const QString error = errorText(_db->db, rc);
        // Autocommit is off only while a transaction is open. Some failures, a full disk for
        // example, can make SQLite end the transaction itself, and a ROLLBACK would then be an
        // error.
        if (!sqlite3_get_autocommit(_db->db))
            _db->exec("ROLLBACK");
        qCWarning(lcStorage).noquote() << "The" << salvage.rows.size() << "preferences read from" << aside
                                       << "could not be carried over:" << error;
        return;
    }
    // `_openAndCheck` filled the copy before these rows were added, so it is loaded again.
    if (_loadAll() != SQLITE_OK) {
        qCWarning(lcStorage).noquote() << "Preferences carried over from" << aside
                                       << "cannot be read back:" << _db->error;
        return;
    }
    qCWarning(lcStorage).noquote() << "Carried" << salvage.rows.size() << QStringLiteral("preferences%1").arg(total)
                                   << "over from" << aside << "into the new database;" << salvage.damagedStretches
                                   << "damaged stretches could not be read";
}

// Creates the table, with or without an INI file. Table and imported rows commit together and the
// INI file is renamed only afterwards, so a crash before the commit leaves the INI file in place
// and no table, and the next start imports again.
void SqlitePreferenceStore::_migrateFromIni()
{
    bool haveIni = !_iniPath.isEmpty() && QFileInfo::exists(_iniPath);
    // IMMEDIATE takes the write lock at once, so no other process can create the table between the
    // check below and the CREATE.
    int rc = _db->exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK && haveIni) {
        // Another process may have made the table while this one waited for the lock.
        sqlite3_stmt* table = nullptr;
        rc = _db->prepare(kHasTable, &table);
        if (rc == SQLITE_OK && sqlite3_step(table) == SQLITE_ROW)
            haveIni = false;
        sqlite3_finalize(table);
    }
    if (rc == SQLITE_OK)
        rc = _db->exec(kSchema);
    int imported = 0;
    bool damaged = false;
    if (rc == SQLITE_OK && haveIni) {
        sqlite3_stmt* insert = nullptr;
        rc = _db->prepare("INSERT INTO preferences(key, type, value) VALUES(?1, ?2, ?3)", &insert);
        const SettingsPreferenceStore ini(_iniPath);
        damaged = ini.damaged();
        const QStringList keys = ini.keys();
        for (qsizetype i = 0; rc == SQLITE_OK && i < keys.size(); ++i) {
            const QVariant raw = ini.rawValue(keys.at(i));
            StatementUse use(insert);
            use.bindText(1, keys.at(i));
            // A list is the one type known for certain here, so it gets its real type. Anything
            // else is kept as text marked "ini" and interpreted by the getter that asks for it; a
            // value with no text form is stored as NULL.
            if (raw.typeId() == QMetaType::QStringList) {
                use.bindText(2, kTypeStringList);
                use.bindText(3, encodeList(raw.toStringList()));
            } else {
                use.bindText(2, kTypeIni);
                if (raw.isValid() && raw.canConvert<QString>())
                    use.bindText(3, raw.toString());
            }
            rc = sqlite3_step(insert) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(_db->db);
            if (rc != SQLITE_OK)
                _db->error = errorText(_db->db, rc);
            ++imported;
        }
        sqlite3_finalize(insert);
    }
    if (rc == SQLITE_OK)
        rc = _db->exec("COMMIT");
    if (rc != SQLITE_OK) {
        _db->exec("ROLLBACK");
        qCWarning(lcStorage).noquote() << "Preferences database" << _dbPath << "could not be set up:" << _db->error;
        _openError = _db->error;
        // Dropping the connection tells the callers that the file itself is not to blame and must
        // stay where it is.
        if (!meansUnreadable(rc))
            _db.reset();
        return;
    }
    // Also reached when another process made the table first; the INI file is then left alone
    // here.
    if (!haveIni)
        return;
    if (damaged)
        qCWarning(lcStorage).noquote() << "Preferences file" << _iniPath << "was damaged; imported the" << imported
                                       << "entries it still holds";
    const QString migrated = freeName(_iniPath + QStringLiteral(".migrated"));
    // If the rename fails the INI file stays under its name but is not imported again, because the
    // table now exists.
    if (QFile::rename(_iniPath, migrated))
        qCInfo(lcStorage).noquote() << "Imported" << imported << "preferences from" << _iniPath << "; the file is now"
                                    << migrated;
    else
        qCWarning(lcStorage).noquote() << "Imported" << imported << "preferences from" << _iniPath
                                       << "but could not rename it to" << migrated;
}

// Replaces the whole copy and returns SQLITE_OK or the first failure, in which case the copy is
// left empty rather than partly filled.
int SqlitePreferenceStore::_loadAll()
{
    _entries.clear();
    sqlite3_stmt* all = nullptr;
    int rc = _db->prepare("SELECT key, type, value FROM preferences", &all);
    // Each step sets `rc` to SQLITE_ROW, and the body puts it back to SQLITE_OK so that the loop
    // goes on. It ends with SQLITE_DONE after the last row or with an error code.
    while (rc == SQLITE_OK && (rc = sqlite3_step(all)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        // A row of an unknown type is kept too: the getters skip it, but `keys` and `contains`
        // still report it.
        Entry entry{_kindOf(all, 1), {}};
        // This is how SQLite stored the value, which need not match the `type` column. The getters
        // compare the two.
        switch (sqlite3_column_type(all, 2)) {
        case SQLITE_INTEGER:
            entry.value = QVariant::fromValue(qint64(sqlite3_column_int64(all, 2)));
            break;
        case SQLITE_FLOAT:
            entry.value = sqlite3_column_double(all, 2);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            entry.value = columnText(all, 2);
            break;
        default:
            break;
        }
        _entries.insert_or_assign(columnText(all, 0), std::move(entry));
    }
    if (rc == SQLITE_DONE)
        rc = SQLITE_OK;
    else if (rc != SQLITE_OK)
        _db->error = errorText(_db->db, rc);
    sqlite3_finalize(all);
    // The scan read every page of the table; counting walks the key index, and the two must
    // agree (a damaged index would fail later writes).
    if (rc == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        rc = _db->prepare("SELECT count(*) FROM preferences", &count);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(count);
            // Rows sharing a key collapse into one entry, so they show up here as well: a, b and b
            // make two entries against a count of three.
            if (rc == SQLITE_ROW && sqlite3_column_int64(count, 0) == qint64(_entries.size())) {
                rc = SQLITE_OK;
            } else if (rc == SQLITE_ROW) {
                _db->error = QStringLiteral("the key index does not match the table");
                // Set by hand, as SQLite itself reported no error; this code makes the caller have
                // the file set aside.
                rc = SQLITE_CORRUPT;
            } else {
                _db->error = errorText(_db->db, rc);
            }
        }
        sqlite3_finalize(count);
    }
    if (rc != SQLITE_OK)
        _entries.clear();
    return rc;
}

// The pointer is into `_entries` and holds only until that entry is removed or the copy reloaded;
// the getters use it at once.
const SqlitePreferenceStore::Entry* SqlitePreferenceStore::_read(const QString& key) const
{
    const auto it = _entries.find(key);
    return it == _entries.end() ? nullptr : &it->second;
}

void SqlitePreferenceStore::_synced()
{
    // Inside a transaction nothing is kept before the commit.
    if (_checkpointer && !_undo)
        _checkpointer->request();
}

// Must run before `_entries` changes. Only the first change of a key counts: for a value of 1 set
// to 2 and then 3, the 1 is kept. An absent key is noted as nothing, so a rollback erases it.
void SqlitePreferenceStore::_remember(const QString& key)
{
    if (!_undo || _undo->contains(key))
        return;
    const auto it = _entries.find(key);
    _undo->insert(key, it == _entries.end() ? std::nullopt : std::optional<Entry>(it->second));
}

std::optional<QString> SqlitePreferenceStore::getString(const QString& key) const
{
    const Entry* entry = _read(key);
    if (!entry)
        return std::nullopt;
    if (entry->kind == Kind::Ini)
        return SettingsPreferenceStore::stringOf(entry->value);
    // The value is checked as well as the kind, so a row marked "string" that holds NULL or a
    // number reads as missing.
    if (entry->kind != Kind::String || entry->value.typeId() != QMetaType::QString)
        return std::nullopt;
    return entry->value.toString();
}

std::optional<bool> SqlitePreferenceStore::getBool(const QString& key) const
{
    const Entry* entry = _read(key);
    if (!entry)
        return std::nullopt;
    if (entry->kind == Kind::Ini)
        return SettingsPreferenceStore::boolOf(entry->value);
    if (entry->kind != Kind::Bool || entry->value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return entry->value.toLongLong() != 0;
}

std::optional<qint64> SqlitePreferenceStore::getInt(const QString& key) const
{
    const Entry* entry = _read(key);
    if (!entry)
        return std::nullopt;
    if (entry->kind == Kind::Ini)
        return SettingsPreferenceStore::intOf(entry->value);
    if (entry->kind != Kind::Int || entry->value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return entry->value.toLongLong();
}

std::optional<double> SqlitePreferenceStore::getDouble(const QString& key) const
{
    const Entry* entry = _read(key);
    if (!entry)
        return std::nullopt;
    if (entry->kind == Kind::Ini)
        return SettingsPreferenceStore::doubleOf(entry->value);
    if (entry->kind != Kind::Double)
        return std::nullopt;
    // SQLite keeps a NaN as NULL.
    if (!entry->value.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    // An integer in a row marked "double" is accepted: 3 reads as 3.0. Text is not converted.
    if (entry->value.typeId() != QMetaType::Double && entry->value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return entry->value.toDouble();
}

std::optional<QStringList> SqlitePreferenceStore::getStringList(const QString& key) const
{
    const Entry* entry = _read(key);
    if (!entry)
        return std::nullopt;
    if (entry->kind == Kind::Ini)
        return SettingsPreferenceStore::stringListOf(entry->value);
    if (entry->kind != Kind::StringList || entry->value.typeId() != QMetaType::QString)
        return std::nullopt;
    // Decoded at every call, so text that is not a proper list shows only here, as a missing
    // value.
    return decodeList(entry->value.toString());
}

// `kind` goes into the copy and `type` into the table, and they must name the same type: `_kindOf`
// derives the kind from the stored name at the next opening, and a mismatch would change how the
// entry reads after a restart.
bool SqlitePreferenceStore::_write(const QString& key, Kind kind, const QString& type, const QVariant& value)
{
    if (!_db) {
        reportFailure(QStringLiteral("the preferences database is not open"));
        return false;
    }
    StatementUse use(_db->upsert);
    use.bindText(1, key);
    use.bindText(2, type);
    switch (value.typeId()) {
    case QMetaType::LongLong:
        sqlite3_bind_int64(_db->upsert, 3, value.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(_db->upsert, 3, value.toDouble());
        break;
    default:
        use.bindText(3, value.toString());
        break;
    }
    const int rc = sqlite3_step(_db->upsert);
    // Returning here leaves both `_entries` and `_undo` untouched, so reads keep giving the old
    // value.
    if (rc != SQLITE_DONE) {
        _writeFailed(QStringLiteral("Writing preference ") + key, rc);
        return false;
    }
    // Comes before the lookup below, which creates a missing entry; noted later, a new key would
    // look as if it had existed.
    _remember(key);
    _synced();
    Entry& entry = _entries[key];
    entry.kind = kind;
    // Read back as the database gives it: a NaN is kept as NULL.
    if (value.typeId() == QMetaType::Double && std::isnan(value.toDouble()))
        entry.value = QVariant();
    else
        entry.value = value;
    return true;
}

bool SqlitePreferenceStore::setString(const QString& key, const QString& value)
{
    return _write(key, Kind::String, kTypeString, value);
}
bool SqlitePreferenceStore::setBool(const QString& key, bool value)
{
    // Passed as qint64 1 or 0 because `_write` binds only integers and doubles as numbers. A
    // QVariant holding a bool would be stored as text, which `getBool` does not accept.
    return _write(key, Kind::Bool, kTypeBool, QVariant::fromValue(qint64(value ? 1 : 0)));
}
bool SqlitePreferenceStore::setInt(const QString& key, qint64 value)
{
    return _write(key, Kind::Int, kTypeInt, QVariant::fromValue(value));
}
bool SqlitePreferenceStore::setDouble(const QString& key, double value)
{
    return _write(key, Kind::Double, kTypeDouble, value);
}
bool SqlitePreferenceStore::setStringList(const QString& key, const QStringList& value)
{
    return _write(key, Kind::StringList, kTypeStringList, encodeList(value));
}

bool SqlitePreferenceStore::remove(const QString& key)
{
    if (!_db) {
        reportFailure(QStringLiteral("the preferences database is not open"));
        return false;
    }
    StatementUse use(_db->erase);
    use.bindText(1, key);
    const int rc = sqlite3_step(_db->erase);
    // Deleting a key that is not there also ends in SQLITE_DONE, so the result is true for it too.
    if (rc != SQLITE_DONE) {
        _writeFailed(QStringLiteral("Removing preference ") + key, rc);
        return false;
    }
    _remember(key);
    _synced();
    _entries.erase(key);
    return true;
}

bool SqlitePreferenceStore::contains(const QString& key) const
{
    return _entries.find(key) != _entries.end();
}

QStringList SqlitePreferenceStore::keys() const
{
    QStringList keys;
    keys.reserve(qsizetype(_entries.size()));
    // The map is ordered, so the keys come out sorted by QString comparison, not in the order they
    // were written.
    for (const auto& [key, entry] : _entries)
        keys << key;
    return keys;
}

bool SqlitePreferenceStore::beginBatch()
{
    if (!_db) {
        reportFailure(QStringLiteral("the preferences database is not open"));
        return false;
    }
    // The write lock is taken here, so a wait for another process happens at the start and not at
    // the first write. SQLite does not nest transactions: a second BEGIN inside one fails.
    if (const int rc = _db->exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) {
        _writeFailed(QStringLiteral("Starting a preferences transaction"), rc);
        return false;
    }
    // From now on `_remember` records old entries and `_synced` holds back, so this is set only
    // once the transaction has begun.
    _undo.emplace();
    return true;
}

bool SqlitePreferenceStore::commitBatch()
{
    if (!_db)
        return false;
    if (_db->exec("COMMIT") == SQLITE_OK) {
        // Cleared before `_synced`, which does nothing while `_undo` is set. On a failed commit it
        // is kept, because `rollbackBatch` needs it to restore the copy.
        _undo.reset();
        _synced();
        return true;
    }
    _writeFailed(QStringLiteral("Committing preferences"), sqlite3_extended_errcode(_db->db));
    return false;
}

void SqlitePreferenceStore::_writeFailed(const QString& what, int rc)
{
    const QString error = errorText(_db->db, rc);
    qCWarning(lcStorage).noquote() << what << "failed:" << error;
    reportFailure(error);
}

void SqlitePreferenceStore::rollbackBatch()
{
    // After a failed COMMIT SQLite may already have rolled back; then there is nothing to undo.
    if (_db && !sqlite3_get_autocommit(_db->db))
        _db->exec("ROLLBACK");
    if (!_undo)
        return;
    // Undoes the copy whether or not SQLite had already rolled back: changed and removed keys get
    // their old entry again, and keys new in this transaction are erased.
    for (auto it = _undo->cbegin(); it != _undo->cend(); ++it) {
        if (it.value())
            _entries.insert_or_assign(it.key(), *it.value());
        else
            _entries.erase(it.key());
    }
    _undo.reset();
}
