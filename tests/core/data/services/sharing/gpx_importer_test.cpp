/*
 * Gives the GPX reader strings, bytes and files, and checks the waypoints and routes it returns or
 * the error it reports. One table and loop hold the rules for document content. Separate tests
 * cover deep nesting, encoding and file size, paths that are not regular files, and the limit on
 * points. The round trip takes its input from the exporter, so a change to number text or title
 * escaping on either side shows up here.
 */
#include "core/data/services/sharing/gpx_importer.h"

#include "core/data/services/sharing/gpx_exporter.h"
#include "core/utils/number_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A waypoint or route point in short form, for expectations.
GpxWaypoint wp(double lat, double lon, const char* name)
{
    // Reads the name as UTF-8, because some expected names contain characters beyond ASCII.
    return GpxWaypoint{.point = GeoPoint{.lat = lat, .lon = lon}, .name = QString::fromUtf8(name)};
}

// Puts the body inside a root element with the GPX default namespace. The body goes in as it is,
// so a case can break the XML on purpose, and an empty body gives a valid document without points.
QString gpx(const QString& body)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><gpx version="1.1" creator="x" )"
                          R"(xmlns="http://www.topografix.com/GPX/1/1">)")
           + body + QStringLiteral("</gpx>");
}

// A row names only what it expects. One without waypoints, routes or failure expects the parse to
// succeed and find nothing, which is how the ignored elements are tested.
struct ParseCase {
    const char* name;
    QString text;
    std::vector<GpxWaypoint> waypoints = {};
    std::vector<std::vector<GpxWaypoint>> routes = {};
    // When set, the parse must fail with an error containing this text.
    const char* failure = nullptr;
};

