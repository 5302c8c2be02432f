#pragma once

#include "core/data/services/account/auth_service.h"
#include "core/data/services/account/device_id_service.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/data/storage/memory_secure_store.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_identity_provider.h"

#include <QString>

#include <memory>

// A sign-in service over a FakeIdentityProvider, in-memory stores and a fake clock, for every
// test that needs a signed-in (or signed-out) user. restart() makes a new service over the same
// stores, as the next run of the application would.
class AccountFixture {
public:
    static inline const QString kEmail = QStringLiteral("diver@example.com");

    explicit AccountFixture(TimerSource& timers = QtTimerSource::instance());

    AuthSettings settings() const;
    AuthService& auth() { return *_auth; }
    // A new service over the same stores (not initialised).
    AuthService& restart();
    // Runs a whole sign-in with the provider's code; answers whether it worked.
    bool signIn(const QString& email = kEmail);
    // The "sub" the provider gives `email`.
    static QString userIdFor(const QString& email = kEmail) { return FakeIdentityProvider::userIdFor(email); }

    FakeClock clock;
    MemoryPreferenceStore preferences;
    MemorySecureStore secureStore;
    FakeIdentityProvider provider;
    DeviceIdService deviceIds{preferences};

private:
    TimerSource& _timers;
    std::unique_ptr<AuthService> _auth;
};
