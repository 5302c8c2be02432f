// Runs the tile proxy alone for the load benchmark (bench/proxy/run.sh): prints "PORT <n>" once it
// listens and serves until it is terminated.
//   proxy_bench_server --cache DIR --index FILE --upstream BASE_URL [--hot-bytes N]
// --hot-bytes sets the memory kept for recently served tiles (0: every hit is sent from its file).
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/utils/clock.h"
#include "core/utils/timer_source.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("cache"), QStringLiteral("tile directory"), QStringLiteral("dir")},
         {QStringLiteral("index"), QStringLiteral("index file"), QStringLiteral("file")},
         {QStringLiteral("upstream"), QStringLiteral("allowed upstream base URL"), QStringLiteral("url")},
         {QStringLiteral("hot-bytes"), QStringLiteral("memory for recently served tiles"), QStringLiteral("bytes")}});
    parser.process(app);

    TileProxyOptions options;
    options.cacheDirectory = parser.value(QStringLiteral("cache"));
    options.indexPath = parser.value(QStringLiteral("index"));
    options.upstreamBaseUrls = {parser.value(QStringLiteral("upstream"))};
    if (parser.isSet(QStringLiteral("hot-bytes")))
        options.cacheHotBytes = parser.value(QStringLiteral("hot-bytes")).toLongLong();
    TileProxyService service(options, SystemClock::instance(), QtTimerSource::instance());
    QObject::connect(&service.portNotifier(), &ObservableNotifier::changed, &app, [&service] {
        if (const auto port = service.currentPort()) {
            std::printf("PORT %d\n", *port);
            std::fflush(stdout);
        }
    });
    service.startHealthCheck();
    return QCoreApplication::exec();
}
