#include "core/data/services/account/auth_service.h"

#include "core/data/net/http_client.h"
#include "core/data/storage/preference_store.h"
#include "core/data/storage/secure_store.h"
#include "core/utils/bounded_json.h"
#include "core/utils/deployment_config.h"
#include "core/utils/log_categories.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kCallTimeout = 15s;
// The identity provider answers with tokens and a few attributes: a few kilobytes.
constexpr qint64 kMaxAnswerBytes = 256LL * 1024;
constexpr qint64 kDefaultExpiresInSeconds = 3600;
constexpr qint64 kRenewBeforeExpiryMicros = 60LL * 1'000'000;

const QString kTargetPrefix = QStringLiteral("AWSCognitoIdentityProviderService.");

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// 24 characters from the system's secure random source: one upper-case letter, one lower-case
// letter, one digit and one symbol, then 20 from all four sets, shuffled. Look-alike characters
// (I, O, l, o, 0, 1) are left out. Sent once with the sign-up and kept nowhere: the account
// signs in by e-mail code only.
QString randomPassword()
{
    static const QString kUpper = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
    static const QString kLower = QStringLiteral("abcdefghijkmnpqrstuvwxyz");
    static const QString kDigits = QStringLiteral("23456789");
    static const QString kSymbols = QStringLiteral("!@#$%^&*");
    static const QString kAll = kUpper + kLower + kDigits + kSymbols;
    QRandomGenerator* random = QRandomGenerator::system();
    auto pick = [random](const QString& set) {
        return set.at(static_cast<qsizetype>(random->bounded(quint32(set.size()))));
    };
    QString password;
    password.reserve(24);
    password.append(pick(kUpper));
    password.append(pick(kLower));
    password.append(pick(kDigits));
    password.append(pick(kSymbols));
    for (int i = 0; i < 20; ++i)
        password.append(pick(kAll));
    for (qsizetype i = password.size() - 1; i > 0; --i) // Fisher-Yates
        std::swap(password[i], password[static_cast<qsizetype>(random->bounded(quint32(i + 1)))]);
    return password;
}

// The request bodies, members in the order the provider's API documents them.
Json signUpBody(const QString& clientId, const QString& email)
{
    return Json{
        {"ClientId", utf8(clientId)},
        {"Username", utf8(email)},
        {"Password", utf8(randomPassword())},
        {"UserAttributes", Json::array({Json{{"Name", "email"}, {"Value", utf8(email)}}})},
    };
}

Json initiateAuthBody(const QString& clientId, const QString& email)
{
    return Json{
        {"AuthFlow", "USER_AUTH"},
        {"ClientId", utf8(clientId)},
        {"AuthParameters", Json{{"USERNAME", utf8(email)}, {"PREFERRED_CHALLENGE", "EMAIL_OTP"}}},
    };
}

Json respondBody(const QString& clientId, const QString& session, const QString& userName, const QString& code)
{
    return Json{
        {"ChallengeName", "EMAIL_OTP"},
        {"ClientId", utf8(clientId)},
        {"Session", utf8(session)},
        {"ChallengeResponses", Json{{"USERNAME", utf8(userName)}, {"EMAIL_OTP_CODE", utf8(code)}}},
    };
}

Json refreshBody(const QString& clientId, const QString& refreshToken)
{
    return Json{
        {"ClientId", utf8(clientId)},
        {"RefreshToken", utf8(refreshToken)},
    };
}

// The answer's "AuthenticationResult", or null. (Kept out of co_await expressions: g++ 12
// destroys a temporary of a conditional expression there twice.)
Json authenticationResult(const Json& answer)
{
    const auto result = answer.find("AuthenticationResult");
    return result == answer.end() ? Json() : *result;
}

} // namespace

AuthSettings AuthSettings::fromDeployment(const DeploymentConfig& config)
{
    return AuthSettings{
        .endpoint = config.value(DeploymentKey::kIdentityEndpoint),
        .region = config.value(DeploymentKey::kIdentityRegion),
        .clientId = config.value(DeploymentKey::kIdentityClientId),
    };
}

QString AuthSettings::effectiveEndpoint() const
{
    const QString configured = endpoint.trimmed();
    if (!configured.isEmpty())
        return configured;
    const QString trimmedRegion = region.trimmed();
    if (trimmedRegion.isEmpty())
        return {};
    return QStringLiteral("https://cognito-idp.%1.amazonaws.com/").arg(trimmedRegion);
}

