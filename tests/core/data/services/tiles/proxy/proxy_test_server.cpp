// Runs the tile proxy alone, for the tests that need it in a process of their own (an
// open-file limit of its own, its resident memory): prints "PORT <n>" whenever the port
// changes and "CHECKED" after each health check it runs, and serves until it is terminated.
//   proxy_test_server --cache DIR --index FILE --upstream BASE_URL
//                     [--max-connections N] [--check-every-ms N]
// Without --check-every-ms it starts the proxy once and runs no health check.
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/timer_source.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<> checkAndSay(TileProxyService& service)
{
    co_await service.checkHealth();
    std::printf("CHECKED\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("cache"), QStringLiteral("tile directory"), QStringLiteral("dir")},
         {QStringLiteral("index"), QStringLiteral("index file"), QStringLiteral("file")},
         {QStringLiteral("upstream"), QStringLiteral("allowed upstream base URL"), QStringLiteral("url")},
         {QStringLiteral("max-connections"), QStringLiteral("connection cap"), QStringLiteral("n")},
         {QStringLiteral("check-every-ms"), QStringLiteral("health check interval"), QStringLiteral("ms")}});
    parser.process(app);

    TileProxyOptions options;
    options.cacheDirectory = parser.value(QStringLiteral("cache"));
    options.indexPath = parser.value(QStringLiteral("index"));
    options.upstreamBaseUrls = {parser.value(QStringLiteral("upstream"))};
    options.httpLimits.maxConnections = parser.value(QStringLiteral("max-connections")).toInt();
    TileProxyService service(options, SystemClock::instance(), QtTimerSource::instance());
    QObject::connect(&service.portNotifier(), &ObservableNotifier::changed, &app, [&service] {
        if (const auto port = service.currentPort()) {
            std::printf("PORT %d\n", *port);
            std::fflush(stdout);
        }
    });

    QTimer checks;
    if (const int every = parser.value(QStringLiteral("check-every-ms")).toInt(); every > 0) {
        QObject::connect(&checks, &QTimer::timeout, &app,
                         [&service] { detach(checkAndSay(service), QStringLiteral("health check")); });
        checks.start(every);
        detach(checkAndSay(service), QStringLiteral("health check"));
    } else {
        detach(service.start(), QStringLiteral("proxy start"));
    }
    return QCoreApplication::exec();
}
