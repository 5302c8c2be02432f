#pragma once

#include "core/data/models/map_annotation.h"

#include <QString>

#include <vector>

#include <qcoro/qcorotask.h>

class ShareSink;

// Shares a marked point or a route as a GPX file: the document is written (UTF-8) into a new,
// uniquely named folder "kelvara-gpx-…" in the temporary directory and that file is handed to
// the share sink with the MIME type "application/gpx+xml" and the subject as both share text
// and subject. The folder and the file stay in place after sharing: the receiving side may
// read the file later.
//
// A failed write or an unusable sink ends the operation with a log line and nothing else.
class ShareService {
public:
    static inline const QString kGpxMimeType = QStringLiteral("application/gpx+xml");
    static inline const QString kWaypointFileName = QStringLiteral("kelvara-waypoint.gpx");
    static inline const QString kRouteFileName = QStringLiteral("kelvara-route.gpx");

    // `sink` must outlive every share started here. `tempRoot` is the folder the share folders
    // are made in; empty means the system temporary directory.
    explicit ShareService(ShareSink& sink, QString tempRoot = {});

    QCoro::Task<> shareWaypoint(MapAnnotation point, QString subject);
    QCoro::Task<> shareRoute(std::vector<MapAnnotation> points, QString subject);

private:
    QCoro::Task<> _shareGpx(QString text, QString fileName, QString subject);

    ShareSink* _sink;
    QString _tempRoot;
};
