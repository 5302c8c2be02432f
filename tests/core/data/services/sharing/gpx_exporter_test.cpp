/*
 * Compares the text made by the GPX writers with complete expected documents. The cases call the
 * writers while the table is built, and one loop then puts the common header before each expected
 * body and compares whole strings, so indentation, number forms and element order are all fixed. A
 * second test calls the title escaping by itself, which allows characters that would be awkward
 * inside a whole document.
 */
#include "core/data/services/sharing/gpx_exporter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the id from the position, as for a point marked on the map. The id does not appear in the
// expected documents; only position and title do.
MapAnnotation point(double lat, double lon, QString title)
{
    const GeoPoint at{.lat = lat, .lon = lon};
    return MapAnnotation{.id = MapAnnotation::idFor(at), .title = std::move(title), .point = at};
}

// The two header lines every document starts with.
const QString kHeader = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"Kelvara\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n");

// Holds the finished text of one writer call and the part of the expected document that differs
// from case to case.
struct DocumentCase {
    const char* name;
    QString written;
    QString expectedAfterHeader;
};

TEST(GpxExporterTest, WritesEachDocumentByteForByte)
{
    // Contains all five characters that XML escapes, with both kinds of quotes.
    const MapAnnotation quoted = point(32.7, -117.0, QStringLiteral(R"(A & B <c> "d" 'e')"));
    // Shows both ends of the number form: 1e-7 stays in exponent form without padding, while the
    // whole number 180 gets a decimal and becomes "180.0". The title looks escaped already and
    // must still be escaped once more, to "&amp;amp;", or reading it back would give a different
    // title.
    const MapAnnotation entity = point(1e-7, 180, QStringLiteral("&amp; already"));
    // The bell character is not allowed in XML 1.0 and is dropped, the tab is allowed and stays,
    // and the fish lies outside the 16-bit range, so its two code units must stay together.
    const MapAnnotation control = point(-33.8688, 151.2093, QStringLiteral("bell\u0007 tab\there \U0001F41F"));
    const MapAnnotation one = point(10, 20, QStringLiteral("One"));
    const MapAnnotation two = point(10.5, -0.25, QStringLiteral("Two"));

    // A route document lists its points as waypoints first and then again in the route block, so
    // the route One, Two, One gives three of each, with nothing merged. With several routes the
    // two parts alternate route by route. In the track the empty middle segment is left out, so
    // three segments give two trkseg blocks, and -0.0 keeps its sign. Empty input still gives a
    // closed document, and an empty track keeps its name.
    const std::vector<DocumentCase> cases = {
        {"waypoints: escaping, number forms, characters XML forbids",
         GpxExporter::generateWaypointsGpx({quoted, entity, control}),
         QStringLiteral("  <wpt lat=\"32.7\" lon=\"-117.0\">\n"
                        "    <name>A &amp; B &lt;c&gt; &quot;d&quot; &apos;e&apos;</name>\n"
                        "  </wpt>\n"
                        "  <wpt lat=\"1e-7\" lon=\"180.0\">\n"
                        "    <name>&amp;amp; already</name>\n"
                        "  </wpt>\n"
                        "  <wpt lat=\"-33.8688\" lon=\"151.2093\">\n"
                        "    <name>bell tab\there \U0001F41F</name>\n"
                        "  </wpt>\n"
                        "</gpx>\n")},
        {"waypoints: none", GpxExporter::generateWaypointsGpx({}), QStringLiteral("</gpx>\n")},
        {"route: a repeated point is written twice in both parts", GpxExporter::generateRouteGpx({one, two, one}),
         QStringLiteral("  <wpt lat=\"10.0\" lon=\"20.0\">\n"
                        "    <name>One</name>\n"
                        "  </wpt>\n"
                        "  <wpt lat=\"10.5\" lon=\"-0.25\">\n"
                        "    <name>Two</name>\n"
                        "  </wpt>\n"
                        "  <wpt lat=\"10.0\" lon=\"20.0\">\n"
                        "    <name>One</name>\n"
                        "  </wpt>\n"
                        "  <rte>\n"
                        "    <rtept lat=\"10.0\" lon=\"20.0\">\n"
                        "      <name>One</name>\n"
                        "    </rtept>\n"
                        "    <rtept lat=\"10.5\" lon=\"-0.25\">\n"
                        "      <name>Two</name>\n"
                        "    </rtept>\n"
                        "    <rtept lat=\"10.0\" lon=\"20.0\">\n"
                        "      <name>One</name>\n"
                        "    </rtept>\n"
                        "  </rte>\n"
                        "</gpx>\n")},
        {"routes: each route's waypoints, then its route block",
         GpxExporter::generateRoutesGpx({{one, two}, {two, quoted}}),
         QStringLiteral("  <wpt lat=\"10.0\" lon=\"20.0\">\n"
                        "    <name>One</name>\n"
                        "  </wpt>\n"
                        "  <wpt lat=\"10.5\" lon=\"-0.25\">\n"
                        "    <name>Two</name>\n"
                        "  </wpt>\n"
                        "  <rte>\n"
                        "    <rtept lat=\"10.0\" lon=\"20.0\">\n"
                        "      <name>One</name>\n"
                        "    </rtept>\n"
                        "    <rtept lat=\"10.5\" lon=\"-0.25\">\n"
                        "      <name>Two</name>\n"
                        "    </rtept>\n"
                        "  </rte>\n"
                        "  <wpt lat=\"10.5\" lon=\"-0.25\">\n"
                        "    <name>Two</name>\n"
                        "  </wpt>\n"
                        "  <wpt lat=\"32.7\" lon=\"-117.0\">\n"
                        "    <name>A &amp; B &lt;c&gt; &quot;d&quot; &apos;e&apos;</name>\n"
                        "  </wpt>\n"
                        "  <rte>\n"
                        "    <rtept lat=\"10.5\" lon=\"-0.25\">\n"
                        "      <name>Two</name>\n"
                        "    </rtept>\n"
                        "    <rtept lat=\"32.7\" lon=\"-117.0\">\n"
                        "      <name>A &amp; B &lt;c&gt; &quot;d&quot; &apos;e&apos;</name>\n"
                        "    </rtept>\n"
                        "  </rte>\n"
                        "</gpx>\n")},
        {"routes: none", GpxExporter::generateRoutesGpx({}), QStringLiteral("</gpx>\n")},
        {"track: empty segments leave no trkseg; positions are [lng, lat]",
         GpxExporter::generateTrackGpx({{GeoPoint{.lat = 1.5, .lon = 2.25}, GeoPoint{.lat = -3, .lon = 4}},
                                        {},
                                        {GeoPoint{.lat = 60.123456789, .lon = -0.0}}}),
         QStringLiteral("  <trk>\n"
                        "    <name>Kelvara Track</name>\n"
                        "    <trkseg>\n"
                        "      <trkpt lat=\"1.5\" lon=\"2.25\"/>\n"
                        "      <trkpt lat=\"-3.0\" lon=\"4.0\"/>\n"
                        "    </trkseg>\n"
                        "    <trkseg>\n"
                        "      <trkpt lat=\"60.123456789\" lon=\"-0.0\"/>\n"
                        "    </trkseg>\n"
                        "  </trk>\n"
                        "</gpx>\n")},
        {"track: no segments", GpxExporter::generateTrackGpx({}),
         QStringLiteral("  <trk>\n"
                        "    <name>Kelvara Track</name>\n"
                        "  </trk>\n"
                        "</gpx>\n")},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text is compared, so even a changed space or line end fails here.
        EXPECT_EQ(c.written, kHeader + c.expectedAfterHeader);
        // No title in the table has a carriage return, so one found here could only come from the
        // line ends, which must be the same on every platform.
        EXPECT_FALSE(c.written.contains(u'\r'));
    }
}

