#pragma once

#include "core/data/storage/preference_store.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

class Clock;
struct sqlite3;
struct sqlite3_stmt;

// The preference store on SQLite: by default "preferences.db" beside the old "preferences.ini"
// in the per-user config folder, one table
//
//   preferences(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)
//
// in WAL mode with synchronous=NORMAL; a connection of its own on a worker thread checkpoints the
// log into the file (and syncs both) right after each kept write or commit. Every entry is read into memory at opening
// (one scan, which also finds a damaged table), so reads never wait for the disk; writes go to the database first and
// change the copy only when kept. Each write is one statement, kept when it returns true: a crash or kill of the
// process loses nothing written; a power cut keeps the file consistent and loses at most the writes of the moments
// before it (those not yet checkpointed). A Transaction commits many writes at once.
//
// `type` is "string", "bool", "int", "double" or "stringlist" (a JSON array of texts), as the
// setter wrote it, and a getter of another type reads nothing. "ini" marks an entry taken over
// from the INI file, whose type is not known: it reads by the INI store's rules.
//
// Opening:
// - no table yet and an INI file beside: every key of the INI (as much as a damaged file still
//   holds, logged as damaged) is imported in the transaction that creates the table, then the
//   file is renamed "preferences.ini.migrated";
// - a file that cannot be opened or read as a database is renamed
//   "preferences.db.corrupt-<UTC time>" (with its WAL), logged, and a new one is started, into
//   which every row that can still be read from the file set aside is carried (SqliteSalvage;
//   the count is logged); a database is never overwritten in place. When no database can be
//   started at all (locked by another process past kOpenBusyTimeoutMs, no permission, no space),
//   reads answer nothing, writes false, and the failure listener hears of it.
//
// Writes wait at most kWriteBusyTimeoutMs for a lock held by another process, then fail (and are
// reported); the next write tries again. The thread that writes is never held for longer.
//
// Used on the thread that made it only.
class SqlitePreferenceStore final : public PreferenceStore {
public:
    static inline const QString kTypeString = QStringLiteral("string");
    static inline const QString kTypeBool = QStringLiteral("bool");
    static inline const QString kTypeInt = QStringLiteral("int");
    static inline const QString kTypeDouble = QStringLiteral("double");
    static inline const QString kTypeStringList = QStringLiteral("stringlist");
    static inline const QString kTypeIni = QStringLiteral("ini");
    // At opening, another process holding the lock (a second instance, a backup tool) is waited
    // for this long: once per run, before the window shows.
    static constexpr int kOpenBusyTimeoutMs = 1000;
    // A write waits this long for a lock held elsewhere, then fails (and the next write tries
    // again): the GUI thread is never held for longer by a lock it cannot get.
    static constexpr int kWriteBusyTimeoutMs = 50;

    // `iniPath`: the INI file to migrate from. `clock` (for the name of a corrupt file set
    // aside) must outlive the store.
    SqlitePreferenceStore(const QString& dbPath, const QString& iniPath, const Clock& clock);
    ~SqlitePreferenceStore() override;

    static QString defaultPath();

    // A database is open (false only when none could be started).
    bool isOpen() const;
    // Where a corrupt database was moved this time; empty when none was.
    QString setAsidePath() const { return _setAside; }

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;

    bool setString(const QString& key, const QString& value) override;
    bool setBool(const QString& key, bool value) override;
    bool setInt(const QString& key, qint64 value) override;
    bool setDouble(const QString& key, double value) override;
    bool setStringList(const QString& key, const QStringList& value) override;

    bool remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList keys() const override;

protected:
    bool beginBatch() override;
    bool commitBatch() override;
    void rollbackBatch() override;

private:
    class Connection;
    class Checkpointer;
    // The `type` column; Unknown (a type this version does not know) reads as missing.
    enum class Kind { String, Bool, Int, Double, StringList, Ini, Unknown };
    struct Entry {
        Kind kind = Kind::Unknown;
        QVariant value; // text, qint64 or double; invalid for NULL
    };

    static Kind _kindOf(sqlite3_stmt* statement, int column);

    void _open();
    void _openWithCheck();
    bool _openAndCheck();
    int _loadAll();
    void _setAsideCorrupt();
    // Copies every row still readable in the database set aside at `aside` into the fresh one.
    void _carryOver(const QString& aside);
    void _migrateFromIni();
    // Logs a write the database refused and reports it (once) to the failure listener.
    void _writeFailed(const QString& what, int rc);
    bool _write(const QString& key, Kind kind, const QString& type, const QVariant& value);
    const Entry* _read(const QString& key) const;
    // Inside a transaction: notes the entry as it was before its first change.
    void _remember(const QString& key);
    // A write was kept: have it synced to disk soon.
    void _synced();

    QString _dbPath;
    QString _iniPath;
    const Clock& _clock;
    QString _setAside;
    // Why the database could not be opened, for the failure report.
    QString _openError;
    std::unique_ptr<Connection> _db;
    std::unique_ptr<Checkpointer> _checkpointer;
    // Every entry of the table, read once at opening and kept in step with each write that the
    // database kept: reads never wait for the disk.
    std::map<QString, Entry> _entries;
    // Inside a transaction: each changed key's entry before the change (none: absent), put
    // back on rollback.
    std::optional<QHash<QString, std::optional<Entry>>> _undo;
};
