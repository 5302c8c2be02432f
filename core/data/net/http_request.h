#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

// One request as HttpClient::send makes it: the method, the URL, the headers in the order they
// are set (a later header of the same name replaces an earlier one), and the body when there is
// one. The headers go out exactly as given; the client adds no content type of its own.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;

    // Sets a header, replacing one of the same name (case-insensitive) where it stood.
    void setHeader(const QByteArray& name, const QByteArray& value);
    // The header of that name, or empty.
    QByteArray header(const QByteArray& name) const;
};
