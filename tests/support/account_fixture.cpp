#include "tests/support/account_fixture.h"

#include "tests/support/task_results.h"

AccountFixture::AccountFixture(TimerSource& timers) : _timers(timers)
{
    restart();
}

AuthSettings AccountFixture::settings() const
{
    return AuthSettings{.endpoint = provider.endpoint(),
                        .region = QStringLiteral("xx-test-1"),
                        .clientId = FakeIdentityProvider::kClientId};
}

AuthService& AccountFixture::restart()
{
    _auth.reset();
    _auth = std::make_unique<AuthService>(settings(), secureStore, preferences, clock, _timers);
    return *_auth;
}

bool AccountFixture::signIn(const QString& email)
{
    const auto started = finishTask(_auth->startSignIn(email));
    if (!started || !started->ok())
        return false;
    const auto verified = finishTask(_auth->submitCode(QStringLiteral("123456")));
    return verified && verified->ok();
}
