#pragma once

#include "core/data/services/sharing/gpx_data.h"
#include "core/utils/outcome.h"

#include <QByteArray>
#include <QString>

// Reads the waypoints and routes of a GPX document.
//
// Element and attribute names are matched as written, prefix included: "wpt" at any depth below
// the root element is a waypoint; "rte" at any depth is a route, and every "rtept" at any depth
// below it is one of its points. A route of fewer than two points is dropped. A point needs
// "lat" and "lon" attributes that read as decimal numbers within ±90 and ±180; one point without
// them fails the whole document, so a file is taken whole or not at all. A point's name is the
// trimmed text of its first direct "name" child, else its coordinates ("32.7, -117.0").
//
// Tracks, route names, metadata, elevations and times are not read. Documents with a document
// type declaration (and so any entity declaration) are refused, as is input over kMaxBytes, and
// a document with more than kMaxPoints points (waypoints and route points together; each becomes
// a marked point on the chart): reading stops at the first point past the limit, and the failure
// is the one isPointLimitFailure recognises, so that the user can be told why.
// Nesting depth costs no stack: the reader keeps its own.
class GpxImporter {
public:
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;
    // Generous for real charts: handheld GPS units keep 1,000 to 10,000 waypoints, marine
    // chartplotters 3,000 to 30,000, so no file exported from one comes near it, while the chart
    // still draws this many points in a few seconds.
    static constexpr qsizetype kMaxPoints = 50'000;

    // `text` is the document as UTF-8 bytes.
    static Outcome<GpxData> parse(const QByteArray& text);
    static Outcome<GpxData> parse(const QString& text);

    // The failure is the refusal of a document with more than kMaxPoints points.
    static bool isPointLimitFailure(const QString& error);

    // Reads the file at `path` and parses it: only a regular file is read (a named pipe, a
    // device or a folder is refused by name, and opening never waits for a writer), one over
    // kMaxBytes is refused before reading it, and bytes that are not UTF-8 are refused.
    static Outcome<GpxData> readFile(const QString& path);
};
