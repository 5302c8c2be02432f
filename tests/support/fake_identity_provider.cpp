#include "tests/support/fake_identity_provider.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

namespace {

const QByteArray kTargetPrefix = "AWSCognitoIdentityProviderService.";

HttpRoute jsonAnswer(int status, const QJsonObject& object)
{
    return HttpRoute{.status = status,
                     .headers = {{"Content-Type", "application/x-amz-json-1.1"}},
                     .body = QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

HttpRoute errorAnswer(const QString& type, const QString& message)
{
    return jsonAnswer(400, QJsonObject{{QStringLiteral("__type"), type}, {QStringLiteral("message"), message}});
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

FakeIdentityProvider::FakeIdentityProvider()
{
    _server.setHandler([this](const RecordedRequest& request) { return handle(request); });
}

QString FakeIdentityProvider::endpoint() const
{
    return _server.baseUrl() + QLatin1Char('/');
}

void FakeIdentityProvider::setCode(const QString& code)
{
    QMutexLocker lock(&_mutex);
    _code = code;
}

void FakeIdentityProvider::addUser(const QString& email)
{
    QMutexLocker lock(&_mutex);
    _users.insert(email);
}

QSet<QString> FakeIdentityProvider::users() const
{
    QMutexLocker lock(&_mutex);
    return _users;
}

void FakeIdentityProvider::setExpiresIn(std::optional<int> seconds)
{
    QMutexLocker lock(&_mutex);
    _expiresIn = seconds;
}

void FakeIdentityProvider::setExtraClaims(const QJsonObject& claims)
{
    QMutexLocker lock(&_mutex);
    _extraClaims = claims;
}

void FakeIdentityProvider::setRotateRefreshTokens(bool rotate)
{
    QMutexLocker lock(&_mutex);
    _rotate = rotate;
}

void FakeIdentityProvider::revokeRefreshTokens()
{
    QMutexLocker lock(&_mutex);
    _refreshTokens.clear();
}

QString FakeIdentityProvider::issueRefreshToken(const QString& email)
{
    QMutexLocker lock(&_mutex);
    _users.insert(email);
    const QString token = QStringLiteral("refresh-%1").arg(++_serial);
    _refreshTokens.insert(token, email);
    return token;
}

void FakeIdentityProvider::failNext(const QString& operation, int status, const QString& type, const QString& message,
                                    int count)
{
    QJsonObject body;
    if (!type.isEmpty())
        body.insert(QStringLiteral("__type"), type);
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    HttpRoute route = jsonAnswer(status, body);
    QMutexLocker lock(&_mutex);
    for (int i = 0; i < count; ++i)
        _scripted[operation].append(route);
}

void FakeIdentityProvider::answerNext(const QString& operation, const HttpRoute& route)
{
    QMutexLocker lock(&_mutex);
    _scripted[operation].append(route);
}

QList<RecordedRequest> FakeIdentityProvider::calls(const QString& operation) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : _server.requests()) {
        if (request.header("X-Amz-Target") == kTargetPrefix + operation.toUtf8())
            found.append(request);
    }
    return found;
}

QString FakeIdentityProvider::userIdFor(const QString& email)
{
    const QByteArray hash = QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("user-") + QString::fromLatin1(hash.left(12));
}

QString FakeIdentityProvider::makeIdToken(const QJsonObject& claims)
{
    const QByteArray header = base64Url(R"({"alg":"none","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(header + '.' + payload + '.' + base64Url("unsigned"));
}

// Called on the server's thread; `_mutex` guards the state.
HttpRoute FakeIdentityProvider::handle(const RecordedRequest& request)
{
    const QByteArray target = request.header("X-Amz-Target");
    if (request.method != "POST" || request.path != "/" || !target.startsWith(kTargetPrefix))
        return errorAnswer(QStringLiteral("UnknownOperationException"), QString());
    if (request.header("Content-Type") != "application/x-amz-json-1.1")
        return errorAnswer(QStringLiteral("SerializationException"), QStringLiteral("Unexpected content type"));
    const QString operation = QString::fromLatin1(target.mid(kTargetPrefix.size()));

    QMutexLocker lock(&_mutex);
    if (auto scripted = _scripted.find(operation); scripted != _scripted.end() && !scripted->isEmpty())
        return scripted->takeFirst();

    QJsonParseError parseError;
    const QJsonObject body = QJsonDocument::fromJson(request.body, &parseError).object();
    if (parseError.error != QJsonParseError::NoError)
        return errorAnswer(QStringLiteral("SerializationException"), QStringLiteral("Body is not JSON"));
    if (body.value(QStringLiteral("ClientId")).toString() != kClientId)
        return errorAnswer(QStringLiteral("ResourceNotFoundException"),
                           QStringLiteral("User pool client does not exist."));

    if (operation == QLatin1String("SignUp")) {
        const QString userName = body.value(QStringLiteral("Username")).toString();
        if (!userName.contains(QLatin1Char('@')))
            return errorAnswer(QStringLiteral("InvalidParameterException"),
                               QStringLiteral("Invalid email address format."));
        if (_users.contains(userName))
            return errorAnswer(QStringLiteral("UsernameExistsException"), QStringLiteral("User already exists"));
        _users.insert(userName);
        return jsonAnswer(200, QJsonObject{{QStringLiteral("UserConfirmed"), false},
                                           {QStringLiteral("UserSub"), userIdFor(userName)}});
    }
    if (operation == QLatin1String("InitiateAuth")) {
        const QJsonObject parameters = body.value(QStringLiteral("AuthParameters")).toObject();
        const QString userName = parameters.value(QStringLiteral("USERNAME")).toString();
        if (body.value(QStringLiteral("AuthFlow")).toString() != QLatin1String("USER_AUTH")
            || parameters.value(QStringLiteral("PREFERRED_CHALLENGE")).toString() != QLatin1String("EMAIL_OTP"))
            return errorAnswer(QStringLiteral("InvalidParameterException"), QStringLiteral("Unsupported flow"));
        if (!_users.contains(userName))
            return errorAnswer(QStringLiteral("UserNotFoundException"), QStringLiteral("User does not exist."));
        const QString session = QStringLiteral("session-%1").arg(++_serial);
        _sessions.insert(session, userName);
        return jsonAnswer(200, QJsonObject{{QStringLiteral("ChallengeName"), QStringLiteral("EMAIL_OTP")},
                                           {QStringLiteral("Session"), session},
                                           {QStringLiteral("ChallengeParameters"), QJsonObject{}}});
    }
    if (operation == QLatin1String("RespondToAuthChallenge")) {
        const QString session = body.value(QStringLiteral("Session")).toString();
        const QJsonObject responses = body.value(QStringLiteral("ChallengeResponses")).toObject();
        if (body.value(QStringLiteral("ChallengeName")).toString() != QLatin1String("EMAIL_OTP")
            || !_sessions.contains(session)
            || _sessions.value(session) != responses.value(QStringLiteral("USERNAME")).toString())
            return errorAnswer(QStringLiteral("NotAuthorizedException"),
                               QStringLiteral("Invalid session for the user."));
        if (responses.value(QStringLiteral("EMAIL_OTP_CODE")).toString() != _code)
            return errorAnswer(QStringLiteral("CodeMismatchException"),
                               QStringLiteral("Invalid code received for user"));
        return tokens(_sessions.take(session), true);
    }
    if (operation == QLatin1String("GetTokensFromRefreshToken")) {
        const QString used = body.value(QStringLiteral("RefreshToken")).toString();
        if (!_refreshTokens.contains(used))
            return errorAnswer(QStringLiteral("NotAuthorizedException"), QStringLiteral("Invalid Refresh Token"));
        const QString userName = _rotate ? _refreshTokens.take(used) : _refreshTokens.value(used);
        return tokens(userName, _rotate);
    }
    return errorAnswer(QStringLiteral("UnknownOperationException"), QString());
}

HttpRoute FakeIdentityProvider::tokens(const QString& email, bool withRefreshToken)
{
    QJsonObject claims{
        {QStringLiteral("sub"), userIdFor(email)},
        {QStringLiteral("email"), email},
        {QStringLiteral("cognito:username"), email},
        {QStringLiteral("token_use"), QStringLiteral("id")},
        {QStringLiteral("jti"), QStringLiteral("id-%1").arg(++_serial)},
    };
    for (auto it = _extraClaims.begin(); it != _extraClaims.end(); ++it) {
        if (it->isNull())
            claims.remove(it.key());
        else
            claims.insert(it.key(), *it);
    }
    QJsonObject result{{QStringLiteral("IdToken"), makeIdToken(claims)},
                       {QStringLiteral("AccessToken"), QStringLiteral("access-%1").arg(_serial)},
                       {QStringLiteral("TokenType"), QStringLiteral("Bearer")}};
    if (_expiresIn)
        result.insert(QStringLiteral("ExpiresIn"), *_expiresIn);
    if (withRefreshToken) {
        const QString refresh = QStringLiteral("refresh-%1").arg(++_serial);
        _refreshTokens.insert(refresh, email);
        result.insert(QStringLiteral("RefreshToken"), refresh);
    }
    return jsonAnswer(200, QJsonObject{{QStringLiteral("AuthenticationResult"), result}});
}
