#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// An HTTP answer: whatever status the server gave (a 404 is an answer like a 200), its
// headers and its body.
struct HttpResponse {
    int status = 0;
    // The status line's reason phrase as the server sent it ("OK", "Not Found").
    QByteArray reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Why the body broke off after the status line had arrived (the connection closed, the
    // time-out passed); empty when the body arrived whole.
    QString bodyError;

    bool complete() const { return bodyError.isEmpty(); }
    // A 2xx status.
    bool isSuccess() const { return status >= 200 && status < 300; }
    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
};
