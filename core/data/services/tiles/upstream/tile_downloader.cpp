#include "core/data/services/tiles/upstream/tile_downloader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

TileDownloader::TileDownloader(UpstreamAllowlist allowlist, TileDownloaderSettings settings, TimerSource& timers,
                               QObject* parent)
    : QObject(parent), _allowlist(std::move(allowlist)), _settings(settings), _timers(timers),
      _network(new QNetworkAccessManager(this))
{
    _network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

TileDownloader::~TileDownloader()
{
    // Nobody is told: whoever waited lives on this thread and is going away with us.
    const auto replies = _running.keys();
    for (const Running& running : std::as_const(_running))
        _timers.cancel(running.timer);
    _running.clear();
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

UpstreamResult TileDownloader::classifyStatus(int status)
{
    switch (status) {
    case 200:
    case 202:
        return UpstreamResult::Ok;
    case 304:
        return UpstreamResult::NotModified;
    case 404:
        return UpstreamResult::Empty;
    case 401:
    case 403:
        return UpstreamResult::Forbidden;
    case 429:
        return UpstreamResult::RateLimited;
    default:
        return status >= 500 && status <= 599 ? UpstreamResult::Server : UpstreamResult::OtherStatus;
    }
}

void TileDownloader::get(const QString& url, const QByteArray& etag, const QByteArray& lastModified, Callback done)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!_allowlist.allows(parsed)) {
        UpstreamResponse refused;
        refused.result = UpstreamResult::NotAllowed;
        refused.error = QStringLiteral("upstream not allowed: ") + parsed.toDisplayString(QUrl::RemoveUserInfo);
        complete(std::move(done), std::move(refused));
        return;
    }
    _queue.push_back(Job{url, etag, lastModified, std::move(done)});
    startNext();
}

void TileDownloader::complete(Callback done, UpstreamResponse response)
{
    // Callers may join single-flight maps right after get() returns; answer on a later turn of
    // the event loop so that the map is complete first.
    QMetaObject::invokeMethod(this, [done = std::move(done), response = std::move(response)] { done(response); },
                              Qt::QueuedConnection);
}

void TileDownloader::startNext()
{
    while (!_queue.empty() && static_cast<int>(_running.size()) < _settings.maxConcurrent) {
        Job job = std::move(_queue.front());
        _queue.pop_front();
        start(std::move(job));
    }
}

void TileDownloader::start(Job job)
{
    QNetworkRequest request{QUrl(job.url, QUrl::StrictMode)};
    request.setMaximumRedirectsAllowed(_settings.maxRedirects);
    if (!job.etag.isEmpty())
        request.setRawHeader("If-None-Match", job.etag);
    if (!job.lastModified.isEmpty())
        request.setRawHeader("If-Modified-Since", job.lastModified);
    QNetworkReply* reply = _network->get(request);

    Running running;
    running.done = std::move(job.done);
    // The reply is the timer's context: it lives on this thread and goes no later than we do.
    running.timer = _timers.start(_settings.timeout, reply, [this, reply] { abortWith(reply, UpstreamResult::TimedOut); });
    _running.insert(reply, std::move(running));

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        if (_allowlist.allows(target))
            emit reply->redirectAllowed();
        else
            abortWith(reply, UpstreamResult::NotAllowed);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > _settings.maxBodyBytes)
            abortWith(reply, UpstreamResult::TooLarge);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > _settings.maxBodyBytes)
            abortWith(reply, UpstreamResult::TooLarge);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void TileDownloader::abortWith(QNetworkReply* reply, UpstreamResult reason)
{
    const auto it = _running.find(reply);
    if (it == _running.end() || it->aborted)
        return;
    it->aborted = true;
    it->abortReason = reason;
    reply->abort(); // emits finished()
}

void TileDownloader::finish(QNetworkReply* reply)
{
    const auto it = _running.find(reply);
    if (it == _running.end())
        return;
    Running running = std::move(*it);
    _running.erase(it);
    _timers.cancel(running.timer);
    reply->deleteLater();

    UpstreamResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (running.aborted) {
        response.result = running.abortReason;
        switch (running.abortReason) {
        case UpstreamResult::TimedOut:
            response.error = QStringLiteral("upstream timed out");
            break;
        case UpstreamResult::TooLarge:
            response.error = QStringLiteral("upstream body too large");
            break;
        case UpstreamResult::NotAllowed:
            response.error = QStringLiteral("redirect to an upstream that is not allowed");
            break;
        default:
            response.error = reply->errorString();
            break;
        }
    } else if (response.status == 0) {
        response.result = UpstreamResult::Connection;
        response.error = reply->errorString();
    } else {
        response.result = classifyStatus(response.status);
        if (response.result == UpstreamResult::Ok) {
            // A body cut short by the connection is a failure, not a tile.
            if (reply->error() != QNetworkReply::NoError
                && reply->error() < QNetworkReply::ContentAccessDenied) {
                response.result = UpstreamResult::Connection;
                response.error = reply->errorString();
            } else {
                response.body = reply->readAll();
                if (response.body.size() > _settings.maxBodyBytes) {
                    response.result = UpstreamResult::TooLarge;
                    response.body.clear();
                }
            }
        }
        if (response.error.isEmpty() && !response.ok())
            response.error = QStringLiteral("upstream status %1").arg(response.status);
        response.etag = reply->rawHeader("ETag");
        response.lastModified = reply->rawHeader("Last-Modified");
        response.hasCacheControl = reply->hasRawHeader("Cache-Control");
        response.cacheControl = reply->rawHeader("Cache-Control");
    }
    if (running.done)
        running.done(response);
    startNext();
}
