// The Qt Positioning adapter against a real position source: Qt's NMEA plugin reading sentences
// from a loopback TCP server; and the answers without any source.
#include "core/data/services/location/qt_platform_location.h"

#include "tests/support/task_results.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// 41°30.000'N 070°07.407'W at 12:35:19 UTC on 23 March 2024, 6.0 kn over ground, course 54.7°.
const QByteArray kRmc = "$GPRMC,123519,A,4130.000,N,07007.407,W,006.0,054.7,230324,003.1,W*78\r\n";

} // namespace

// Without a source each call still completes: permission is reported as denied, and fixes and
// updates as failures, so callers need no special case and nothing hangs.
TEST(QtPlatformLocation, WithoutASourceTheServiceIsOffAndNothingIsAnswered)
{
    QtPlatformLocation platform(QStringLiteral("no-such-position-plugin"), {});
    EXPECT_FALSE(platform.hasSource());
    EXPECT_EQ(finishTask(platform.isLocationServiceEnabled())->value(), false);
    EXPECT_EQ(finishTask(platform.checkPermission())->value(), LocationPermission::denied);
    EXPECT_EQ(finishTask(platform.requestPermission())->value(), LocationPermission::denied);
    const std::optional<PlatformFixAnswer> current = finishTask(platform.currentPosition(std::chrono::seconds(5)));
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->ok());
    // The failure comes as message text alone, with no typed error behind it.
    EXPECT_EQ(current->typedError(), nullptr);
    EXPECT_FALSE(current->error().isEmpty());
    EXPECT_FALSE(finishTask(platform.lastKnownPosition())->ok());
    EXPECT_FALSE(platform.startUpdates().ok());
}

TEST(QtPlatformLocation, ReadsPositionsFromAnNmeaSource)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is put into the source address below. The
    // server must listen before the adapter is built, since the plugin connects to it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The server owns the accepted socket. QPointer turns null if that socket is deleted.
    QPointer<QTcpSocket> peer;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] { peer = server.nextPendingConnection(); });

    QtPlatformLocation platform(QStringLiteral("nmea"),
                                {{QStringLiteral("nmea.source"),
                                  QStringLiteral("socket://127.0.0.1:%1").arg(server.serverPort())}});
    ASSERT_TRUE(platform.hasSource()) << "Qt's NMEA position plugin (libqt6positioning6-plugins) is needed";
    EXPECT_EQ(finishTask(platform.checkPermission())->value(), LocationPermission::whileInUse);
    // The connection is accepted in the event loop, so peer stays null until that has run. Writing
    // earlier would go through a null pointer.
    ASSERT_TRUE(waitUntil([&] { return peer != nullptr; }));

    QList<PositionFix> updates;
    QObject::connect(&platform, &PlatformLocation::positionUpdated, &platform,
                     [&](const PositionFix& fix) { updates.append(fix); });
    ASSERT_TRUE(platform.startUpdates().ok());
    // Bounded: the source is fed until its first fix arrives.
    for (int i = 0; i < 50 && updates.isEmpty(); ++i) {
        // The same sentence is repeated up to 50 times with waits of up to 100 ms, about 5 s in
        // all, before the test gives up.
        peer->write(kRmc);
        waitUntil([&] { return !updates.isEmpty(); }, std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(updates.isEmpty());
    const PositionFix& fix = updates.first();
    EXPECT_NEAR(fix.latitude, 41.5, 1e-9);
    // West is negative and minutes are sixtieths: 7.407 / 60 = 0.12345, so −70.12345 degrees.
    EXPECT_NEAR(fix.longitude, -(70 + 7.407 / 60), 1e-9);
    // Knots become metres per second: 6 × 1852 / 3600 is about 3.087.
    EXPECT_NEAR(fix.speed, 6.0 * 1852 / 3600, 1e-3);
    EXPECT_NEAR(fix.heading, 54.7, 1e-9);
    EXPECT_EQ(fix.timestamp, QDateTime(QDate(2024, 3, 23), QTime(12, 35, 19), Qt::UTC));

    const std::optional<PositionFix> known = finishTask(platform.lastKnownPosition())->value();
    ASSERT_TRUE(known);
    EXPECT_NEAR(known->latitude, 41.5, 1e-9);

    // Stopped updates report nothing more.
    platform.stopUpdates();
    // Silence cannot be waited for, so the count is noted, one more sentence is sent, and 50 ms
    // are allowed for a stray update.
    const qsizetype seen = updates.size();
    peer->write(kRmc);
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(updates.size(), seen);
}