TEST(GpxExporterTest, EscapesTitles)
{
    struct Row {
        const char* name;
        QString title;
        QString escaped;
    };
    // The row with control characters passes its length, 7, because the text has a zero character
    // after the "a" and would otherwise end there. Its result keeps DEL but loses U+0000 and
    // U+001F. In the last row the fish is a complete surrogate pair and stays, while the single
    // 0xD800 has no partner and is dropped without taking the "!" with it.
    const std::vector<Row> rows = {
        {"plain", QStringLiteral("Kelp bed 3"), QStringLiteral("Kelp bed 3")},
        {"all five", QStringLiteral(R"(&<>"')"), QStringLiteral("&amp;&lt;&gt;&quot;&apos;")},
        {"an entity is escaped again", QStringLiteral("&lt;"), QStringLiteral("&amp;lt;")},
        {"line breaks and tabs stay", QStringLiteral("a\nb\r\tc"), QStringLiteral("a\nb\r\tc")},
        {"control characters go, DEL stays", QString::fromUtf16(u"a\u0000b\u001Fc\u007Fd", 7),
         QString::fromUtf16(u"abc\u007Fd")},
        {"non-characters go", QStringLiteral("x\uFFFEy\uFFFFz"), QStringLiteral("xyz")},
        {"a pair stays, a lone surrogate goes", QString::fromUtf16(u"\U0001F41F\xD800!"),
         QStringLiteral("\U0001F41F!")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An ampersand that the escaping itself puts in must not be escaped again: "<" gives
        // "&lt;", never "&amp;lt;". Only an ampersand from the title becomes "&amp;".
        EXPECT_EQ(GpxExporter::escapeXml(row.title), row.escaped);
    }
}

} // namespace
