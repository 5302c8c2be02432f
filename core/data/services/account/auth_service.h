#pragma once

#include "core/data/services/account/auth_exception.h"
#include "core/utils/async/shared_pending.h"
#include "core/utils/clock.h"
#include "core/utils/timer_source.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class DeploymentConfig;
class PreferenceStore;
class SecureStore;

// Where the identity provider is and which app client of its user pool signs in.
struct AuthSettings {
    // The identity provider's endpoint; empty gives the user pool service's regional endpoint
    // for `region` (https://cognito-idp.<region>.amazonaws.com/).
    QString endpoint;
    QString region;
    QString clientId; // 26 lower-case letters and digits

    static AuthSettings fromDeployment(const DeploymentConfig& config);
    // The endpoint requests go to; empty when neither the endpoint nor the region is set.
    QString effectiveEndpoint() const;
};

// E-mail sign-in with a one-time code against an Amazon Cognito user pool, spoken to over its
// JSON API (SignUp, InitiateAuth with USER_AUTH and EMAIL_OTP, RespondToAuthChallenge,
// GetTokensFromRefreshToken). An account is created on the first sign-in; there is no password
// for the user.
//
// The session survives restarts: the refresh token lives in the secure store, the signed-in
// e-mail in the preference store, the identity token in memory only. validIdToken() hands every
// caller of the team backend and the event channel a token with more than 60 s left, refreshing
// it when needed; callers that ask while a refresh runs share it (with refresh-token rotation a
// second refresh would be rejected and sign the user out).
//
// Tokens, request headers and the provider's answer bodies are never logged.
//
// Lives on the GUI thread; every member runs on its event loop.
class AuthService final : public QObject {
    Q_OBJECT
public:
    static inline const QString kEmailKey = QStringLiteral("kelvara_cognito_email");
    static inline const QString kRefreshKey = QStringLiteral("kelvara_cognito_refresh");

    // The stores, clock and timers must outlive the service.
    AuthService(AuthSettings settings, SecureStore& secureStore, PreferenceStore& preferences,
                const Clock& clock = SystemClock::instance(), TimerSource& timers = QtTimerSource::instance(),
                QObject* parent = nullptr);
    ~AuthService() override;

    // Restores the session at start-up: moves a refresh token left in the preference store into
    // the secure store, and refreshes at once when a session has no stored e-mail. Without a
    // configured sign-in it does nothing and never touches the secure store.
    QCoro::Task<> init();

    // The app client id is set.
    bool isConfigured() const;
    // A non-empty refresh token is held.
    bool isSignedIn() const { return _signedIn; }
    std::optional<QString> email() const { return _email; }
    // The "sub" claim of the identity token held now; nothing without one.
    std::optional<QString> userId() const;

    // Creates the account when needed and has the provider e-mail a code to `email` (trimmed and
    // lower-cased). A new call replaces a pending sign-in.
    QCoro::Task<AuthOutcome<>> startSignIn(QString email);
    // Completes the pending sign-in with `code` (trimmed). A rejected code leaves the pending
    // sign-in in place for another try; without one: AuthException "NoPendingSignIn".
    QCoro::Task<AuthOutcome<>> submitCode(QString code);
    // An identity token with more than 60 s left, refreshed when needed; nothing when signed out
    // or when the refresh fails. A refresh the provider rejects as "NotAuthorizedException"
    // signs out; any other failure changes nothing.
    QCoro::Task<std::optional<QString>> validIdToken();
    // Forgets the session here (the provider is not called).
    QCoro::Task<> signOut();

    // The text claim `claim` of a JSON Web Token's payload, or nothing (not three parts, not
    // base64url JSON, no such text member).
    static std::optional<QString> claimFromIdToken(const QString& token, const QString& claim);

signals:
    // After the signed-in flag or the e-mail changed.
    void sessionChanged();

private:
    using Json = nlohmann::ordered_json;

    QCoro::Task<AuthOutcome<Json>> call(QString operation, Json body);
    QCoro::Task<AuthOutcome<>> ensureSignedUp(QString email);
    QCoro::Task<AuthOutcome<>> saveAuthResult(Json result);
    QCoro::Task<std::optional<QString>> refresh();
    QCoro::Task<QString> readRefresh();
    QCoro::Task<> writeRefresh(QString token);
    void persistEmailFromIdToken(const QString& token);
    void setEmail(std::optional<QString> email);
    void setSignedIn(bool signedIn);

    AuthSettings _settings;
    SecureStore& _secureStore;
    PreferenceStore& _preferences;
    const Clock& _clock;
    TimerSource& _timers;

    std::optional<QString> _pendingSession;
    std::optional<QString> _pendingUserName;
    std::optional<QString> _email;
    std::optional<QString> _idToken;
    std::optional<qint64> _idTokenExpiryMicros;
    std::optional<QString> _refreshToken;
    bool _signedIn = false;

    // Raised by every sign-in and sign-out: a refresh that was asked for under an older session
    // leaves the current one alone (no late token brings a signed-out session back, and no late
    // rejection signs out a newer one).
    quint64 _sessionGeneration = 0;
    // The refresh in flight, shared by every validIdToken() caller that asks meanwhile.
    std::shared_ptr<SharedPending<QString>> _refreshInFlight;
};