TEST(GpxImporterTest, ReadsWaypointsAndRoutesAsWritten)
{
    // A missing or blank name is replaced by the parsed numbers, not the source text: "32.70" and
    // "-117" give "32.7, -117.0". Elements are matched by their written name, so a prefix makes
    // them different elements even in the GPX namespace. In the nested case the outer route gets
    // points 1 to 4 and the inner one 3 and 4, and the outer comes first although the inner closes
    // first. One bad coordinate fails the file even after good points, but a bad rtept outside a
    // route is never looked at.
    const std::vector<ParseCase> cases = {
        {.name = "waypoints and a route in document order",
         .text = gpx(R"(<wpt lat="32.70" lon="-117"><name>Kelp</name></wpt>)"
                     R"(<rte><name>ignored</name><rtept lat="1" lon="2"><name>a</name></rtept>)"
                     R"(<rtept lat="3" lon="4"><name>b</name></rtept></rte>)"
                     R"(<wpt lat="-0.5" lon="179.9"><name>Second</name></wpt>)"),
         .waypoints = {wp(32.7, -117, "Kelp"), wp(-0.5, 179.9, "Second")},
         .routes = {{wp(1, 2, "a"), wp(3, 4, "b")}}},
        {.name = "no name child: the coordinates in plain text",
         .text = gpx(R"(<wpt lat="32.70" lon="-117"/><wpt lat="1e-7" lon="0"><name> </name></wpt>)"),
         .waypoints = {wp(32.7, -117, "32.7, -117.0"), wp(1e-7, 0, "1e-7, 0.0")}},
        {.name = "name text: trimmed, entities, character data and text of nested elements joined",
         .text = gpx(
             "<wpt lat=\"1\" lon=\"1\"><name>\n  Reef &amp; <![CDATA[<wreck>]]><b>one</b> &#x1F41F; </name></wpt>"),
         .waypoints = {wp(1, 1, "Reef & <wreck>one 🐟")}},
        {.name = "only the first direct name child counts",
         .text = gpx(
             R"(<wpt lat="1" lon="1"><desc><name>inner</name></desc><name>first</name><name>second</name></wpt>)"),
         .waypoints = {wp(1, 1, "first")}},
        {.name = "prefixed names are other elements",
         .text = QStringLiteral(R"(<g:gpx xmlns:g="http://www.topografix.com/GPX/1/1"><g:wpt lat="1" lon="1"/>)"
                                R"(<g:rte><g:rtept lat="1" lon="1"/><g:rtept lat="2" lon="2"/></g:rte>)"
                                R"(<x:wpt lat="1" lon="1"/></g:gpx>)")},
        {.name = "a prefixed name child is no name",
         .text = gpx(R"(<wpt lat="5" lon="6"><g:name xmlns:g="urn:x">Hidden</g:name></wpt>)"),
         .waypoints = {wp(5, 6, "5.0, 6.0")}},
        {.name = "a one-point route is dropped; rtept outside a route is not read",
         .text = gpx(R"(<rte><rtept lat="1" lon="2"/></rte><rtept lat="abc" lon="2"/>)")},
        {.name = "points at any depth; a nested route's points belong to both routes",
         .text = gpx(R"(<extensions><x><wpt lat="7" lon="8"/></x></extensions>)"
                     R"(<rte><rtept lat="1" lon="1"/><seg><rtept lat="2" lon="2"/>)"
                     R"(<rte><rtept lat="3" lon="3"/><rtept lat="4" lon="4"/></rte></seg></rte>)"),
         .waypoints = {wp(7, 8, "7.0, 8.0")},
         .routes = {{wp(1, 1, "1.0, 1.0"), wp(2, 2, "2.0, 2.0"), wp(3, 3, "3.0, 3.0"), wp(4, 4, "4.0, 4.0")},
                    {wp(3, 3, "3.0, 3.0"), wp(4, 4, "4.0, 4.0")}}},
        {.name = "tracks, metadata and times are not read",
         .text = gpx(R"(<metadata><time>2024-01-01T00:00:00Z</time></metadata>)"
                     R"(<trk><trkseg><trkpt lat="1" lon="2"/><trkpt lat="3" lon="4"/></trkseg></trk>)")},
        {.name = "white space around a coordinate is allowed",
         .text = gpx(R"(<wpt lat=" 12.5 " lon="&#9;-0.25"/>)"),
         .waypoints = {wp(12.5, -0.25, "12.5, -0.25")}},
        {.name = "the root element itself is not a waypoint",
         .text = QStringLiteral(R"(<wpt lat="1" lon="1"><wpt lat="2" lon="2"/></wpt>)"),
         .waypoints = {wp(2, 2, "2.0, 2.0")}},
        {.name = "a bad latitude fails the whole file",
         .text = gpx(R"(<wpt lat="1" lon="1"/><wpt lat="abc" lon="1"/>)"),
         .failure = "\"lat\" is not a number"},
        {.name = "a missing longitude fails the file",
         .text = gpx(R"(<rte><rtept lat="1" lon="1"/><rtept lat="2"/></rte>)"),
         .failure = "\"lon\" is missing"},
        {.name = "NaN is no number", .text = gpx(R"(<wpt lat="NaN" lon="1"/>)"), .failure = "not a number"},
        {.name = "a latitude beyond 90 fails", .text = gpx(R"(<wpt lat="90.5" lon="1"/>)"), .failure = "out of range"},
        {.name = "a longitude beyond 180 fails",
         .text = gpx(R"(<wpt lat="0" lon="-180.01"/>)"),
         .failure = "out of range"},
        {.name = "a document type declaration is refused",
         .text = QStringLiteral(R"(<?xml version="1.0"?><!DOCTYPE gpx [<!ENTITY n "Reef">]>)"
                                R"(<gpx><wpt lat="1" lon="1"><name>&n;</name></wpt></gpx>)"),
         .failure = "document type declaration"},
        {.name = "entity expansion bombs are refused before they expand",
         .text = QStringLiteral(
             R"(<!DOCTYPE gpx [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
             R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><gpx><wpt lat="1" lon="1"><name>&c;</name></wpt></gpx>)"),
         .failure = "document type declaration"},
        {.name = "an undeclared entity is not well-formed",
         .text = gpx(R"(<wpt lat="1" lon="1"><name>&nbsp;</name></wpt>)"),
         .failure = "not well-formed"},
        {.name = "unclosed elements",
         .text = QStringLiteral("<gpx><wpt lat=\"1\" lon=\"1\">"),
         .failure = "not well-formed"},
        {.name = "empty text", .text = QString(), .failure = "not well-formed"},
        {.name = "plain text", .text = QStringLiteral("lat,lon\n1,2\n"), .failure = "not well-formed"},
        {.name = "two root elements", .text = gpx({}) + gpx({}), .failure = "not well-formed"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome<GpxData> parsed = GpxImporter::parse(c.text);
        if (c.failure) {
            ASSERT_FALSE(parsed);
            // Looks for part of the message only, so a row does not depend on the rest of its
            // wording.
            EXPECT_TRUE(parsed.error().contains(QString::fromUtf8(c.failure))) << parsed.error().toStdString();
            // A failed parse holds no data, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error().toStdString();
        EXPECT_EQ(parsed->waypoints, c.waypoints);
        EXPECT_EQ(parsed->routes, c.routes);
        // A document counts as empty only when both lists are; a route alone is enough to make it
        // not empty.
        EXPECT_EQ(parsed->isEmpty(), c.waypoints.empty() && c.routes.empty());
    }
}

TEST(GpxImporterTest, DeepNestingCostsNoStack)
{
    // Deep enough that a reader calling itself once per level would risk running out of stack.
    constexpr int kDepth = 200'000;
    QString text = QStringLiteral("<gpx>");
    // Each level adds 7 characters, 3 to open and 4 to close, so 8 per level plus 100 avoids
    // growing the string again and again.
    text.reserve(kDepth * 8 + 100);
    for (int i = 0; i < kDepth; ++i)
        text += QStringLiteral("<e>");
    text += QStringLiteral(R"(<wpt lat="1" lon="2"><name>deep</name></wpt>)");
    for (int i = 0; i < kDepth; ++i)
        text += QStringLiteral("</e>");
    text += QStringLiteral("</gpx>");
    const Outcome<GpxData> parsed = GpxImporter::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().toStdString();
    // The waypoint below all those levels must still be found; depth is no reason to skip or
    // refuse it.
    EXPECT_EQ(parsed->waypoints, (std::vector<GpxWaypoint>{wp(1, 2, "deep")}));
}

TEST(GpxImporterTest, ReadsFilesAsUtf8WithinTheSizeLimit)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes the bytes unchanged, so a test can store text that is not valid UTF-8. The file is
    // closed when the function returns, so its content is complete before it is read. EXPECT is
    // used because ASSERT can't stand in a function that returns a value.
    const auto write = [&folder](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };

    // UTF-8 is read as such, whatever the declaration says; a byte order mark is skipped.
    const QString latin = write("latin.gpx", QByteArrayLiteral(
                                                 "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                                 "<gpx><wpt lat=\"1\" lon=\"2\"><name>Gr\xC3\xBCn</name></wpt></gpx>"));
    const Outcome<GpxData> read = GpxImporter::readFile(latin);
    ASSERT_TRUE(read) << read.error().toStdString();
    // The bytes C3 BC are "ü" in UTF-8 but two separate characters in the declared ISO-8859-1, so
    // this name comes out only if the declaration is ignored.
    EXPECT_EQ(read->waypoints, (std::vector<GpxWaypoint>{wp(1, 2, "Grün")}));

    // A lone FC is "ü" in ISO-8859-1 but never occurs in UTF-8. The file has to be refused, not
    // read with a replacement character in the name.
    const QString notUtf8 = write("bytes.gpx",
                                  QByteArrayLiteral("<gpx><wpt lat=\"1\" lon=\"2\"><name>Gr\xFCn</name></wpt></gpx>"));
    const Outcome<GpxData> refused = GpxImporter::readFile(notUtf8);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(QStringLiteral("UTF-8"))) << refused.error().toStdString();

    // Over the limit: refused from its size, before anything is read (the file is sparse).
    QFile big(folder.filePath(QStringLiteral("big.gpx")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit. Resizing sets the length without writing the content, which keeps
    // the test fast.
    ASSERT_TRUE(big.resize(GpxImporter::kMaxBytes + 1));
    big.close();
    const Outcome<GpxData> tooBig = GpxImporter::readFile(big.fileName());
    ASSERT_FALSE(tooBig);
    // The number in the message is 64 * 1024 * 1024.
    EXPECT_TRUE(tooBig.error().contains(QStringLiteral("larger than 67108864 bytes"))) << tooBig.error().toStdString();
    // The same length passed as bytes in memory must fail too.
    EXPECT_FALSE(GpxImporter::parse(QByteArray(GpxImporter::kMaxBytes + 1, ' ')));

    const Outcome<GpxData> missing = GpxImporter::readFile(folder.filePath(QStringLiteral("missing.gpx")));
    ASSERT_FALSE(missing);
    // A file that can't be opened is an error of its own kind, not an empty document.
    EXPECT_TRUE(missing.error().startsWith(QStringLiteral("cannot read"))) << missing.error().toStdString();
    EXPECT_FALSE(GpxImporter::readFile(folder.path()));
}

// One kind of path that exists but is not a regular file, with the function that prepares it in
// the test's own folder.
struct NotAFileCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Makes the path in `folder` (or names an existing one).
    std::function<QString(const QTemporaryDir& folder)> make;
    // The end of the expected error; the path comes before it and differs on each run.
    const char* failure;
};

const NotAFileCase kNotAFileCases[] = {
    {"NamedPipeWithoutWriter",
     [](const QTemporaryDir& folder) {
         // Ends in .gpx like a real document, so the refusal has to come from the kind of file and
         // not from its name.
         const QString path = folder.filePath(QStringLiteral("pipe.gpx"));
         // Mode 0600 lets this process open the pipe for reading and for writing. Any refusal
         // therefore comes from the reader and not from missing permissions.
         EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         return path;
     },
     "is a named pipe, not a regular file"},
    {"Folder",
     [](const QTemporaryDir& folder) {
         const QString path = folder.filePath(QStringLiteral("folder.gpx"));
         EXPECT_TRUE(QDir().mkpath(path));
         return path;
     },
     "is a folder, not a regular file"},
    {"Device", [](const QTemporaryDir&) { return QStringLiteral("/dev/zero"); }, "is a device, not a regular file"},
};

// Empty, as it only carries the parameter type for the cases below.
class GpxImporterNotAFileTest : public ::testing::TestWithParam<NotAFileCase> {};

// Only regular files are read, and finding out never waits: a named pipe nobody writes to would
// hold its reader in open() for ever, and a device may never end.
TEST_P(GpxImporterNotAFileTest, RefusedByNameWithoutWaiting)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = GetParam().make(folder);
    std::promise<Outcome<GpxData>> promise;
    std::future<Outcome<GpxData>> result = promise.get_future();
    // Reads in a thread of its own, so a reader that hangs can't hang the test. The promise is
    // used by reference and must outlive the thread, which the join below ensures.
    std::thread reader([&promise, path] { promise.set_value(GpxImporter::readFile(path)); });
    // Five seconds is only the bound for giving up; a reader that answers ends the wait at once.
    const bool answered = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) {
        // Let a reader stuck in open() go: a writer arrives and leaves at once.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // Comes before any assertion, because leaving the test with a thread not yet joined would end
    // the whole program.
    reader.join();
    ASSERT_TRUE(answered) << "the reader waited on " << path.toStdString();
    // The result can be taken from the future only once, so it is kept for the checks below.
    const Outcome<GpxData> read = result.get();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().endsWith(QString::fromUtf8(GetParam().failure))) << read.error().toStdString();
    // Together with the check above this fixes both ends of the message: the path first, the
    // reason last.
    EXPECT_TRUE(read.error().startsWith(path)) << read.error().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Paths, GpxImporterNotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const ::testing::TestParamInfo<NotAFileCase>& info) {
                             // Names each test after its case instead of its index, so a failure
                             // shows which kind of path it was.
                             return std::string(info.param.name);
                         });

