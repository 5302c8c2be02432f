#include "core/data/services/tiles/upstream/tile_downloader.h"

#include "core/data/services/tiles/upstream/tile_completeness.h"
#include "core/data/services/tiles/upstream/upstream_body_decoder.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <mutex>

#include <curl/curl.h>

namespace {

// "scheme://host:port" of an absolute URL, the key of its share of the downloads.
QString originKey(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host(QUrl::FullyDecoded).toLower() + QLatin1Char(':')
           + QString::number(port);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// One HTTP exchange of a job with libcurl (a redirect makes a new one). Its address is what
// libcurl's callbacks are given, so it stays put while the job moves.
struct TileDownloader::Transfer {
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    qint64 maxBodyBytes = 0;
    // The last head read (a "100 Continue" head is replaced by the real one).
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int status = 0;
    char error[CURL_ERROR_SIZE] = {};
    bool aborted = false;
    UpstreamResult abortReason = UpstreamResult::Connection;

    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(requestHeaders);
    }

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        return std::any_of(headers.begin(), headers.end(),
                           [&name](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    }
    void abort(UpstreamResult reason)
    {
        aborted = true;
        abortReason = reason;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            t->headers.clear();
            return size * count;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return size * count;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 && value.toLongLong() > t->maxBodyBytes) {
            t->abort(UpstreamResult::TooLarge);
            return 0;
        }
        t->headers.append({name, value});
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        if (t->body.size() + qint64(size * count) > t->maxBodyBytes) {
            t->abort(UpstreamResult::TooLarge);
            return 0;
        }
        t->body.append(data, qsizetype(size * count));
        return size * count;
    }
};

struct TileDownloader::Job {
    QString url;
    QUrl current; // the URL asked now (after redirects)
    QString origin;
    QByteArray etag;
    QByteArray lastModified;
    Callback done;
    TimerSource::TimerId timer = 0; // the time-out, from the moment it was asked for
    int redirects = 0;
    std::unique_ptr<Transfer> transfer; // while it runs
};

// libcurl's multi handle driven by this thread's event loop: a notifier per socket libcurl
// watches and one timer for the time libcurl asks to be woken at. After each step it calls
// `afterStep`, outside every libcurl callback, so that ended transfers may be taken and new
// ones added there.
class TileDownloader::Multi {
public:
    Multi(QObject* owner, std::function<void()> afterStep) : _owner(owner), _afterStep(std::move(afterStep))
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        _multi = curl_multi_init();
        curl_multi_setopt(_multi, CURLMOPT_SOCKETFUNCTION, &Multi::onSocket);
        curl_multi_setopt(_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(_multi, CURLMOPT_TIMERFUNCTION, &Multi::onTimer);
        curl_multi_setopt(_multi, CURLMOPT_TIMERDATA, this);
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, owner, [this] { step(CURL_SOCKET_TIMEOUT, 0); });
    }
    ~Multi()
    {
        for (auto it = _watches.begin(); it != _watches.end(); ++it) {
            delete it->read;
            delete it->write;
        }
        curl_multi_cleanup(_multi);
    }
    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;

    void add(CURL* easy) { curl_multi_add_handle(_multi, easy); }
    // Ends the transfer where it stands; a connection in the middle of an answer is closed.
    void remove(CURL* easy) { curl_multi_remove_handle(_multi, easy); }
    CURLM* handle() const { return _multi; }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
    {
        static_cast<Multi*>(self)->watch(socket, what);
        return 0;
    }
    static int onTimer(CURLM*, long timeoutMs, void* self)
    {
        auto* multi = static_cast<Multi*>(self);
        if (timeoutMs < 0)
            multi->_timer.stop();
        else
            multi->_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }

    // A notifier may be the one whose signal is running now: it is switched off and deleted later.
    static void drop(QSocketNotifier*& notifier)
    {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }

    QSocketNotifier* notifier(curl_socket_t socket, QSocketNotifier::Type type, int event)
    {
        auto* n = new QSocketNotifier(qintptr(socket), type, _owner);
        QObject::connect(n, &QSocketNotifier::activated, _owner, [this, socket, event] { step(socket, event); });
        return n;
    }

