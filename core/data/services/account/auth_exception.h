#pragma once

#include "core/utils/typed_outcome.h"

#include <QString>

// An error of the sign-in: the identity provider's error name ("NotAuthorizedException",
// "UsernameExistsException" ...) or one of AuthService's own codes ("NoPendingSignIn",
// "NoAuthResult", "UnknownError"), with its message.
struct AuthException {
    QString code;
    QString message;

    // "AuthException(<code>): <message>"
    QString toString() const { return QStringLiteral("AuthException(%1): %2").arg(code, message); }
    // As toString(), but without a message that is the provider's raw answer body (the code
    // "UnknownError"): what a log may show.
    QString loggable() const
    {
        return code == QLatin1String("UnknownError") ? QStringLiteral("AuthException(UnknownError)") : toString();
    }
};

// The result of a sign-in step: a value, an AuthException, or a Failure without a usable
// answer (no connection, the time-out, an answer that is not a JSON object).
template <typename T = void>
using AuthOutcome = TypedOutcome<T, AuthException>;
