// The depth readout against the local demo environment: the real demo server (node) on loopback
// serves its elevation tiles, the real tile proxy passes them through, and the readout's depth
// service decodes the pixel under a point. The depth it reads is the depth the demo's own sea
// floor has there, asked of the demo's tile code for the same pixel.
#include "core/data/services/tiles/layers/depth_point_value_service.h"
#include "core/data/services/tiles/layers/raster_layer_spec.h"
#include "tests/core/data/services/tiles/support/proxy_test_support.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The demo server as a child process on a free loopback port, without its boat, fleet and team.
// Stopped (SIGTERM, then killed if it lingers) when the object goes.
class DemoServer {
public:
    DemoServer()
    {
        _process.setProgram(QStandardPaths::findExecutable(QStringLiteral("node")));
        _process.setArguments({testSourceDir() + QStringLiteral("/tools/demo/demo_server.js"), QStringLiteral("--port"),
                               QStringLiteral("0"), QStringLiteral("--no-fleet"), QStringLiteral("--no-team")});
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        const QByteArray marker = "demo server listening on ";
        QByteArray out;
        QDeadlineTimer deadline(std::chrono::seconds(20));
        while (!deadline.hasExpired() && _process.state() != QProcess::NotRunning && !out.contains('\n')) {
            _process.waitForReadyRead(100);
            out += _process.readAllStandardOutput();
        }
        const qsizetype at = out.indexOf(marker);
        if (at >= 0)
            _origin = QString::fromUtf8(out.mid(at + marker.size()).split('\n').first()).trimmed();
    }
    ~DemoServer()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(2000);
    }

    // "http://127.0.0.1:<port>", or empty when the server did not start.
    const QString& origin() const { return _origin; }

private:
    QProcess _process;
    QString _origin;
};

// What the demo means at (lon, lat): its synthetic sea floor's depth in metres, from its own code.
std::optional<double> demoDepthAt(GeoPoint point)
{
    QProcess node;
    const QString script = QStringLiteral("const t = require(process.argv[1]); console.log(t.depthM(%1, %2));")
                               .arg(point.lon, 0, 'g', 17)
                               .arg(point.lat, 0, 'g', 17);
    node.start(QStandardPaths::findExecutable(QStringLiteral("node")),
               {QStringLiteral("-e"), script, testSourceDir() + QStringLiteral("/tools/demo/demo_tiles.js")});
    if (!node.waitForFinished(20000) || node.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const double depth = node.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(depth) : std::nullopt;
}

// The centre of pixel (px, py) of tile (column, row) at zoom z (inverse Web Mercator).
GeoPoint pixelCentre(int z, int column, int row, int px, int py)
{
    const double n = std::ldexp(1.0, z);
    const double lon = (column + (px + 0.5) / 256) / n * 360 - 180;
    const double y = row + (py + 0.5) / 256;
    const double lat = std::atan(std::sinh(std::numbers::pi * (1 - 2 * y / n))) * 180 / std::numbers::pi;
    return {.lat = lat, .lon = lon};
}

} // namespace

TEST(DepthReadoutDemoTest, TheReadoutShowsTheDemoSeaFloorsDepth)
{
    DemoServer demo;
    ASSERT_FALSE(demo.origin().isEmpty()) << "the demo server did not start";
    ProxyHarness proxy{[&demo](TileProxyOptions& options) { options.upstreamBaseUrls << demo.origin(); }};
    ASSERT_EQ(proxy.start().error(), QString());

    // The readout's URL as the chart builds it: the elevation tiles through the pass-through route.
    const QString url = RasterLayerSpec::proxyWrapPng(proxy.service->baseUrl(),
                                                      demo.origin() + QStringLiteral("/dem/tiles/{z}/{x}/{y}"));
    DepthPointValueService depths;
    // Off Miami, and in the open Atlantic, read at a pixel's centre of the zoom-9 tile.
    struct Case {
        const char* name;
        int column, row, px, py;
    };
    const Case cases[] = {
        {"Straits of Florida off Miami", 142, 218, 60, 140},
        {"open Atlantic", 170, 200, 10, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeoPoint point = pixelCentre(9, c.column, c.row, c.px, c.py);
        const std::optional<double> meant = demoDepthAt(point);
        ASSERT_TRUE(meant.has_value()) << "the demo's depth could not be asked";
        const auto read = finishTask(depths.depthAtPoint(url, point, 12));
        ASSERT_TRUE(read.has_value());
        ASSERT_TRUE(read->ok()) << read->error().toStdString();
        ASSERT_TRUE(read->value().has_value()) << "no depth under " << point.lat << ", " << point.lon;
        // The tiles carry tenths of a metre.
        EXPECT_NEAR(*read->value(), *meant, 0.06) << point.lat << ", " << point.lon;
    }
}
