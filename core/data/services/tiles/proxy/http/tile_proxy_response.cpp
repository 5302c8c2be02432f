#include "core/data/services/tiles/proxy/http/tile_proxy_response.h"

namespace {
const QByteArray kContentType = QByteArrayLiteral("content-type");
const QByteArray kAllowOrigin = QByteArrayLiteral("Access-Control-Allow-Origin");
const QByteArray kCacheControl = QByteArrayLiteral("Cache-Control");
} // namespace

QByteArray TileProxyResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

TileProxyResponse TileProxyResponse::text(int status, const QString& body)
{
    TileProxyResponse response;
    response.status = status;
    response.headers = {{kContentType, QByteArrayLiteral("text/plain; charset=utf-8")}};
    response.body = body.toUtf8();
    return response;
}

namespace {
QList<QPair<QByteArray, QByteArray>> tileHeaders(const QString& ext, bool stale)
{
    return {{kContentType, TileProxyResponse::contentTypeFor(ext)},
            {kAllowOrigin, QByteArrayLiteral("*")},
            {kCacheControl, stale ? QByteArrayLiteral("max-age=1") : QByteArrayLiteral("max-age=60")}};
}
} // namespace

TileProxyResponse TileProxyResponse::tileFile(const QString& filePath, const QString& ext, bool stale,
                                              std::shared_ptr<const OpenFile> file)
{
    TileProxyResponse response;
    response.headers = tileHeaders(ext, stale);
    response.filePath = filePath;
    response.file = std::move(file);
    return response;
}

TileProxyResponse TileProxyResponse::tileBytes(const QByteArray& bytes, const QString& ext, bool stale)
{
    TileProxyResponse response;
    response.headers = tileHeaders(ext, stale);
    response.body = bytes;
    return response;
}

namespace {
QList<QPair<QByteArray, QByteArray>> pngHeaders()
{
    return {{kContentType, QByteArrayLiteral("image/png")},
            {kAllowOrigin, QByteArrayLiteral("*")},
            {kCacheControl, QByteArrayLiteral("max-age=300")}};
}
} // namespace

TileProxyResponse TileProxyResponse::pngBytes(const QByteArray& png)
{
    TileProxyResponse response;
    response.headers = pngHeaders();
    response.body = png;
    return response;
}

TileProxyResponse TileProxyResponse::pngFile(const QString& filePath)
{
    TileProxyResponse response;
    response.headers = pngHeaders();
    response.filePath = filePath;
    return response;
}

TileProxyResponse TileProxyResponse::noContent()
{
    TileProxyResponse response;
    response.status = 204;
    return response;
}

TileProxyResponse TileProxyResponse::upstreamUnavailable()
{
    TileProxyResponse response = text(503, QStringLiteral("Service Unavailable: upstream tile fetch failed"));
    response.headers.append({QByteArrayLiteral("Retry-After"), QByteArrayLiteral("5")});
    return response;
}

TileProxyResponse TileProxyResponse::routeNotFound()
{
    return text(404, QStringLiteral("Route not found"));
}

TileProxyResponse TileProxyResponse::internalError()
{
    return text(500, QStringLiteral("Internal Server Error"));
}

TileProxyResponse TileProxyResponse::upstreamNotAllowed()
{
    return text(403, QStringLiteral("Forbidden: upstream not allowed"));
}

QByteArray TileProxyResponse::contentTypeFor(const QString& ext)
{
    const QString lower = ext.toLower();
    if (lower == QLatin1String("pbf") || lower == QLatin1String("mvt"))
        return QByteArrayLiteral("application/x-protobuf");
    if (lower == QLatin1String("png"))
        return QByteArrayLiteral("image/png");
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg"))
        return QByteArrayLiteral("image/jpeg");
    return QByteArrayLiteral("application/octet-stream");
}
