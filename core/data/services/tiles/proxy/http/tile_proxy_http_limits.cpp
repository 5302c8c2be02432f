#include "core/data/services/tiles/proxy/http/tile_proxy_http_limits.h"

#include <sys/resource.h>

#include <algorithm>

int TileProxyHttpLimits::automaticCap(quint64 openFiles)
{
    constexpr quint64 kLeast = 16;
    constexpr quint64 kMost = 256;
    if (openFiles == 0)
        return int(kMost);
    return int(std::clamp<quint64>(openFiles / 8, kLeast, kMost));
}

int TileProxyHttpLimits::connectionCap() const
{
    if (maxConnections > 0)
        return maxConnections;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return automaticCap(0);
    return automaticCap(files.rlim_cur);
}
