#pragma once

#include "core/data/storage/preference_store.h"

#include <QHash>
#include <QVariant>

// In-memory store for tests and for runs that must not touch the user's files.
// setFailWrites(true) makes every write answer false, keep nothing and report kFailText. A transaction that rolls
// back puts every value back as it was when it began.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    static inline const QString kFailText = QStringLiteral("writes fail (test store)");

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

    void setFailWrites(bool fail) { _failWrites = fail; }
    int writeCount() const { return _writeCount; }

protected:
    bool beginBatch() override;
    bool commitBatch() override;
    void rollbackBatch() override;

private:
    bool write(const QString& key, const QVariant& value);

    QHash<QString, QVariant> _values;
    // The values when the outermost transaction began, put back on rollback.
    std::optional<QHash<QString, QVariant>> _before;
    bool _failWrites = false;
    int _writeCount = 0;
};