// What the writers write, the reader reads back: the same coordinates to the last bit and the
// same titles, whatever characters they hold.
TEST(GpxImporterTest, ReadsBackWhatTheExporterWrites)
{
    // A fixed seed, so a failure comes back with the same points on the next run.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> latitude(-90, 90);
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::vector<MapAnnotation> points;
    // Titles with markup, outer spaces, characters beyond ASCII and text that looks like an
    // entity, each of which could change on the way out and back.
    const QStringList titles = {QStringLiteral(R"(A & B <c> "d" 'e')"), QStringLiteral("  padded  "),
                                QStringLiteral("Ünïcödé 🐟"), QStringLiteral("&amp;"), QStringLiteral("x")};
    for (int i = 0; i < 300; ++i) {
        const GeoPoint at{.lat = latitude(random), .lon = longitude(random)};
        // The five titles take turns, so each goes with 60 of the 300 random positions.
        points.push_back(
            MapAnnotation{.id = MapAnnotation::idFor(at), .title = titles.at(i % titles.size()), .point = at});
    }
    // Very small values need the exponent form in the file, and must come back neither as zero nor
    // without their sign.
    points.push_back(
        MapAnnotation{.id = QStringLiteral("tiny"), .title = QStringLiteral("tiny"), .point = {1e-7, -1e-300}});
    // The ends of both ranges are valid: -90 and 180 must be read, not refused as out of range.
    points.push_back(MapAnnotation{.id = QStringLiteral("edge"), .title = QStringLiteral("edge"), .point = {-90, 180}});

    // The reader trims names, so "  padded  " is expected as "padded"; all else must come back
    // unchanged.
    const auto expected = [&points] {
        std::vector<GpxWaypoint> out;
        for (const MapAnnotation& p : points)
            out.push_back(GpxWaypoint{.point = p.point, .name = p.title.trimmed()});
        return out;
    }();

    const Outcome<GpxData> waypoints = GpxImporter::parse(GpxExporter::generateWaypointsGpx(points));
    ASSERT_TRUE(waypoints) << waypoints.error().toStdString();
    EXPECT_EQ(waypoints->waypoints, expected);
    EXPECT_TRUE(waypoints->routes.empty());

    // Goes in as UTF-8 bytes while the waypoints above went in as a string, so both ways into the
    // parser are covered.
    const Outcome<GpxData> route = GpxImporter::parse(GpxExporter::generateRouteGpx(points).toUtf8());
    ASSERT_TRUE(route) << route.error().toStdString();
    // The route document holds each point twice, as waypoint and as route point, so the 302 points
    // come back in both lists.
    EXPECT_EQ(route->waypoints, expected);
    // Must hold before front() is used below, since an empty list has no first route.
    ASSERT_EQ(route->routes.size(), 1u);
    EXPECT_EQ(route->routes.front(), expected);

    // A track holds neither waypoints nor routes for the chart.
    const Outcome<GpxData> track = GpxImporter::parse(
        GpxExporter::generateTrackGpx({{GeoPoint{1, 2}, GeoPoint{3, 4}}}));
    ASSERT_TRUE(track) << track.error().toStdString();
    EXPECT_TRUE(track->isEmpty());
}

} // namespace

