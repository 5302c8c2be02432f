#pragma once

#include "core/utils/outcome.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// A file handed to the system's sharing facility.
struct SharedFile {
    QString path;     // an existing file
    QString mimeType; // "application/gpx+xml"
    QString text;     // accompanying text, may be empty
    QString subject;  // subject line, may be empty
};

// A file's bytes handed over without a file of their own.
struct SharedBytes {
    QByteArray bytes;
    QString mimeType;
    QString fileName; // the name a save dialog offers ("kelvara-points.gpx"); may be empty
};

// Where shared files go: the system share sheet where the platform has one; on the desktop a
// save dialog (app/shell/desktop_share_sink). Each call completes when the user is done with
// it; the outcome says whether the facility could be used, not what the user chose.
class ShareSink {
public:
    virtual ~ShareSink() = default;

    virtual QCoro::Task<Outcome<>> shareFile(SharedFile file) = 0;
    virtual QCoro::Task<Outcome<>> shareBytes(SharedBytes bytes) = 0;
};