    void watch(curl_socket_t socket, int what)
    {
        Watch& w = _watches[socket];
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (!wantRead)
            drop(w.read);
        else if (!w.read)
            w.read = notifier(socket, QSocketNotifier::Read, CURL_CSELECT_IN);
        if (!wantWrite)
            drop(w.write);
        else if (!w.write)
            w.write = notifier(socket, QSocketNotifier::Write, CURL_CSELECT_OUT);
        if (what == CURL_POLL_REMOVE)
            _watches.remove(socket);
    }

    void step(curl_socket_t socket, int events)
    {
        int running = 0;
        curl_multi_socket_action(_multi, socket, events, &running);
        _afterStep();
    }

    QObject* _owner;
    std::function<void()> _afterStep;
    CURLM* _multi = nullptr;
    QHash<curl_socket_t, Watch> _watches;
    QTimer _timer;
};

TileDownloader::TileDownloader(UpstreamAllowlist allowlist, TileDownloaderSettings settings, TimerSource& timers,
                               QObject* parent)
    : QObject(parent)
    , _allowlist(std::move(allowlist))
    , _settings(settings)
    , _timers(timers)
    , _multi(std::make_unique<Multi>(this, [this] { collectDone(); }))
{
}

TileDownloader::~TileDownloader()
{
    // Nobody is told: whoever waited lives on this thread and is going away with us.
    for (auto& [id, job] : _jobs) {
        _timers.cancel(job.timer);
        stop(job);
    }
    _running.clear();
    _jobs.clear();
    _queue.clear();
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
    job.current = parsed;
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
        _running.insert(id);
        _runningPerOrigin[job.origin] += 1;
        start(id, job);
    }
}

void TileDownloader::start(quint64 id, Job& job)
{
    auto transfer = std::make_unique<Transfer>();
    Transfer* t = transfer.get();
    t->maxBodyBytes = _settings.maxBodyBytes;
    t->easy = curl_easy_init();
    // Asking ourselves keeps libcurl from decoding: UpstreamBodyDecoder checks the whole stream.
    t->requestHeaders = curl_slist_append(t->requestHeaders,
                                          ("Accept-Encoding: " + UpstreamBodyDecoder::acceptedEncodings()).constData());
    if (!job.etag.isEmpty())
        t->requestHeaders = curl_slist_append(t->requestHeaders, ("If-None-Match: " + job.etag).constData());
    if (!job.lastModified.isEmpty())
        t->requestHeaders = curl_slist_append(t->requestHeaders,
                                              ("If-Modified-Since: " + job.lastModified).constData());
    const QByteArray url = job.current.toEncoded();
    CURL* easy = t->easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(quintptr(id)));
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, each target checked against the allow-list.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // No proxy from the environment: the upstreams are reached directly, as they always were.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/5.0");
    // HTTP/2 where the upstream speaks it (over TLS). No waiting for a connection to multiplex
    // on: a hung HTTP/1.1 answer would hold every later request to its origin.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->requestHeaders);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
    job.transfer = std::move(transfer);
    _multi->add(easy);
}

void TileDownloader::stop(Job& job)
{
    if (!job.transfer)
        return;
    _multi->remove(job.transfer->easy);
    job.transfer.reset();
}

void TileDownloader::expire(quint64 id)
{
    const auto it = _jobs.find(id);
    if (it == _jobs.end())
        return;
    it->second.timer = 0;
    if (it->second.transfer) {
        it->second.transfer->abort(UpstreamResult::TimedOut);
        finish(id, CURLE_ABORTED_BY_CALLBACK);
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

void TileDownloader::collectDone()
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi->handle(), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        void* tag = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &tag);
        const CURLcode code = message->data.result;
        finish(quint64(reinterpret_cast<quintptr>(tag)), int(code));
    }
}

