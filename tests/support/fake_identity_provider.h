#pragma once

#include "tests/support/loopback_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <optional>

// An in-process identity provider on 127.0.0.1 that speaks the user pool JSON API the sign-in
// uses: one POST endpoint, the operation named by "X-Amz-Target"
// ("AWSCognitoIdentityProviderService.SignUp", InitiateAuth, RespondToAuthChallenge,
// GetTokensFromRefreshToken). It keeps users, pending sessions with the one-time code, and the
// refresh tokens it issued; identity tokens are unsigned three-part tokens whose claims and
// lifetime the test chooses. Errors answer 400 with "__type" and "message" as the real service
// does, and any call can be scripted to fail. Every request is logged (LoopbackHttpServer).
class FakeIdentityProvider {
public:
    static inline const QString kClientId = QStringLiteral("abcdefghij0123456789klmnop");

    FakeIdentityProvider();

    // The endpoint the sign-in posts to: "http://127.0.0.1:<port>/".
    QString endpoint() const;
    LoopbackHttpServer& server() { return _server; }

    // The code each new session e-mails (default "123456").
    void setCode(const QString& code);
    // An account that exists before the test signs in.
    void addUser(const QString& email);
    QSet<QString> users() const;
    // "ExpiresIn" of the next tokens; nothing leaves the member out (default 3600).
    void setExpiresIn(std::optional<int> seconds);
    // Claims merged over the defaults (sub, email, cognito:username, token_use, jti) of every
    // new identity token; a null value removes a default claim.
    void setExtraClaims(const QJsonObject& claims);
    // Each refresh issues a new refresh token and revokes the one it used (default off).
    void setRotateRefreshTokens(bool rotate);
    // Every refresh token issued so far stops working.
    void revokeRefreshTokens();
    // A refresh token for `email` as a completed sign-in would have issued it.
    QString issueRefreshToken(const QString& email);

    // The next `count` calls of `operation` ("SignUp" ...) answer `status` with this "__type"
    // (left out when empty) and "message" (left out when empty).
    void failNext(const QString& operation, int status, const QString& type, const QString& message, int count = 1);
    // The next call of `operation` gets this answer instead (a hang, an empty body ...).
    void answerNext(const QString& operation, const HttpRoute& route);

    // The logged calls of one operation, oldest first.
    QList<RecordedRequest> calls(const QString& operation) const;
    int callCount(const QString& operation) const { return static_cast<int>(calls(operation).size()); }

    // The user id ("sub") the provider gives `email`.
    static QString userIdFor(const QString& email);
    // "<header>.<claims>.<signature>", base64url without padding; the signature is not checked.
    static QString makeIdToken(const QJsonObject& claims);

private:
    HttpRoute handle(const RecordedRequest& request);
    HttpRoute tokens(const QString& email, bool withRefreshToken);

    mutable QMutex _mutex;
    QString _code = QStringLiteral("123456");
    QSet<QString> _users;
    QHash<QString, QString> _sessions;      // session -> user name
    QHash<QString, QString> _refreshTokens; // token -> user name
    std::optional<int> _expiresIn = 3600;
    QJsonObject _extraClaims;
    bool _rotate = false;
    int _serial = 0;
    QHash<QString, QList<HttpRoute>> _scripted; // operation -> answers to give next
    LoopbackHttpServer _server;
};
