#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// One request to the tile proxy, read once on the worker thread and then passed around by
// value. Tile routes have the form "/<route>/<z>/<x>/<y>.<ext>"; the segments are kept as
// text because only "/productivity" reads them as numbers.
class TileProxyRequest {
public:
    // Reads a request target. `path` is the decoded path, `rawQuery` the query as sent
    // (still percent-encoded). A path that is not "/health" and not of the tile form gives a
    // request whose route() is empty.
    static TileProxyRequest parse(const QByteArray& method, const QString& path, const QByteArray& rawQuery);

    // Query reading of the proxy: pairs split on "&", key and value split on the first "=",
    // "+" reads as a space, percent-escapes are decoded; a key given twice keeps its last value.
    static QHash<QString, QString> parseQuery(const QByteArray& rawQuery);

    const QByteArray& method() const { return _method; }
    const QString& path() const { return _path; }
    bool isHealth() const { return _path == QLatin1String("/health"); }

    // "tiles", "terrain-dem", "productivity", ...: the first path segment of a tile request,
    // empty when the path does not have the tile form.
    const QString& route() const { return _route; }
    const QString& z() const { return _z; }
    const QString& x() const { return _x; }
    const QString& y() const { return _y; }
    const QString& ext() const { return _ext; }

    // A request takes part in the map's loading count unless its zoom segment is exactly "0".
    bool counted() const { return _z != QLatin1String("0"); }

    bool has(const QString& key) const { return _query.contains(key); }
    QString value(const QString& key) const { return _query.value(key); }
    const QHash<QString, QString>& query() const { return _query; }
    // The upstream tile URL of "/tiles" and "/terrain-dem".
    QString url() const { return _query.value(QStringLiteral("url")); }

    // The segment read as a whole number (for "/productivity"), or nothing.
    static std::optional<int> wholeNumber(const QString& segment);

private:
    QByteArray _method;
    QString _path;
    QString _route;
    QString _z, _x, _y, _ext;
    QHash<QString, QString> _query;
};
