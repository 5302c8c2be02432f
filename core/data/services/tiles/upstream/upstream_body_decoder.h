#pragma once

#include "core/utils/typed_outcome.h"

#include <QByteArray>
#include <QString>

// Undoes the content coding of an upstream body ("Content-Encoding": gzip, deflate or
// identity), strictly: the compressed stream must be whole (its end marker and, for gzip, its
// checksum and length read), nothing may follow it, and the decoded bytes may not pass a cap.
// A body that fails any of these is no tile.
class UpstreamBodyDecoder {
public:
    enum class Status {
        Corrupt,  // not valid in its coding, cut short, or a coding the proxy did not ask for
        TooLarge, // decodes to more than the cap
    };
    struct Error {
        Status status = Status::Corrupt;
        QString text;

        QString toString() const { return text; }
    };
    // The decoded body, or why there is none (always an Error, never a plain Failure).
    using Result = TypedOutcome<QByteArray, Error>;

    // The codings the proxy asks upstreams for ("Accept-Encoding").
    static QByteArray acceptedEncodings() { return QByteArrayLiteral("gzip, deflate"); }

    // `encoding`: the answer's Content-Encoding header (empty when it has none).
    static Result decode(const QByteArray& encoding, const QByteArray& body, qint64 maxBytes);
};
