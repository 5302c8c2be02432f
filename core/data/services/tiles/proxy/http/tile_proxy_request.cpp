#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"

#include <QStringView>

TileProxyRequest TileProxyRequest::parse(const QByteArray& method, const QString& path, const QByteArray& rawQuery)
{
    TileProxyRequest request;
    request._method = method;
    request._path = path;
    request._query = parseQuery(rawQuery);

    // "/<route>/<z>/<x>/<y>.<ext>": four non-empty segments; <y> is everything before the last
    // "." of the last segment and <ext> everything after it.
    if (!path.startsWith(QLatin1Char('/')))
        return request;
    qsizetype bounds[5] = {0};
    qsizetype count = 0;
    for (qsizetype at = 0; at >= 0; at = path.indexOf(QLatin1Char('/'), at + 1)) {
        if (count == 4)
            return request; // a fifth "/"
        bounds[count++] = at;
    }
    if (count != 4)
        return request;
    bounds[4] = path.size();
    for (int i = 0; i < 4; ++i) {
        if (bounds[i + 1] - bounds[i] < 2)
            return request; // an empty segment
    }
    const QStringView last = QStringView(path).mid(bounds[3] + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == last.size() - 1)
        return request;
    const auto segment = [&](int i) { return path.mid(bounds[i] + 1, bounds[i + 1] - bounds[i] - 1); };
    request._route = segment(0);
    request._z = segment(1);
    request._x = segment(2);
    request._y = last.left(dot).toString();
    request._ext = last.mid(dot + 1).toString();
    return request;
}

QHash<QString, QString> TileProxyRequest::parseQuery(const QByteArray& rawQuery)
{
    QHash<QString, QString> query;
    const auto decoded = [](QByteArray text) {
        if (text.contains('+'))
            text.replace('+', ' ');
        return QString::fromUtf8(text.contains('%') ? QByteArray::fromPercentEncoding(text) : text);
    };
    qsizetype start = 0;
    while (start <= rawQuery.size()) {
        qsizetype end = rawQuery.indexOf('&', start);
        if (end < 0)
            end = rawQuery.size();
        if (end > start) {
            const QByteArray pair = rawQuery.mid(start, end - start);
            const qsizetype eq = pair.indexOf('=');
            query.insert(decoded(eq < 0 ? pair : pair.left(eq)), decoded(eq < 0 ? QByteArray() : pair.mid(eq + 1)));
        }
        start = end + 1;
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
