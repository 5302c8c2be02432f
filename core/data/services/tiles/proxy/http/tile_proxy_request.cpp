#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"

#include <QStringList>

TileProxyRequest TileProxyRequest::parse(const QByteArray& method, const QString& path, const QByteArray& rawQuery)
{
    TileProxyRequest request;
    request._method = method;
    request._path = path;
    request._query = parseQuery(rawQuery);

    // "/<route>/<z>/<x>/<y>.<ext>": four non-empty segments; <y> is everything before the last
    // "." of the last segment and <ext> everything after it.
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() != 5 || !segments[0].isEmpty())
        return request;
    for (int i = 1; i < 5; ++i) {
        if (segments[i].isEmpty())
            return request;
    }
    const QString& last = segments[4];
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == last.size() - 1)
        return request;
    request._route = segments[1];
    request._z = segments[2];
    request._x = segments[3];
    request._y = last.left(dot);
    request._ext = last.mid(dot + 1);
    return request;
}

QHash<QString, QString> TileProxyRequest::parseQuery(const QByteArray& rawQuery)
{
    QHash<QString, QString> query;
    if (rawQuery.isEmpty())
        return query;
    for (const QByteArray& pair : rawQuery.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        query.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                     QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return query;
}

std::optional<int> TileProxyRequest::wholeNumber(const QString& segment)
{
    bool ok = false;
    const int value = segment.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
