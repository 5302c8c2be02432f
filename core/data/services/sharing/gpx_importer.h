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
// type declaration (and so any entity declaration) are refused, as is input over kMaxBytes.
// Nesting depth costs no stack: the reader keeps its own.
class GpxImporter {
public:
    static constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;

    // `text` is the document as UTF-8 bytes.
    static Outcome<GpxData> parse(const QByteArray& text);
    static Outcome<GpxData> parse(const QString& text);

    // Reads the file at `path` and parses it: only a regular file is read (a named pipe, a
    // device or a folder is refused by name, and opening never waits for a writer), one over
    // kMaxBytes is refused before reading it, and bytes that are not UTF-8 are refused.
    static Outcome<GpxData> readFile(const QString& path);
};