AuthService::AuthService(AuthSettings settings, SecureStore& secureStore, PreferenceStore& preferences,
                         const Clock& clock, TimerSource& timers, QObject* parent)
    : QObject(parent)
    , _settings(std::move(settings))
    , _secureStore(secureStore)
    , _preferences(preferences)
    , _clock(clock)
    , _timers(timers)
{
}

AuthService::~AuthService() = default;

bool AuthService::isConfigured() const
{
    return !_settings.clientId.trimmed().isEmpty();
}

std::optional<QString> AuthService::userId() const
{
    if (!_idToken)
        return std::nullopt;
    return claimFromIdToken(*_idToken, QStringLiteral("sub"));
}

QCoro::Task<> AuthService::init()
{
    // No sign-in configured, no session to restore: the system keychain is not asked (a locked
    // keyring would ask the user to unlock it for nothing).
    if (!isConfigured()) {
        qCDebug(lcAccount) << "sign-in not configured; the secure store is left alone";
        co_return;
    }
    QPointer<AuthService> guard(this);
    const std::optional<QString> legacy = _preferences.getString(kRefreshKey);
    if (legacy && !legacy->isEmpty()) {
        qCInfo(lcAccount) << "moving the stored refresh token into the secure store";
        co_await writeRefresh(*legacy);
        if (!guard)
            co_return;
    }
    const QString refreshToken = co_await readRefresh();
    if (!guard)
        co_return;
    setSignedIn(!refreshToken.isEmpty());
    setEmail(_preferences.getString(kEmailKey));
    if (_signedIn && (!_email || _email->isEmpty()))
        co_await validIdToken();
}

QCoro::Task<AuthOutcome<>> AuthService::startSignIn(QString email)
{
    QPointer<AuthService> guard(this);
    const QString normalized = email.trimmed().toLower();
    const AuthOutcome<> signedUp = co_await ensureSignedUp(normalized);
    if (!signedUp)
        co_return signedUp;
    if (!guard)
        co_return Failure{QStringLiteral("sign-in service gone")};

    // Request bodies are built outside the co_await expression: g++ 12 cannot compile string
    // literals in braced initializers there ("array used as initializer").
    Json body = initiateAuthBody(_settings.clientId, normalized);
    const AuthOutcome<Json> started = co_await call(QStringLiteral("InitiateAuth"), std::move(body));
    if (!started)
        co_return started.forward<void>();
    if (!guard)
        co_return Failure{QStringLiteral("sign-in service gone")};
    const auto session = started->find("Session");
    _pendingSession = session != started->end() && session->is_string()
                          ? std::optional<QString>(QString::fromStdString(session->get<std::string>()))
                          : std::nullopt;
    _pendingUserName = normalized;
    co_return AuthOutcome<>::success();
}

QCoro::Task<AuthOutcome<>> AuthService::ensureSignedUp(QString email)
{
    Json body = signUpBody(_settings.clientId, email);
    const AuthOutcome<Json> signedUp = co_await call(QStringLiteral("SignUp"), std::move(body));
    if (signedUp)
        co_return AuthOutcome<>::success();
    const AuthException* rejected = signedUp.typedError();
    if (rejected && rejected->code == QLatin1String("UsernameExistsException"))
        co_return AuthOutcome<>::success(); // the account exists already
    co_return signedUp.forward<void>();
}

QCoro::Task<AuthOutcome<>> AuthService::submitCode(QString code)
{
    if (!_pendingUserName || !_pendingSession)
        co_return AuthException{QStringLiteral("NoPendingSignIn"), QStringLiteral("Request a code first")};
    QPointer<AuthService> guard(this);
    const QString userName = *_pendingUserName;
    Json body = respondBody(_settings.clientId, *_pendingSession, userName, code.trimmed());
    const AuthOutcome<Json> answered = co_await call(QStringLiteral("RespondToAuthChallenge"), std::move(body));
    if (!answered)
        co_return answered.forward<void>(); // a rejected code keeps the pending sign-in for another try
    if (!guard)
        co_return Failure{QStringLiteral("sign-in service gone")};

    ++_sessionGeneration;
    Json result = authenticationResult(*answered);
    const AuthOutcome<> saved = co_await saveAuthResult(std::move(result));
    if (!saved)
        co_return saved;
    if (!guard)
        co_return Failure{QStringLiteral("sign-in service gone")};
    _preferences.setString(kEmailKey, userName);
    setEmail(userName);
    _pendingSession.reset();
    _pendingUserName.reset();
    qCInfo(lcAccount) << "signed in";
    co_return AuthOutcome<>::success();
}

