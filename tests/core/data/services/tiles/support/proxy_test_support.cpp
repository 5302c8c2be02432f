/*
 * Gives tests a running tile proxy and a small socket client to question it with. The harness
 * points the options at a temporary directory and a loopback upstream, builds the service once and
 * waits for its start. Requests then go through single-use clients, which collect bytes as they
 * arrive and parse them when the connection has ended or the wait has run out. start() must have
 * succeeded before a tile is requested, because the port is read from the running service.
 */
#include "tests/core/data/services/tiles/support/proxy_test_support.h"

#include "core/data/services/tiles/conversion/png_codec.h"
#include "tests/support/test_support.h"

#include <QHostAddress>
#include <QUrl>

QByteArray WireResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells an absent header from one with an empty value, for which header() gives the same empty
// result.
bool WireResponse::hasHeader(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ProxyClient::ProxyClient(quint16 port, const QByteArray& target, const QByteArray& host, const QByteArray& method)
    : _socket(std::make_unique<QTcpSocket>())
{
    _socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const QByteArray hostHeader = host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host;
    // Written before the connection is up: the socket buffers the bytes and sends them once
    // connected. "Connection: close" matters to wait(), which takes the disconnect as the end of
    // the answer.
    _socket->write(method + " " + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n");
    // The slot holds `this`, so the client must stay at its address while the socket lives.
    QObject::connect(_socket.get(), &QTcpSocket::readyRead, _socket.get(), [this] { _received += _socket->readAll(); });
}

void ProxyClient::abandon()
{
    waitSent();
    _socket->abort();
}

bool ProxyClient::waitSent(std::chrono::milliseconds timeout)
{
    return waitUntil(
        [this] { return _socket->state() == QAbstractSocket::ConnectedState && _socket->bytesToWrite() == 0; },
        timeout);
}

WireResponse ProxyClient::wait(std::chrono::milliseconds timeout)
{
    WireResponse response;
    waitUntil([this] { return _socket->state() == QAbstractSocket::UnconnectedState; }, timeout);
    // Picks up bytes that the readyRead slot has not taken yet.
    _received += _socket->readAll();
    const qsizetype headEnd = _received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return response;
    const QList<QByteArray> lines = _received.left(headEnd).split('\n');
    // "HTTP/1.1 200 OK" splits into three parts and part 1 gives 200; a line without a second part
    // gives 0.
    response.status = lines.value(0).trimmed().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    response.body = _received.mid(headEnd + 4);
    const QByteArray length = response.header("content-length");
    // With "Content-Length: 10" and 7 body bytes, complete is false.
    response.complete = length.isEmpty() ? true : response.body.size() == length.toLongLong();
    return response;
}

WireResponse proxyGet(quint16 port, const QByteArray& target, const QByteArray& host)
{
    ProxyClient client(port, target, host);
    return client.wait();
}

QByteArray urlParam(const QString& upstreamUrl)
{
    return "url=" + QUrl::toPercentEncoding(upstreamUrl);
}

ProxyHarness::ProxyHarness(std::function<void(TileProxyOptions&)> adjust) : timers(nullptr)
{
    options.cacheDirectory = dir.filePath(QStringLiteral("kv_map_tiles_v2"));
    options.indexPath = dir.filePath(QStringLiteral("support/kv_map_tiles_v2.json"));
    options.upstreamBaseUrls = {upstream.baseUrl()};
    // Runs last, so a test can override any of the defaults above.
    if (adjust)
        adjust(options);
}

ProxyHarness::~ProxyHarness()
{
    // The service goes first, while the clock, timers and upstream it works with still exist.
    service.reset();
}

void ProxyHarness::createService()
{
    if (!service)
        service = std::make_unique<TileProxyService>(options, clock, timers);
}

Outcome<> ProxyHarness::start()
{
    createService();
    // Shared with the callback, so a start that finishes after the wait gave up still writes to
    // live memory.
    auto result = std::make_shared<std::optional<Outcome<>>>();
    service->start().then([result](Outcome<> outcome) { *result = std::move(outcome); });
    waitUntil([result] { return result->has_value(); });
    if (!result->has_value())
        return Failure{QStringLiteral("start did not finish")};
    return **result;
}

WireResponse ProxyHarness::getTile(const QByteArray& proxyPath, const QByteArray& upstreamPath)
{
    return proxyGet(port(), proxyPath + "?" + urlParam(upstreamUrl(upstreamPath)));
}

bool ProxyHarness::waitForWorkerToRead(std::initializer_list<ProxyClient*> clients)
{
    for (ProxyClient* client : clients) {
        if (!client->waitSent())
            return false;
    }
    return proxyGet(port(), "/health").status == 200;
}

QByteArray uniformTilePng(int r, int g, int b, int a)
{
    RgbaImage image = RgbaImage::transparent(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            // The casts keep the low 8 bits, so channels should be within 0 to 255; 256 would
            // become 0.
            p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b), p[3] = std::uint8_t(a);
        }
    }
    return PngCodec::encodeRgba8(image).value();
}
