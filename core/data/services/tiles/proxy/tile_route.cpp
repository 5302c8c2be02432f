/*
 * Turns a route's declared conditions into a verdict on one request: refusal() only reads the
 * request and the allowlist, and gives back a ready error answer or nothing.
 */
#include "core/data/services/tiles/proxy/tile_route.h"

#include "core/data/services/tiles/upstream/upstream_allowlist.h"

#include <algorithm>

namespace {

// 0 ≤ z ≤ maxZoom and 0 ≤ x, y < 2^z: the renderers shift by the zoom, so a large or negative
// one must never reach them.
bool isTileAddress(const TileProxyRequest& request, int maxZoom)
{
    const auto z = TileProxyRequest::wholeNumber(request.z());
    const auto x = TileProxyRequest::wholeNumber(request.x());
    const auto y = TileProxyRequest::wholeNumber(request.y());
    // The cap of 62 keeps the shift below within qint64 even if maxZoom is larger, as 2^63 would
    // overflow.
    if (!z || !x || !y || *z < 0 || *z > std::min(maxZoom, 62) || *x < 0 || *y < 0)
        return false;
    // At zoom 3, n is 8, so x and y run from 0 to 7.
    const qint64 n = qint64(1) << *z;
    return *x < n && *y < n;
}

} // namespace

std::optional<TileProxyResponse> TileRoute::refusal(const TileProxyRequest& request,
                                                    const UpstreamAllowlist& allowlist) const
{
    if (!extensions.isEmpty() && !extensions.contains(request.ext()))
        return TileProxyResponse::routeNotFound();
    // Without maxZoom the coordinates go to the handler unchecked.
    if (maxZoom && !isTileAddress(request, *maxZoom))
        return TileProxyResponse::text(400, QStringLiteral("Bad Request: invalid tile coords"));
    for (const QString& key : requiredKeys) {
        if (!request.has(key))
            return TileProxyResponse::text(400, missingKeysAnswer);
    }
    // A required URL must be non-empty before the allowlist is asked, so a missing one answers 400
    // and not 403.
    for (const QString& key : upstreamUrlKeys) {
        const QString url = request.value(key);
        if (url.isEmpty())
            return TileProxyResponse::text(400, QStringLiteral("Bad Request: Missing URL parameter"));
        if (!allowlist.allows(url))
            return TileProxyResponse::upstreamNotAllowed();
    }
    for (const QString& key : optionalUpstreamUrlKeys) {
        const QString url = request.value(key);
        if (!url.isEmpty() && !allowlist.allows(url))
            return TileProxyResponse::upstreamNotAllowed();
    }
    return std::nullopt;
}
