// Our GPX files against the programs other chart software relies on: gpsbabel must read every
// document we write without a word on stderr (and what it writes back must read as what we
// wrote), xmllint must find each one well-formed, and what gpsbabel makes from its own formats
// must import.
#include "core/data/services/sharing/gpx_exporter.h"
#include "core/data/services/sharing/gpx_importer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The exit code starts at -1, so a run that never finished or crashed can't pass a check for 0.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Finds the program on the search path, runs it without a shell and waits for its end. A program
// that isn't installed is a test failure, not a skip. The checks in here are non-fatal, so the
// caller still gets a result and has to test exitCode itself.
ProgramRun run(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    EXPECT_FALSE(path.isEmpty()) << program.toStdString() << " is not installed (scripts/setup installs it)";
    QProcess process;
    process.start(path, arguments);
    ProgramRun result;
    // A hung program costs at most a minute. The second wait gives the killed process time to end
    // before the QProcess is destroyed.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(5'000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return result;
    }
    // After a crash exitCode() has no meaning, so a crash is reported as -1, like a run that did
    // not finish.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Returns the full path of the new file. The QFile closes as it goes out of scope, which flushes
// the bytes before the caller starts a program that reads them.
QString write(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The id is derived from the coordinates alone, so two points at one place share an id whatever
// their titles. The title is taken as UTF-8.
MapAnnotation point(double lat, double lon, const char* title)
{
    const GeoPoint at{.lat = lat, .lon = lon};
    return MapAnnotation{.id = MapAnnotation::idFor(at), .title = QString::fromUtf8(title), .point = at};
}

// gpsbabel writes coordinates with nine decimals.
void expectSamePoints(const std::vector<GpxWaypoint>& read, const std::vector<MapAnnotation>& written)
{
    // Guards the indexing of written below. A failed ASSERT leaves this helper, not the test that
    // called it.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].name, written[i].title);
        // Rounding to nine decimals moves a value by at most 5e-10, so 1e-9 leaves room for it
        // while still telling 1e-7 from zero.
        EXPECT_NEAR(read[i].point.lat, written[i].point.lat, 1e-9);
        EXPECT_NEAR(read[i].point.lon, written[i].point.lon, 1e-9);
    }
}

// Each point is awkward in its own way: XML's reserved characters with both kinds of quote, text
// outside ASCII with an emoji that takes two UTF-16 units, a latitude that default number
// formatting would print with an exponent, and a title that already looks escaped and must come
// back as the same five characters.
const std::vector<MapAnnotation> kPoints = {
    point(32.7, -117.0, R"(Kelp & <rock> "north" 'ledge')"),
    point(-33.8688, 151.2093, "Fischgründe 🐟"),
    point(1e-7, 180.0, "tiny"),
    point(-89.999999, -179.5, "&amp;"),
};

TEST(GpxInteropTest, GpsbabelAndXmllintReadEveryDocumentWeWrite)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // What has to be read back from each document. An empty route means that the file must hold no
    // route at all.
    struct Document {
        const char* name;
        QString text;
        std::vector<MapAnnotation> waypoints;
        std::vector<MapAnnotation> route;
    };
    // The route document is expected to give its points twice, as waypoints and as the points of
    // its one route.
    const std::vector<Document> documents = {
        {"waypoints", GpxExporter::generateWaypointsGpx(kPoints), kPoints, {}},
        {"no waypoints", GpxExporter::generateWaypointsGpx({}), {}, {}},
        {"route", GpxExporter::generateRouteGpx(kPoints), kPoints, kPoints},
    };
    for (const Document& document : documents) {
        SCOPED_TRACE(document.name);
        const QString ours = write(folder, QString::fromLatin1(document.name) + QStringLiteral(".gpx"),
                                   document.text.toUtf8());

        // With --noout xmllint prints no document, just its complaints. It is given no schema, so
        // this checks well-formedness and not the GPX structure.
        const ProgramRun lint = run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), ours});
        EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
        EXPECT_TRUE(lint.err.isEmpty()) << lint.err.toStdString();

        const QString back = folder.filePath(QString::fromLatin1(document.name) + QStringLiteral("-gpsbabel.gpx"));
        // Each format option comes before the file it applies to: -i before -f, -o before -F. The
        // output goes to a second file, so our own stays as written.
        const ProgramRun babel = run(QStringLiteral("gpsbabel"),
                                     {QStringLiteral("-i"), QStringLiteral("gpx"), QStringLiteral("-f"), ours,
                                      QStringLiteral("-o"), QStringLiteral("gpx,gpxver=1.1"), QStringLiteral("-F"),
                                      back});
        EXPECT_EQ(babel.exitCode, 0) << babel.err.toStdString();
        EXPECT_TRUE(babel.err.isEmpty()) << babel.err.toStdString();

        // The comparison is of values read by our importer, since gpsbabel lays out its XML in its
        // own way.
        const Outcome<GpxData> read = GpxImporter::parse(readAll(back));
        ASSERT_TRUE(read) << read.error().toStdString();
        expectSamePoints(read->waypoints, document.waypoints);
        if (document.route.empty()) {
            EXPECT_TRUE(read->routes.empty());
        } else {
            ASSERT_EQ(read->routes.size(), 1u);
            expectSamePoints(read->routes.front(), document.route);
        }
    }
}

