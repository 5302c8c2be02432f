#pragma once

#include "core/data/storage/secure_store.h"

#include <QHash>
#include <QStringList>

// In-memory secure store for tests. With failing(true) every operation fails, as a locked
// or missing system keychain does.
class MemorySecureStore final : public SecureStore {
public:
    explicit MemorySecureStore(bool failing = false) : _failing(failing) {}

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    void setFailing(bool failing) { _failing = failing; }
    const QHash<QString, QString>& contents() const { return _values; }
    // Every read, write and remove asked so far, in order ("read <key>", ...): a test can tell
    // that a flow left the keychain alone, or when it first asked it.
    const QStringList& accesses() const { return _accesses; }

private:
    QHash<QString, QString> _values;
    QStringList _accesses;
    bool _failing = false;
};
