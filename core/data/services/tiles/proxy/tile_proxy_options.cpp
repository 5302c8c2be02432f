#include "core/data/services/tiles/proxy/tile_proxy_options.h"

#include "core/utils/deployment_config.h"

#include <QStandardPaths>
#include <QThread>

#include <algorithm>

TileProxyOptions TileProxyOptions::fromDeployment(const DeploymentConfig& config)
{
    TileProxyOptions options;
    options.cacheDirectory = defaultCacheDirectory();
    options.indexPath = defaultIndexPath();
    options.upstreamBaseUrls = config.upstreamBaseUrls();
    return options;
}

QString TileProxyOptions::defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/kv_map_tiles_v2");
}

QString TileProxyOptions::defaultIndexPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/kv_map_tiles_v2.json");
}

int TileProxyOptions::defaultPixelThreads()
{
    return std::max(2, QThread::idealThreadCount());
}
