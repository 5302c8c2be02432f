#pragma once

#include "core/data/models/map_annotation.h"
#include "core/utils/geo/geo_point.h"

#include <QString>

#include <vector>

// Writes GPX 1.1 documents as text, line by line, without an XML library: every document is
// the same two header lines, its blocks and the closing line; each line ends with one line feed
// and is indented by spaces. Coordinates are written in their shortest round-trip form with one
// decimal kept on whole numbers ("32.0"); titles are escaped for XML.
//
//   const QString text = GpxExporter::generateRouteGpx(points);
class GpxExporter {
public:
    // Header, one "wpt" per point in list order, closing line.
    static QString generateWaypointsGpx(const std::vector<MapAnnotation>& points);
    // Header, one "wpt" per point, then one unnamed "rte" through the same points in the same
    // order, closing line. A point that occurs twice is written twice in both parts.
    static QString generateRouteGpx(const std::vector<MapAnnotation>& points);
    // Several routes in one document: for each route its waypoints followed by its "rte", exactly
    // as generateRouteGpx writes them, between one header and one closing line.
    static QString generateRoutesGpx(const std::vector<std::vector<MapAnnotation>>& routes);
    // Header, one "trk" named "Kelvara Track" with a "trkseg" per non-empty segment and a
    // "trkpt" per position, closing line.
    static QString generateTrackGpx(const std::vector<std::vector<GeoPoint>>& segments);

    // A title as XML text: "&" first, then "<", ">", the double quote and the apostrophe become
    // entity references. Characters XML 1.0 does not allow in a document (control characters
    // other than tab, line feed and carriage return; U+FFFE, U+FFFF; unpaired surrogates) are
    // left out, so that every document written is well-formed.
    static QString escapeXml(const QString& text);

    // The blocks documents are made of, for writers of other documents.
    static void appendHeader(QString& out);
    static void appendWaypointBlock(QString& out, const MapAnnotation& point);
    static void appendRouteBlock(QString& out, const std::vector<MapAnnotation>& points);
    static void appendClosingLine(QString& out);
};