void TileDownloader::finish(quint64 id, int curlCode)
{
    const auto it = _jobs.find(id);
    if (it == _jobs.end() || !it->second.transfer)
        return;
    Job& running = it->second;
    long status = 0;
    curl_easy_getinfo(running.transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    running.transfer->status = int(status);

    std::optional<UpstreamResponse> response;
    if (curlCode == CURLE_OK && !running.transfer->aborted) {
        if (std::optional<TypedOutcome<QUrl, UpstreamError>> redirect = redirectOf(running)) {
            if (redirect->ok()) {
                // The same job goes on at the new place, with its time-out and share.
                stop(running);
                running.current = redirect->value();
                ++running.redirects;
                start(id, running);
                return;
            }
            response = UpstreamResponse(*redirect->typedError());
        }
    }
    if (!response)
        response = responseOf(running, curlCode);

    Job job = std::move(running);
    _jobs.erase(it);
    _running.remove(id);
    stop(job);
    _timers.cancel(job.timer);
    if (--_runningPerOrigin[job.origin] <= 0)
        _runningPerOrigin.remove(job.origin);
    if (job.done)
        job.done(*response);
    startNext();
}

std::optional<TypedOutcome<QUrl, UpstreamError>> TileDownloader::redirectOf(const Job& job) const
{
    const Transfer& t = *job.transfer;
    const QByteArray location = t.header("Location");
    if (!isRedirectStatus(t.status) || location.isEmpty())
        return std::nullopt;
    const QUrl target = job.current.resolved(QUrl::fromEncoded(location));
    if (job.redirects >= _settings.maxRedirects)
        return UpstreamError{.kind = UpstreamResult::Connection,
                             .status = t.status,
                             .text = QStringLiteral("too many redirects")};
    if (!target.isValid() || !_allowlist.allows(target))
        return UpstreamError{.kind = UpstreamResult::NotAllowed,
                             .status = t.status,
                             .text = QStringLiteral("redirect to an upstream that is not allowed")};
    return target;
}

UpstreamResponse TileDownloader::responseOf(const Job& job, int curlCode) const
{
    const Transfer& t = *job.transfer;
    const int status = t.status;
    const QString cause = t.error[0] ? QString::fromLocal8Bit(t.error)
                                     : QString::fromLatin1(curl_easy_strerror(CURLcode(curlCode)));
    if (t.aborted) {
        UpstreamError aborted{.kind = t.abortReason, .status = status};
        switch (t.abortReason) {
        case UpstreamResult::TimedOut:
            aborted.text = QStringLiteral("upstream timed out");
            break;
        case UpstreamResult::TooLarge:
            aborted.text = QStringLiteral("upstream body too large");
            break;
        default:
            aborted.text = cause;
            break;
        }
        return aborted;
    }
    if (status == 0)
        return UpstreamError{.kind = UpstreamResult::Connection, .text = cause};
    const UpstreamResult kind = classifyStatus(status);
    if (kind != UpstreamResult::Ok && kind != UpstreamResult::NotModified)
        return UpstreamError{.kind = kind, .status = status, .text = QStringLiteral("upstream status %1").arg(status)};
    // Cut short by the connection, or framed wrongly: a part of a body is no tile.
    if (curlCode != CURLE_OK)
        return UpstreamError{.kind = UpstreamResult::Connection, .status = status, .text = cause};

    UpstreamAnswer answer;
    answer.notModified = kind == UpstreamResult::NotModified;
    answer.status = status;
    answer.etag = t.header("ETag");
    answer.lastModified = t.header("Last-Modified");
    answer.hasCacheControl = t.hasHeader("Cache-Control");
    answer.cacheControl = t.header("Cache-Control");
    if (answer.notModified)
        return answer;
    return bodyOf(job, std::move(answer));
}

UpstreamResponse TileDownloader::bodyOf(const Job& job, UpstreamAnswer answer) const
{
    const Transfer& t = *job.transfer;
    const QByteArray& raw = t.body;
    // libcurl checks the announced length too; this says so in our words.
    const QByteArray length = t.header("Content-Length");
    if (!length.isEmpty() && !t.hasHeader("Transfer-Encoding") && length.toLongLong() != raw.size())
        return UpstreamError{.kind = UpstreamResult::Connection,
                             .status = answer.status,
                             .text = QStringLiteral("upstream body of %1 bytes announced as %2")
                                         .arg(raw.size())
                                         .arg(length.toLongLong())};

    UpstreamBodyDecoder::Result decoded = UpstreamBodyDecoder::decode(t.header("Content-Encoding"), raw,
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
