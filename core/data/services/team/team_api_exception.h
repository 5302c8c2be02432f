#pragma once

#include "core/utils/typed_outcome.h"

#include <QString>

// The team backend's refusal: the HTTP status of its answer (or 401 when no call was made for
// want of an identity token) and its message.
struct TeamApiException {
    int statusCode = 0;
    QString message;

    // "TeamApiException(<status>): <message>"
    QString toString() const { return QStringLiteral("TeamApiException(%1): %2").arg(statusCode).arg(message); }
};

// The result of a team backend call: a value; a TeamApiException (the backend answered with a
// status outside 2xx, or nobody is signed in); or a Failure without a usable answer (no
// connection, the 30 s time-out, a body that is not a JSON object, a malformed record, an id
// that may not go into a path).
template <typename T = void>
using TeamApiOutcome = TypedOutcome<T, TeamApiException>;
