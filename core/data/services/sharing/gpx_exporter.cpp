#include "core/data/services/sharing/gpx_exporter.h"

#include "core/utils/number_text.h"

namespace {

const QString kXmlDeclaration = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>)");
const QString kGpxStartTag = QStringLiteral(
    R"(<gpx version="1.1" creator="Kelvara" xmlns="http://www.topografix.com/GPX/1/1" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xsi:schemaLocation="http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd">)");
const QString kTrackName = QStringLiteral("Kelvara Track");

void appendLine(QString& out, int indent, const QString& content)
{
    out += QString(indent, u' ');
    out += content;
    out += u'\n';
}

QString latLonAttributes(GeoPoint point)
{
    return QStringLiteral(R"(lat="%1" lon="%2")").arg(NumberText::plain(point.lat), NumberText::plain(point.lon));
}

QString nameElement(const QString& title)
{
    return QStringLiteral("<name>") + GpxExporter::escapeXml(title) + QStringLiteral("</name>");
}

// XML 1.0's Char production, for one UTF-16 unit that is not part of a surrogate pair.
bool isXmlChar(char16_t unit)
{
    if (unit < 0x20)
        return unit == 0x09 || unit == 0x0A || unit == 0x0D;
    return unit != 0xFFFE && unit != 0xFFFF;
}

} // namespace

QString GpxExporter::escapeXml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(c.unicode()))
            continue;
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

void GpxExporter::appendHeader(QString& out)
{
    appendLine(out, 0, kXmlDeclaration);
    appendLine(out, 0, kGpxStartTag);
}

void GpxExporter::appendWaypointBlock(QString& out, const MapAnnotation& point)
{
    appendLine(out, 2, QStringLiteral("<wpt ") + latLonAttributes(point.point) + u'>');
    appendLine(out, 4, nameElement(point.title));
    appendLine(out, 2, QStringLiteral("</wpt>"));
}

void GpxExporter::appendRouteBlock(QString& out, const std::vector<MapAnnotation>& points)
{
    appendLine(out, 2, QStringLiteral("<rte>"));
    for (const MapAnnotation& point : points) {
        appendLine(out, 4, QStringLiteral("<rtept ") + latLonAttributes(point.point) + u'>');
        appendLine(out, 6, nameElement(point.title));
        appendLine(out, 4, QStringLiteral("</rtept>"));
    }
    appendLine(out, 2, QStringLiteral("</rte>"));
}

void GpxExporter::appendClosingLine(QString& out)
{
    appendLine(out, 0, QStringLiteral("</gpx>"));
}

QString GpxExporter::generateWaypointsGpx(const std::vector<MapAnnotation>& points)
{
    QString out;
    appendHeader(out);
    for (const MapAnnotation& point : points)
        appendWaypointBlock(out, point);
    appendClosingLine(out);
    return out;
}

QString GpxExporter::generateRouteGpx(const std::vector<MapAnnotation>& points)
{
    return generateRoutesGpx({points});
}

QString GpxExporter::generateRoutesGpx(const std::vector<std::vector<MapAnnotation>>& routes)
{
    QString out;
    appendHeader(out);
    for (const std::vector<MapAnnotation>& points : routes) {
        for (const MapAnnotation& point : points)
            appendWaypointBlock(out, point);
        appendRouteBlock(out, points);
    }
    appendClosingLine(out);
    return out;
}

QString GpxExporter::generateTrackGpx(const std::vector<std::vector<GeoPoint>>& segments)
{
    QString out;
    appendHeader(out);
    appendLine(out, 2, QStringLiteral("<trk>"));
    appendLine(out, 4, nameElement(kTrackName));
    for (const std::vector<GeoPoint>& segment : segments) {
        if (segment.empty())
            continue;
        appendLine(out, 4, QStringLiteral("<trkseg>"));
        for (const GeoPoint& position : segment)
            appendLine(out, 6, QStringLiteral("<trkpt ") + latLonAttributes(position) + QStringLiteral("/>"));
        appendLine(out, 4, QStringLiteral("</trkseg>"));
    }
    appendLine(out, 2, QStringLiteral("</trk>"));
    appendClosingLine(out);
    return out;
}