QCoro::Task<AuthOutcome<>> AuthService::saveAuthResult(Json result)
{
    if (!result.is_object())
        co_return AuthException{QStringLiteral("NoAuthResult"), QStringLiteral("Missing authentication result")};
    const auto idToken = result.find("IdToken");
    const auto expiresIn = result.find("ExpiresIn");
    const auto refreshToken = result.find("RefreshToken");

    if (idToken != result.end() && idToken->is_string()) {
        qint64 seconds = kDefaultExpiresInSeconds;
        if (expiresIn != result.end() && expiresIn->is_number())
            seconds = static_cast<qint64>(std::trunc(expiresIn->get<double>()));
        _idToken = QString::fromStdString(idToken->get<std::string>());
        _idTokenExpiryMicros = _clock.nowMicros() + seconds * 1'000'000;
        persistEmailFromIdToken(*_idToken);
    }
    if (refreshToken != result.end() && refreshToken->is_string() && !refreshToken->get<std::string>().empty()) {
        QPointer<AuthService> guard(this);
        co_await writeRefresh(QString::fromStdString(refreshToken->get<std::string>()));
        if (!guard)
            co_return Failure{QStringLiteral("sign-in service gone")};
        setSignedIn(true);
    }
    co_return AuthOutcome<>::success();
}

void AuthService::persistEmailFromIdToken(const QString& token)
{
    std::optional<QString> claim = claimFromIdToken(token, QStringLiteral("email"));
    if (!claim)
        claim = claimFromIdToken(token, QStringLiteral("cognito:username"));
    const QString email = claim.value_or(QString()).trimmed().toLower();
    if (email.isEmpty())
        return;
    _preferences.setString(kEmailKey, email);
    setEmail(email);
}

std::optional<QString> AuthService::claimFromIdToken(const QString& token, const QString& claim)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding
                                                                     | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const Json claims = Json::parse(decoded.decoded.toStdString(), nullptr, false);
    if (!claims.is_object())
        return std::nullopt;
    const auto member = claims.find(claim.toStdString());
    if (member == claims.end() || !member->is_string())
        return std::nullopt;
    return QString::fromStdString(member->get<std::string>());
}

QCoro::Task<std::optional<QString>> AuthService::validIdToken()
{
    // Members are returned as copies: QCoro 0.8 moves from an lvalue handed to co_return.
    if (_idToken && _idTokenExpiryMicros && _clock.nowMicros() < *_idTokenExpiryMicros - kRenewBeforeExpiryMicros)
        co_return std::optional<QString>(_idToken);
    if (_refreshInFlight) {
        const auto pending = _refreshInFlight;
        co_return co_await SharedPending<QString>::wait(pending);
    }
    QPointer<AuthService> guard(this);
    const auto pending = std::make_shared<SharedPending<QString>>();
    _refreshInFlight = pending;
    const std::optional<QString> token = co_await refresh();
    if (guard && _refreshInFlight == pending)
        _refreshInFlight.reset();
    pending->finish(token);
    co_return token;
}

QCoro::Task<std::optional<QString>> AuthService::refresh()
{
    QPointer<AuthService> guard(this);
    const quint64 generation = _sessionGeneration;
    const QString refreshToken = co_await readRefresh();
    if (!guard || generation != _sessionGeneration)
        co_return std::nullopt;
    if (refreshToken.isEmpty()) {
        setSignedIn(false);
        co_return std::nullopt;
    }

    Json body = refreshBody(_settings.clientId, refreshToken);
    const AuthOutcome<Json> answered = co_await call(QStringLiteral("GetTokensFromRefreshToken"), std::move(body));
    if (!guard || generation != _sessionGeneration)
        co_return std::nullopt; // signed out or in again meanwhile: this answer is stale
    if (!answered) {
        const AuthException* rejected = answered.typedError();
        if (rejected && rejected->code == QLatin1String("NotAuthorizedException")) {
            qCInfo(lcAccount) << "the identity provider no longer accepts the session; signing out";
            co_await signOut();
        } else {
            qCWarning(lcAccount).noquote()
                << "token refresh failed:" << (rejected ? rejected->loggable() : answered.error());
        }
        co_return std::nullopt;
    }
    Json result = authenticationResult(*answered);
    const AuthOutcome<> saved = co_await saveAuthResult(std::move(result));
    if (!guard)
        co_return std::nullopt;
    if (!saved) {
        qCWarning(lcAccount).noquote() << "token refresh failed:" << saved.error();
        co_return std::nullopt;
    }
    co_return std::optional<QString>(_idToken);
}

