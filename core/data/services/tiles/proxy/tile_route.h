#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_response.h"

#include <QString>
#include <QStringList>

#include <optional>

class UpstreamAllowlist;

// What a route handler serves and what a request must satisfy before the handler sees it.
// The router runs the checks in the order of the fields below and answers the first that
// fails, before any tile work: a refused request touches neither the cache nor the loading
// count.
//
//   TileRoute{.name = "terrain-dem", .extensions = {"png"}, .upstreamUrlKeys = {"url"}}
struct TileRoute {
    // The first path segment served: "terrain-dem" serves "/terrain-dem/<z>/<x>/<y>.<ext>".
    QString name;
    // The extensions served (exact letter case); any other answers 404 "Route not found".
    // Empty: every extension.
    QStringList extensions;
    // When set, <z>, <x> and <y> must be whole numbers naming a real tile, 0 ≤ z ≤ maxZoom and
    // 0 ≤ x, y < 2^z, else 400 "Bad Request: invalid tile coords".
    std::optional<int> maxZoom;
    // Query keys that must be present, an empty value counting as present; else 400 with
    // `missingKeysAnswer` as its text.
    QStringList requiredKeys;
    QString missingKeysAnswer;
    // Query keys that must hold an upstream URL: absent or empty answers 400 "Bad Request:
    // Missing URL parameter", an origin that is not an allowed upstream 403 "Forbidden: upstream
    // not allowed".
    QStringList upstreamUrlKeys;
    // Query keys that may hold an upstream URL: a non-empty value whose origin is not an allowed
    // upstream answers 403.
    QStringList optionalUpstreamUrlKeys;

    // The answer that refuses `request`, or nothing when every check passes.
    std::optional<TileProxyResponse> refusal(const TileProxyRequest& request, const UpstreamAllowlist& allowlist) const;

    bool operator==(const TileRoute&) const = default;
};