// Waypoints and route points count together, since each becomes a marked point; a document
// with one too many is refused whole.
TEST(GpxImporterTest, ADocumentWithMorePointsThanTheLimitIsRefusedWhole)
{
    // Builds a document with the given number of each kind of point. All of one kind share a
    // position, so repeated points have to count one by one. Each element takes 22 or 24
    // characters, so 32 per point is room enough.
    const auto document = [](qsizetype waypoints, qsizetype routePoints) {
        QString text = QStringLiteral("<gpx>");
        text.reserve((waypoints + routePoints) * 32 + 64);
        for (qsizetype i = 0; i < waypoints; ++i)
            text += QStringLiteral(R"(<wpt lat="1" lon="2"/>)");
        text += QStringLiteral("<rte>");
        for (qsizetype i = 0; i < routePoints; ++i)
            text += QStringLiteral(R"(<rtept lat="3" lon="4"/>)");
        return text + QStringLiteral("</rte></gpx>");
    };
    // Exactly at the limit when both kinds are added, which must still be accepted.
    const Outcome<GpxData> atLimit = GpxImporter::parse(document(GpxImporter::kMaxPoints - 2, 2));
    ASSERT_TRUE(atLimit) << atLimit.error().toStdString();
    EXPECT_EQ(qsizetype(atLimit->waypoints.size()), GpxImporter::kMaxPoints - 2);

    // The first pair goes over with waypoints alone. In the second neither kind is over by itself,
    // but together they make one more than the limit, so separate counts would let it pass.
    for (const auto& [waypoints, routePoints] :
         {std::pair<qsizetype, qsizetype>{GpxImporter::kMaxPoints + 1, 0}, {GpxImporter::kMaxPoints - 1, 2}}) {
        const Outcome<GpxData> over = GpxImporter::parse(document(waypoints, routePoints));
        ASSERT_FALSE(over);
        EXPECT_TRUE(GpxImporter::isPointLimitFailure(over.error())) << over.error().toStdString();
    }
    // A document that is merely not closed fails for another reason and must not be taken for one
    // with too many points.
    EXPECT_FALSE(GpxImporter::isPointLimitFailure(GpxImporter::parse(QStringLiteral("<gpx>")).error()));
}
