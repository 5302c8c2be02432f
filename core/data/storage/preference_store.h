#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// The key-value store behind every persistent setting. Reads answer nothing for a missing
// key or an entry of another type; writes answer false when the store could not keep the
// value (the caller decides whether the user hears of it).
//
// Many writes can be kept together with a Transaction: they reach the disk at once when it
// commits, or not at all. Transactions nest; only the outermost one commits or rolls back, and
// an inner one that is dropped without commit() makes the outer commit fail.
//
// A store that cannot keep anything (it could not be opened, or the disk refuses a write) says
// so once through its failure listener, so that the user is told that settings and points are
// not being saved; a log line alone is not enough.
class PreferenceStore {
public:
    using FailureListener = std::function<void(const QString& reason)>;

    class Transaction {
    public:
        explicit Transaction(PreferenceStore& store);
        // Rolls back unless committed.
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // True when the writes made since the start are kept (an inner transaction: will be kept
        // when the outermost commits). After a false answer nothing of them is kept.
        bool commit();

    private:
        PreferenceStore& _store;
        bool _open = true;
    };

    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

    virtual bool setString(const QString& key, const QString& value) = 0;
    virtual bool setBool(const QString& key, bool value) = 0;
    virtual bool setInt(const QString& key, qint64 value) = 0;
    virtual bool setDouble(const QString& key, double value) = 0;
    virtual bool setStringList(const QString& key, const QStringList& value) = 0;

    virtual bool remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual QStringList keys() const = 0;

    // Hears of the first failure of this store, once, with its reason: at once when it came
    // already (a store that could not be opened), else when it comes. Called on the store's
    // thread; the listener must not write to the store. An empty listener stops listening.
    void setFailureListener(FailureListener listener);
    // The reason of the first failure; empty while there was none.
    QString failure() const { return _failure; }

protected:
    // The outermost transaction's steps; a store without transactions keeps every write at once.
    virtual bool beginBatch() { return true; }
    virtual bool commitBatch() { return true; }
    virtual void rollbackBatch() {}

    // A write was not kept (or nothing can be): the listener hears of the first one only.
    void reportFailure(const QString& reason);

private:
    bool _enter();
    bool _leave(bool commit);

    int _depth = 0;
    bool _failed = false;
    QString _failure;
    FailureListener _failureListener;
};

// QSettings INI file; by default "preferences.ini" in the per-user config folder. The store
// before SqlitePreferenceStore, kept to migrate from and to compare with. Every write rewrites
// and syncs the whole file, except inside a transaction, which syncs once at its commit.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    explicit SettingsPreferenceStore(const QString& iniPath = defaultPath());
    ~SettingsPreferenceStore() override;

    static QString defaultPath();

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

    // The file could not be parsed (keys before and after a bad line may still be read).
    bool damaged() const;
    // The whole entry as QSettings read it (text, or a list for a list), for the migration.
    QVariant rawValue(const QString& key) const;

    // The typed rules of an INI entry, shared with the migrated entries of the SQLite store:
    // everything is text there, so text that reads as the asked type is that type.
    static std::optional<QString> stringOf(const QVariant& v);
    static std::optional<bool> boolOf(const QVariant& v);
    static std::optional<qint64> intOf(const QVariant& v);
    static std::optional<double> doubleOf(const QVariant& v);
    static std::optional<QStringList> stringListOf(const QVariant& v);

protected:
    bool beginBatch() override;
    bool commitBatch() override;
    void rollbackBatch() override;

private:
    bool write(const QString& key, const QVariant& value);
    bool sync();

    std::unique_ptr<QSettings> _settings;
    // Inside a transaction: the entries as they were before its first change of each key (an
    // invalid value: the key was absent), to put back on rollback.
    std::optional<QHash<QString, QVariant>> _before;
};
