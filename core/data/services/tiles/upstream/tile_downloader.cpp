#include "core/data/services/tiles/upstream/tile_downloader.h"

#include "core/data/services/tiles/upstream/tile_completeness.h"
#include "core/data/services/tiles/upstream/upstream_body_decoder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

// "scheme://host:port" of an absolute URL, the key of its share of the downloads.
QString originKey(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host(QUrl::FullyDecoded).toLower() + QLatin1Char(':')
           + QString::number(port);
}

// The reply's own words for a failure, or its status when it has none.
QString causeOf(const QNetworkReply* reply, int status)
{
    const QString text = reply->errorString();
    return text.isEmpty() ? QStringLiteral("upstream status %1").arg(status) : text;
}

} // namespace

TileDownloader::TileDownloader(UpstreamAllowlist allowlist, TileDownloaderSettings settings, TimerSource& timers,
                               QObject* parent)
    : QObject(parent)
    , _allowlist(std::move(allowlist))
    , _settings(settings)
    , _timers(timers)
    , _network(new QNetworkAccessManager(this))
{
    _network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

TileDownloader::~TileDownloader()
{
    // Nobody is told: whoever waited lives on this thread and is going away with us.
    for (const auto& [id, job] : _jobs)
        _timers.cancel(job.timer);
    const auto replies = _running.keys();
    _running.clear();
    _jobs.clear();
    _queue.clear();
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
        complete(std::move(done), UpstreamError{.kind = UpstreamResult::NotAllowed,
                                                .text = QStringLiteral("upstream not allowed: ")
                                                        + parsed.toDisplayString(QUrl::RemoveUserInfo)});
        return;
    }
    const quint64 id = _nextId++;
    Job& job = _jobs[id];
    job.url = url;
    job.origin = originKey(parsed);
    job.etag = etag;
    job.lastModified = lastModified;
    job.done = std::move(done);
    job.timer = _timers.start(_settings.timeout, this, [this, id] { expire(id); });
    _queue.push_back(id);
    startNext();
}

void TileDownloader::complete(Callback done, UpstreamResponse response)
{
    // Callers may join single-flight maps right after get() returns; answer on a later turn of
    // the event loop so that the map is complete first.
    QMetaObject::invokeMethod(
        this, [done = std::move(done), response = std::move(response)] { done(response); }, Qt::QueuedConnection);
}

void TileDownloader::startNext()
{
    for (auto it = _queue.begin(); it != _queue.end() && int(_running.size()) < _settings.maxConcurrent;) {
        Job& job = _jobs.at(*it);
        if (_runningPerOrigin.value(job.origin) >= _settings.maxPerOrigin) {
            ++it;
            continue;
        }
        const quint64 id = *it;
        it = _queue.erase(it);
        start(id, job);
    }
}