TEST(GpxInteropTest, GpsbabelReadsOurTrack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The empty segment in the middle must neither upset gpsbabel nor add a point, and a segment
    // of one point must survive.
    const std::vector<std::vector<GeoPoint>> segments = {
        {GeoPoint{.lat = 32.71, .lon = -117.16}, GeoPoint{.lat = 32.72, .lon = -117.17}},
        {},
        {GeoPoint{.lat = -0.5, .lon = 0.25}},
    };
    const QString ours = write(folder, QStringLiteral("track.gpx"), GpxExporter::generateTrackGpx(segments).toUtf8());
    const ProgramRun lint = run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), ours});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();

    // -t makes gpsbabel process tracks, and "-F -" sends the table to standard output, where run()
    // collects it.
    const ProgramRun babel = run(QStringLiteral("gpsbabel"),
                                 {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("gpx"),
                                  QStringLiteral("-f"), ours, QStringLiteral("-o"), QStringLiteral("unicsv"),
                                  QStringLiteral("-F"), QStringLiteral("-")});
    EXPECT_EQ(babel.exitCode, 0) << babel.err.toStdString();
    EXPECT_TRUE(babel.err.isEmpty()) << babel.err.toStdString();
    QStringList rows = QString::fromUtf8(babel.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(rows.isEmpty());
    // Columns are looked up by name, so the test doesn't depend on their order or on what else
    // gpsbabel writes.
    const QStringList header = rows.takeFirst().trimmed().split(u',');
    const qsizetype latColumn = header.indexOf(QStringLiteral("Latitude"));
    const qsizetype lonColumn = header.indexOf(QStringLiteral("Longitude"));
    ASSERT_GE(latColumn, 0);
    ASSERT_GE(lonColumn, 0);
    // The segments laid end to end: 2 + 0 + 1 points make three rows.
    const std::vector<GeoPoint> expected = {segments[0][0], segments[0][1], segments[2][0]};
    ASSERT_EQ(rows.size(), qsizetype(expected.size())) << babel.out.toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QStringList cells = rows.at(qsizetype(i)).trimmed().split(u',');
        // value() gives an empty text for a missing cell, which reads as 0 and fails the
        // comparison instead of ending the program.
        EXPECT_NEAR(cells.value(latColumn).toDouble(), expected[i].lat, 1e-6);
        EXPECT_NEAR(cells.value(lonColumn).toDouble(), expected[i].lon, 1e-6);
    }
}

TEST(GpxInteropTest, FilesGpsbabelMakesFromItsOwnFormatsImport)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The first name uses CSV's doubled quotes and must arrive as Kelp "bed"; the second has an
    // ampersand that gpsbabel has to escape in the GPX.
    const QString csv = write(folder, QStringLiteral("marks.csv"),
                              QByteArrayLiteral("lat,lon,name\n"
                                                "32.5,-117.25,\"Kelp \"\"bed\"\"\"\n"
                                                "33,-118,Reef & rock\n"
                                                "-12.125,45.5,Tombant\n"));
    const std::vector<MapAnnotation> expected = {
        point(32.5, -117.25, R"(Kelp "bed")"),
        point(33, -118, "Reef & rock"),
        point(-12.125, 45.5, "Tombant"),
    };
    for (const char* version : {"1.0", "1.1"}) {
        SCOPED_TRACE(version);
        const QString converted = folder.filePath(QStringLiteral("from-csv-%1.gpx").arg(QLatin1String(version)));
        // The transform builds a route from the waypoints and keeps them, so a single table
        // exercises the reading of both.
        const ProgramRun babel = run(QStringLiteral("gpsbabel"),
                                     {QStringLiteral("-i"), QStringLiteral("unicsv"), QStringLiteral("-f"), csv,
                                      QStringLiteral("-x"), QStringLiteral("transform,rte=wpt"), QStringLiteral("-o"),
                                      QStringLiteral("gpx,gpxver=%1").arg(QLatin1String(version)), QStringLiteral("-F"),
                                      converted});
        // Fatal, because the steps below need the converted file. Standard error isn't checked
        // here, as the input is not a document of ours.
        ASSERT_EQ(babel.exitCode, 0) << babel.err.toStdString();

        const Outcome<GpxData> read = GpxImporter::readFile(converted);
        ASSERT_TRUE(read) << read.error().toStdString();
        expectSamePoints(read->waypoints, expected);
        ASSERT_EQ(read->routes.size(), 1u);
        expectSamePoints(read->routes.front(), expected);
    }
}

} // namespace
