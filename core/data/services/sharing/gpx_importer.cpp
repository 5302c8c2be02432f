#include "core/data/services/sharing/gpx_importer.h"

#include "core/utils/number_text.h"

#include "core/utils/regular_file.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace {

// A point read so far; its name text grows while its "name" child is open.
struct PendingPoint {
    GeoPoint point;
    QString name;
    bool hasNameChild = false;
};

// One open element: what it is for the reader.
struct Frame {
    qsizetype point = -1;      // a "wpt" or "rtept": its index in the pool
    qsizetype route = -1;      // an "rte": its index in the routes
    bool capturesName = false; // the first direct "name" child of the point of the parent frame
};

QString where(const QXmlStreamReader& reader)
{
    return QStringLiteral("line %1, column %2").arg(reader.lineNumber()).arg(reader.columnNumber());
}

// A coordinate attribute: a decimal number (surrounding white space allowed) within ±limit.
Outcome<double> coordinate(const QXmlStreamAttributes& attributes, const QString& name, double limit)
{
    if (!attributes.hasAttribute(name))
        return Failure{QStringLiteral("\"%1\" is missing").arg(name)};
    const QString text = attributes.value(name).toString();
    const std::optional<double> value = NumberText::parseDecimal(text.trimmed());
    if (!value || !std::isfinite(*value))
        return Failure{QStringLiteral("\"%1\" is not a number: \"%2\"").arg(name, text)};
    if (std::fabs(*value) > limit)
        return Failure{QStringLiteral("\"%1\" is out of range: \"%2\"").arg(name, text)};
    return *value;
}

Outcome<GeoPoint> readPosition(const QXmlStreamReader& reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const Outcome<double> lat = coordinate(attributes, QStringLiteral("lat"), 90);
    if (!lat)
        return Failure{lat.error()};
    const Outcome<double> lon = coordinate(attributes, QStringLiteral("lon"), 180);
    if (!lon)
        return Failure{lon.error()};
    return GeoPoint{.lat = *lat, .lon = *lon};
}

QString pointLimitText()
{
    return QStringLiteral("the GPX document holds more than %1 points").arg(GpxImporter::kMaxPoints);
}

GpxWaypoint finished(const PendingPoint& pending)
{
    QString name = pending.name.trimmed();
    if (name.isEmpty())
        name = NumberText::plain(pending.point.lat) + QStringLiteral(", ") + NumberText::plain(pending.point.lon);
    return GpxWaypoint{.point = pending.point, .name = std::move(name)};
}

} // namespace

bool GpxImporter::isPointLimitFailure(const QString& error)
{
    return error == pointLimitText();
}

Outcome<GpxData> GpxImporter::parse(const QByteArray& text)
{
    if (text.size() > kMaxBytes)
        return Failure{QStringLiteral("the GPX text is larger than %1 bytes").arg(kMaxBytes)};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(text);
    if (decoder.hasError())
        return Failure{QStringLiteral("the GPX text is not valid UTF-8")};
    return parse(decoded);
}

Outcome<GpxData> GpxImporter::parse(const QString& text)
{
    if (text.size() > kMaxBytes)
        return Failure{QStringLiteral("the GPX text is larger than %1 bytes").arg(kMaxBytes)};

    QXmlStreamReader reader(text);
    // Names are matched as written, prefix included, so prefixes need no declaration.
    reader.setNamespaceProcessing(false);

    std::vector<PendingPoint> pool;
    std::vector<qsizetype> waypoints;
    std::vector<std::vector<qsizetype>> routes;
    std::vector<Frame> open;
    std::vector<qsizetype> openRoutes;
    std::vector<qsizetype> nameCaptures;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return Failure{
                QStringLiteral("GPX files with a document type declaration are not accepted (%1)").arg(where(reader))};
        case QXmlStreamReader::StartElement: {
            Frame frame;
            if (!open.empty()) {
                const QStringView name = reader.qualifiedName();
                const Frame& parent = open.back();
                if (parent.point >= 0 && name == u"name" && !pool[parent.point].hasNameChild) {
                    pool[parent.point].hasNameChild = true;
                    frame.capturesName = true;
                    nameCaptures.push_back(parent.point);
                }
                const bool isWaypoint = name == u"wpt";
                const bool isRoutePoint = name == u"rtept" && !openRoutes.empty();
                if (isWaypoint || isRoutePoint) {
                    // Taken whole or not at all: past the limit, nothing more is read.
                    if (qsizetype(pool.size()) >= kMaxPoints)
                        return Failure{pointLimitText()};
                    const Outcome<GeoPoint> position = readPosition(reader);
                    if (!position)
                        return Failure{QStringLiteral("%1 at %2: %3").arg(name, where(reader), position.error())};
                    frame.point = qsizetype(pool.size());
                    pool.push_back(PendingPoint{.point = *position});
                    if (isWaypoint) {
                        waypoints.push_back(frame.point);
                    } else {
                        for (qsizetype route : openRoutes)
                            routes[route].push_back(frame.point);
                    }
                } else if (name == u"rte") {
                    frame.route = qsizetype(routes.size());
                    routes.emplace_back();
                    openRoutes.push_back(frame.route);
                }
            }
            open.push_back(frame);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty()) {
                const Frame frame = open.back();
                open.pop_back();
                if (frame.capturesName)
                    nameCaptures.pop_back();
                if (frame.route >= 0)
                    openRoutes.pop_back();
            }
            break;
        case QXmlStreamReader::Characters:
            for (qsizetype point : nameCaptures)
                pool[point].name += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return Failure{QStringLiteral("not well-formed XML: %1 (%2)").arg(reader.errorString(), where(reader))};

    GpxData data;
    data.waypoints.reserve(waypoints.size());
    for (qsizetype point : waypoints)
        data.waypoints.push_back(finished(pool[point]));
    for (const std::vector<qsizetype>& route : routes) {
        if (route.size() < 2)
            continue;
        std::vector<GpxWaypoint> points;
        points.reserve(route.size());
        for (qsizetype point : route)
            points.push_back(finished(pool[point]));
        data.routes.push_back(std::move(points));
    }
    return data;
}

Outcome<GpxData> GpxImporter::readFile(const QString& path)
{
    Outcome<QByteArray> bytes = readRegularFile(path, kMaxBytes);
    if (!bytes)
        return Failure{bytes.error()};
    return parse(*bytes);
}
