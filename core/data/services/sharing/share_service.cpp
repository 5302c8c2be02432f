#include "core/data/services/sharing/share_service.h"

#include "core/data/services/sharing/gpx_exporter.h"
#include "core/data/services/sharing/share_sink.h"
#include "core/utils/async/await_started.h"
#include "core/utils/log_categories.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

ShareService::ShareService(ShareSink& sink, QString tempRoot)
    : _sink(&sink), _tempRoot(tempRoot.isEmpty() ? QDir::tempPath() : std::move(tempRoot))
{
}

QCoro::Task<> ShareService::shareWaypoint(MapAnnotation point, QString subject)
{
    return _shareGpx(GpxExporter::generateWaypointsGpx(std::vector<MapAnnotation>{point}), kWaypointFileName,
                     std::move(subject));
}

QCoro::Task<> ShareService::shareRoute(std::vector<MapAnnotation> points, QString subject)
{
    return _shareGpx(GpxExporter::generateRouteGpx(points), kRouteFileName, std::move(subject));
}

QCoro::Task<> ShareService::_shareGpx(QString text, QString fileName, QString subject)
{
    QTemporaryDir folder(QDir(_tempRoot).filePath(QStringLiteral("kelvara-gpx-XXXXXX")));
    if (!folder.isValid()) {
        qCWarning(lcSharing).noquote() << "GPX share failed: cannot create a folder in" << _tempRoot << ":"
                                       << folder.errorString();
        co_return;
    }
    folder.setAutoRemove(false);
    // The platform's own separator, so the path reads as the receiving side expects.
    const QString path = QDir::toNativeSeparators(folder.path()) + QDir::separator() + fileName;
    QSaveFile output(path);
    if (!output.open(QIODevice::WriteOnly) || output.write(text.toUtf8()) < 0 || !output.commit()) {
        qCWarning(lcSharing).noquote() << "GPX share failed: cannot write" << path << ":" << output.errorString();
        co_return;
    }
    SharedFile file{.path = path, .mimeType = kGpxMimeType, .text = subject, .subject = subject};
    QCoro::Task<Outcome<>> sharing = _sink->shareFile(std::move(file));
    const Outcome<> shared = co_await Async::awaitStarted(sharing);
    if (!shared)
        qCWarning(lcSharing).noquote() << "GPX share failed:" << shared.error();
}