QCoro::Task<QString> AuthService::readRefresh()
{
    QPointer<AuthService> guard(this);
    const std::optional<QString> stored = co_await _secureStore.read(kRefreshKey);
    if (!guard)
        co_return QString();
    if (stored && !stored->isEmpty()) {
        _refreshToken = *stored;
        co_return *stored;
    }
    co_return _refreshToken.value_or(QString());
}

QCoro::Task<> AuthService::writeRefresh(QString token)
{
    _refreshToken = token;
    QPointer<AuthService> guard(this);
    const bool stored = co_await _secureStore.write(kRefreshKey, token);
    if (!guard)
        co_return;
    if (!stored)
        qCWarning(lcAccount) << "the secure store refused the refresh token; the session lasts for this run only";
    _preferences.remove(kRefreshKey);
}

QCoro::Task<> AuthService::signOut()
{
    ++_sessionGeneration;
    _refreshToken.reset();
    _pendingSession.reset();
    _pendingUserName.reset();
    _idToken.reset();
    _idTokenExpiryMicros.reset();
    _preferences.remove(kEmailKey);
    _preferences.remove(kRefreshKey);
    setSignedIn(false);
    setEmail(std::nullopt);
    QPointer<AuthService> guard(this);
    const bool removed = co_await _secureStore.remove(kRefreshKey);
    if (guard && !removed)
        qCWarning(lcAccount) << "the secure store could not delete the refresh token";
}

QCoro::Task<AuthOutcome<AuthService::Json>> AuthService::call(QString operation, Json body)
{
    const QString endpoint = _settings.effectiveEndpoint();
    if (endpoint.isEmpty())
        co_return Failure{QStringLiteral("the identity provider is not configured")};

    HttpRequest request{.method = "POST", .url = QUrl(endpoint)};
    request.setHeader("Content-Type", "application/x-amz-json-1.1");
    request.setHeader("X-Amz-Target", (kTargetPrefix + operation).toUtf8());
    request.body = QByteArray::fromStdString(body.dump());

    const Outcome<HttpResponse> answer = co_await HttpClient(_timers).send(
        std::move(request), {
                                .timeout = kCallTimeout,
                                .timeoutText = QStringLiteral("no answer from the identity provider within 15 s"),
                                .maxBodyBytes = kMaxAnswerBytes,
                            });
    if (!answer) {
        qCDebug(lcAccount).noquote() << operation << "failed:" << answer.error();
        co_return Failure{answer.error()};
    }
    if (!answer->complete())
        co_return Failure{answer->bodyError};

    Json object = Json::object();
    if (!answer->body.isEmpty()) {
        object = BoundedJson::parse(std::string_view(answer->body.constData(), std::size_t(answer->body.size())));
        if (!object.is_object()) {
            co_return Failure{QStringLiteral("the identity provider's answer to %1 (status %2) is not a JSON object")
                                  .arg(operation)
                                  .arg(answer->status)};
        }
    }
    if (answer->isSuccess())
        co_return object;

    QString code = QStringLiteral("UnknownError");
    const auto type = object.find("__type");
    if (type != object.end() && type->is_string()) {
        const QString text = QString::fromStdString(type->get<std::string>());
        code = text.mid(text.lastIndexOf(QLatin1Char('#')) + 1);
    }
    const auto message = object.find("message");
    const QString messageText = message != object.end() && message->is_string()
                                    ? QString::fromStdString(message->get<std::string>())
                                    : QString::fromUtf8(answer->body);
    qCDebug(lcAccount).noquote() << operation << "answered" << answer->status << code;
    co_return AuthException{code, messageText};
}

void AuthService::setEmail(std::optional<QString> email)
{
    if (email == _email)
        return;
    _email = std::move(email);
    emit sessionChanged();
}

void AuthService::setSignedIn(bool signedIn)
{
    if (signedIn == _signedIn)
        return;
    _signedIn = signedIn;
    emit sessionChanged();
}
