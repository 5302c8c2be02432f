#pragma once

#include "core/data/storage/secure_store.h"

#include <QString>

// The system keychain through qtkeychain: on Linux the Secret Service (GNOME Keyring, KWallet)
// on the session bus. Each key is one entry of the service name. qtkeychain's plain-file
// fallback stays off: when no keychain answers, reads give nothing and writes fail, and the
// caller keeps the secret in memory for the run instead.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Kelvara"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString _service;
};
