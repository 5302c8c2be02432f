#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

// Credentials live here, never in the preference store. Every operation is asynchronous
// because the system keychain is.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // Nothing when the key is absent or the store could not be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // False when the store refused the write; nothing is kept then.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // True when the key is gone afterwards (also when it was never there).
    virtual QCoro::Task<bool> remove(QString key) = 0;
};
