/*
 * Runs the share service against a sink that records what it is handed, with a temporary folder as
 * the root for the files. The service writes a GPX file into a new folder under that root and then
 * passes its path to the sink, which reads the file back at once. The first test compares those
 * records with the exporter's own output. The second makes the write fail and then the share, and
 * follows both through the log.
 */
#include "core/data/services/sharing/share_service.h"

#include "core/data/services/sharing/gpx_exporter.h"
#include "core/data/services/sharing/share_sink.h"
#include "tests/support/captured_log.h"
#include "tests/support/task_results.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps every share it is handed, with the file's bytes at that moment.
class RecordingShareSink final : public ShareSink {
public:
    struct Shared {
        SharedFile file;
        QByteArray bytes;
    };

    // Reads the file before its description is moved into the record, because the path is needed
    // for the reading. The record is made before any refusal, so a refused share still counts in
    // files. A file that can't be opened is kept with empty bytes.
    QCoro::Task<Outcome<>> shareFile(SharedFile file) override
    {
        QFile read(file.path);
        const QByteArray bytes = read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
        files.push_back({std::move(file), bytes});
        co_return refuseWith.isEmpty() ? Outcome<>::success() : Outcome<>(Failure{refuseWith});
    }
    // Just counted: GPX has to travel as a file, and the first test expects this to stay at zero.
    QCoro::Task<Outcome<>> shareBytes(SharedBytes) override
    {
        ++byteShares;
        co_return Outcome<>::success();
    }

    std::vector<Shared> files;
    int byteShares = 0;
    // The error text that shareFile answers with; while it is empty, shares succeed.
    QString refuseWith;
};

MapAnnotation point(double lat, double lon, const char* title)
{
    const GeoPoint at{.lat = lat, .lon = lon};
    return MapAnnotation{.id = MapAnnotation::idFor(at), .title = QString::fromUtf8(title), .point = at};
}

TEST(ShareServiceTest, SharesAWaypointAndARouteAsFilesInFoldersOfTheirOwn)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    RecordingShareSink sink;
    ShareService service(sink, temp.path());
    const MapAnnotation reef = point(32.7, -117.0, "Reef & wreck");
    const MapAnnotation kelp = point(33.1, -117.4, "Kelp");

    ASSERT_TRUE(finishTask(service.shareWaypoint(reef, QStringLiteral("Share Waypoint"))));
    ASSERT_TRUE(finishTask(service.shareRoute({reef, kelp}, QStringLiteral("Share Route"))));

    ASSERT_EQ(sink.files.size(), 2u);
    struct Expected {
        QString fileName;
        QString text;
        QString subject;
    };
    // In the order of the two calls above, since the sink's records are compared by index.
    const std::vector<Expected> expected = {
        {QStringLiteral("kelvara-waypoint.gpx"), GpxExporter::generateWaypointsGpx({reef}),
         QStringLiteral("Share Waypoint")},
        {QStringLiteral("kelvara-route.gpx"), GpxExporter::generateRouteGpx({reef, kelp}),
         QStringLiteral("Share Route")},
    };
    QStringList folders;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const RecordingShareSink::Shared& shared = sink.files[i];
        const QFileInfo file(shared.file.path);
        // Joined with the platform's own separator, in a new "kelvara-gpx-…" folder of the root.
        EXPECT_EQ(shared.file.path,
                  QDir::toNativeSeparators(file.absolutePath()) + QDir::separator() + expected[i].fileName);
        // The file's folder must lie directly in the root, not deeper.
        EXPECT_EQ(QFileInfo(file.absolutePath()).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
        EXPECT_TRUE(file.dir().dirName().startsWith(QStringLiteral("kelvara-gpx-")))
            << file.dir().dirName().toStdString();
        folders << file.absolutePath();
        EXPECT_EQ(shared.file.mimeType, QStringLiteral("application/gpx+xml"));
        EXPECT_EQ(shared.file.text, expected[i].subject);
        EXPECT_EQ(shared.file.subject, expected[i].subject);
        // These bytes were read during the share, so the file was complete before the sink was
        // called.
        EXPECT_EQ(shared.bytes, expected[i].text.toUtf8());
        // Left in place for the receiving side.
        EXPECT_TRUE(file.exists());
    }
    // Two shares must not reuse a folder, or a later one could replace a file still being read.
    EXPECT_NE(folders.at(0), folders.at(1));
    EXPECT_EQ(sink.byteShares, 0);
}

TEST(ShareServiceTest, AFailedWriteOrShareEndsQuietly)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The root is a file, so no folder can be made in it.
    const QString notAFolder = temp.filePath(QStringLiteral("file"));
    QFile blocker(notAFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    RecordingShareSink sink;
    // In place before the first share, so that the messages of both failures are caught.
    CapturedLog log;
    ShareService blocked(sink, notAFolder);
    // The task still has to finish, but the sink must not be called when there is no file to
    // share.
    ASSERT_TRUE(finishTask(blocked.shareWaypoint(point(1, 2, "x"), QStringLiteral("s"))));
    EXPECT_TRUE(sink.files.empty());

    sink.refuseWith = QStringLiteral("no share facility");
    ShareService refused(sink, temp.path());
    ASSERT_TRUE(finishTask(refused.shareRoute({point(1, 2, "a"), point(3, 4, "b")}, QStringLiteral("s"))));
    // One record: the file was written and offered, and the refusal came afterwards.
    EXPECT_EQ(sink.files.size(), 1u);

    const QStringList lines = log.lines(QStringLiteral("kelvara.sharing"));
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    // The first message is matched by its start alone. The second is matched in full, as its
    // ending is the text set in refuseWith.
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("GPX share failed: cannot create a folder")))
        << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(1), QStringLiteral("GPX share failed: no share facility"));
}

} // namespace