void TileDownloader::start(quint64 id, Job& job)
{
    QNetworkRequest request{QUrl(job.url, QUrl::StrictMode)};
    request.setMaximumRedirectsAllowed(_settings.maxRedirects);
    // Asking ourselves turns off the network layer's own decoding, which keeps whatever part of
    // a broken stream it managed to decode; UpstreamBodyDecoder checks the whole stream.
    request.setRawHeader("Accept-Encoding", UpstreamBodyDecoder::acceptedEncodings());
    if (!job.etag.isEmpty())
        request.setRawHeader("If-None-Match", job.etag);
    if (!job.lastModified.isEmpty())
        request.setRawHeader("If-Modified-Since", job.lastModified);
    QNetworkReply* reply = _network->get(request);
    job.reply = reply;
    _running.insert(reply, id);
    _runningPerOrigin[job.origin] += 1;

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

void TileDownloader::expire(quint64 id)
{
    const auto it = _jobs.find(id);
    if (it == _jobs.end())
        return;
    it->second.timer = 0;
    if (it->second.reply) {
        abortWith(it->second.reply, UpstreamResult::TimedOut);
        return;
    }
    // Still waiting for a share of the downloads: its time is up all the same.
    Callback done = std::move(it->second.done);
    if (const auto queued = std::find(_queue.begin(), _queue.end(), id); queued != _queue.end())
        _queue.erase(queued);
    _jobs.erase(it);
    if (done)
        done(UpstreamError{.kind = UpstreamResult::TimedOut,
                           .text = QStringLiteral("upstream timed out waiting for its turn")});
}

void TileDownloader::abortWith(QNetworkReply* reply, UpstreamResult reason)
{
    const auto running = _running.constFind(reply);
    if (running == _running.constEnd())
        return;
    Job& job = _jobs.at(*running);
    if (job.aborted)
        return;
    job.aborted = true;
    job.abortReason = reason;
    reply->abort(); // emits finished()
}

void TileDownloader::finish(QNetworkReply* reply)
{
    const auto running = _running.find(reply);
    if (running == _running.end())
        return;
    const quint64 id = *running;
    _running.erase(running);
    const auto it = _jobs.find(id);
    Job job = std::move(it->second);
    _jobs.erase(it);
    _timers.cancel(job.timer);
    if (--_runningPerOrigin[job.origin] <= 0)
        _runningPerOrigin.remove(job.origin);
    reply->deleteLater();

    const UpstreamResponse response = responseOf(reply, job);
    if (job.done)
        job.done(response);
    startNext();
}

UpstreamResponse TileDownloader::responseOf(QNetworkReply* reply, const Job& job) const
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (job.aborted) {
        UpstreamError aborted{.kind = job.abortReason, .status = status};
        switch (job.abortReason) {
        case UpstreamResult::TimedOut:
            aborted.text = QStringLiteral("upstream timed out");
            break;
        case UpstreamResult::TooLarge:
            aborted.text = QStringLiteral("upstream body too large");
            break;
        case UpstreamResult::NotAllowed:
            aborted.text = QStringLiteral("redirect to an upstream that is not allowed");
            break;
        default:
            aborted.text = causeOf(reply, status);
            break;
        }
        return aborted;
    }
    if (status == 0)
        return UpstreamError{.kind = UpstreamResult::Connection, .text = causeOf(reply, status)};
    const UpstreamResult kind = classifyStatus(status);
    if (kind != UpstreamResult::Ok && kind != UpstreamResult::NotModified)
        return UpstreamError{.kind = kind, .status = status, .text = QStringLiteral("upstream status %1").arg(status)};

    UpstreamAnswer answer;
    answer.notModified = kind == UpstreamResult::NotModified;
    answer.status = status;
    answer.etag = reply->rawHeader("ETag");
    answer.lastModified = reply->rawHeader("Last-Modified");
    answer.hasCacheControl = reply->hasRawHeader("Cache-Control");
    answer.cacheControl = reply->rawHeader("Cache-Control");
    if (answer.notModified)
        return answer;
    return bodyOf(reply, std::move(answer));
}

UpstreamResponse TileDownloader::bodyOf(QNetworkReply* reply, UpstreamAnswer answer) const
{
    const QByteArray raw = reply->readAll();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Cut short by the connection, or framed wrongly: a part of a body is no tile.
    if (reply->error() != QNetworkReply::NoError)
        return UpstreamError{.kind = UpstreamResult::Connection,
                             .status = answer.status,
                             .text = causeOf(reply, answer.status)};
    // The network layer does not always say so when the connection ends early.
    if (length.isValid() && length.toLongLong() != raw.size())
        return UpstreamError{.kind = UpstreamResult::Connection,
                             .status = answer.status,
                             .text = QStringLiteral("upstream body of %1 bytes announced as %2")
                                         .arg(raw.size())
                                         .arg(length.toLongLong())};

    UpstreamBodyDecoder::Result decoded = UpstreamBodyDecoder::decode(reply->rawHeader("Content-Encoding"), raw,
                                                                      _settings.maxBodyBytes);
    if (decoded.ok() && TileCompleteness::isCut(decoded.value()))
        decoded = UpstreamBodyDecoder::Error{UpstreamBodyDecoder::Status::Corrupt,
                                             QStringLiteral("the tile ends before its format says it does")};
    if (const UpstreamBodyDecoder::Error* error = decoded.typedError()) {
        if (error->status == UpstreamBodyDecoder::Status::TooLarge)
            return UpstreamError{.kind = UpstreamResult::TooLarge,
                                 .status = answer.status,
                                 .text = QStringLiteral("upstream body too large: ") + error->text};
        return UpstreamError{.kind = UpstreamResult::Corrupt,
                             .status = answer.status,
                             .text = QStringLiteral("upstream body not usable: ") + error->text};
    }
    answer.body = std::move(decoded).value();
    return answer;
}
