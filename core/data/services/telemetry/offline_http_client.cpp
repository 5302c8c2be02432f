#include "core/data/services/telemetry/offline_http_client.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"
#include "core/utils/timer_source.h"

#include <QPointer>
#include <QScopeGuard>

#include <nlohmann/json.hpp>

const QString OfflineHttpClient::kPreferenceKey = QStringLiteral("offline_telemetry_payloads");

namespace {

const QByteArray kAuthorization = QByteArrayLiteral("Authorization");

bool isAuthorization(const QByteArray& name)
{
    return name.compare(kAuthorization, Qt::CaseInsensitive) == 0;
}

// Collector answers worth keeping a request for: it may be accepted later.
bool isRetryable(int status)
{
    return !(status >= 400 && status < 500) || status == 408 || status == 429;
}

QString responseText(const HttpResponse& response)
{
    constexpr qsizetype kLoggedBodyLength = 512;
    return QString::fromUtf8(response.body.left(kLoggedBodyLength));
}

// The stored form of a request: its URL without user information, its headers but the
// credentials, its body in Base64.
QString storedText(const OutgoingRequest& request)
{
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    for (const auto& [name, value] : request.headers) {
        if (!isAuthorization(name))
            headers[name.toStdString()] = value.toStdString();
    }
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    element["uri"] = request.url.toString(QUrl::RemoveUserInfo).toStdString();
    element["headers"] = std::move(headers);
    element["body"] = request.body.toBase64().toStdString();
    // ASCII only (anything else escaped), so its length in characters is its size in bytes.
    return QString::fromStdString(element.dump(-1, ' ', true));
}

// A stored request read back, or nothing when any part of it cannot be read.
std::optional<OutgoingRequest> parseStored(const QString& text)
{
    const nlohmann::json element = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (element.is_discarded() || !element.is_object())
        return std::nullopt;
    const auto uri = element.find("uri");
    const auto headers = element.find("headers");
    const auto body = element.find("body");
    if (uri == element.end() || !uri->is_string() || headers == element.end() || !headers->is_object()
        || body == element.end() || !body->is_string())
        return std::nullopt;

    OutgoingRequest request;
    request.url = QUrl(QString::fromStdString(uri->get<std::string>()), QUrl::StrictMode);
    if (!request.url.isValid() || request.url.isRelative())
        return std::nullopt;
    for (const auto& [name, value] : headers->items()) {
        if (!value.is_string())
            return std::nullopt;
        const QByteArray headerName = QByteArray::fromStdString(name);
        if (!isAuthorization(headerName))
            request.headers.append({headerName, QByteArray::fromStdString(value.get<std::string>())});
    }
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(body->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    request.body = *decoded;
    return request;
}

qint64 storedSize(const QString& text)
{
    return text.size();
}

} // namespace

OfflineHttpClient::OfflineHttpClient(PreferenceStore& store, TimerSource& timers, QUrl collectorEndpoint,
                                     QString credentials, OfflineHttpClientOptions options, QObject* parent)
    : QObject(parent)
    , _store(store)
    , _timers(timers)
    , _http(timers)
    , _endpoint(std::move(collectorEndpoint))
    , _credentials(std::move(credentials))
    , _options(options)
    , _requests(std::make_unique<QObject>())
{
    // A flush soon after start-up for what earlier runs left, then one every interval.
    _firstFlushTimer = _timers.start(_options.firstFlushDelay, this, [this] {
        _firstFlushTimer = 0;
        detach(flushBuffer(), QStringLiteral("Telemetry buffer flush"));
    });
    scheduleFlush();
}

OfflineHttpClient::~OfflineHttpClient()
{
    close();
}

void OfflineHttpClient::close()
{
    _closed = true;
    for (quint64* timer : {&_firstFlushTimer, &_flushTimer}) {
        if (*timer != 0) {
            _timers.cancel(*timer);
            *timer = 0;
        }
    }
    // Ends the requests still running now, while this client and its callers are whole: each
    // one's coroutine resumes here with a failure (an export keeps its request for the next
    // run) instead of from inside a destructor later.
    _requests.reset();
}

void OfflineHttpClient::scheduleFlush()
{
    if (_closed)
        return;
    _flushTimer = _timers.start(_options.flushInterval, this, [this] {
        _flushTimer = 0;
        // Re-armed first: the period does not drift by the flush's own time.
        scheduleFlush();
        detach(flushBuffer(), QStringLiteral("Telemetry buffer flush"));
    });
}

QCoro::Task<HttpResponse> OfflineHttpClient::send(OutgoingRequest request)
{
    QPointer<OfflineHttpClient> self(this);
    HttpRequest post{.method = "POST", .url = request.url, .headers = request.headers, .body = request.body};
    const HttpRequestOptions options{.timeout = _options.requestTimeout,
                                     .owner = _requests.get(),
                                     .followRedirects = false,
                                     .maxBodyBytes = kMaxAnswerBytes};
    if (!options.owner) {
        // Closed: nothing goes out any more; the request is kept for the next run.
        bufferRequest(request);
        HttpResponse kept;
        kept.status = 200;
        co_return kept;
    }
    QCoro::Task<Outcome<HttpResponse>> sending = _http.send(std::move(post), options);
    const Outcome<HttpResponse> answer = co_await Async::awaitStarted(sending);
    if (!self) {
        HttpResponse dropped;
        dropped.status = 200;
        co_return dropped;
    }
    if (answer) {
        const HttpResponse& response = *answer;
        if (response.status == 200) {
            qCDebug(lcTelemetry) << "OTel Export Success: 200 OK";
        } else {
            qCWarning(lcTelemetry).noquote() << "OTel Export Failed: " + QString::number(response.status)
                                                    + QLatin1Char(' ') + QString::fromUtf8(response.reasonPhrase);
            qCWarning(lcTelemetry).noquote() << "OTel Response: " + responseText(response);
        }
        co_return response;
    }
    qCInfo(lcTelemetry).noquote() << "OTel Export Exception: " + answer.error();
    bufferRequest(request);
    HttpResponse accepted;
    accepted.status = 200;
    co_return accepted;
}

QStringList OfflineHttpClient::bufferedRequests() const
{
    return _store.getStringList(kPreferenceKey).value_or(QStringList());
}

bool OfflineHttpClient::bufferRequest(const OutgoingRequest& request)
{
    try {
        const QString text = storedText(request);
        if (storedSize(text) > _options.maxBufferedBytes) {
            qCWarning(lcTelemetry) << "Telemetry request too large to keep for later; dropped";
            return false;
        }
        QStringList texts = bufferedRequests();
        texts.append(text);
        if (!_store.setStringList(kPreferenceKey, bounded(std::move(texts)))) {
            qCWarning(lcTelemetry) << "Telemetry request could not be stored for later; dropped";
            return false;
        }
        if (_flushing)
            _storedDuringFlush.append(text);
        return true;
    } catch (...) {
        // Keeping a request for later is best effort: it is lost, and nothing else fails.
        qCWarning(lcTelemetry) << "Telemetry request could not be stored for later; dropped";
        return false;
    }
}

QStringList OfflineHttpClient::bounded(QStringList texts) const
{
    qint64 bytes = 0;
    for (const QString& text : texts)
        bytes += storedSize(text);
    qsizetype drop = 0;
    while (drop < texts.size()
           && (texts.size() - drop > _options.maxBufferedRequests || bytes > _options.maxBufferedBytes)) {
        bytes -= storedSize(texts.at(drop));
        ++drop;
    }
    if (drop > 0) {
        qCInfo(lcTelemetry) << "Telemetry buffer full; dropped the" << drop << "oldest requests";
        texts.remove(0, drop);
    }
    return texts;
}

bool OfflineHttpClient::isCollectorUrl(const QUrl& url) const
{
    return url.scheme() == _endpoint.scheme() && url.host() == _endpoint.host()
           && url.port(url.scheme() == QLatin1String("https") ? 443 : 80)
                  == _endpoint.port(_endpoint.scheme() == QLatin1String("https") ? 443 : 80);
}

QCoro::Task<> OfflineHttpClient::flushBuffer()
{
    if (_flushing || _closed)
        co_return;
    const QStringList texts = bufferedRequests();
    if (texts.isEmpty())
        co_return;
    _flushing = true;
    _storedDuringFlush.clear();
    QPointer<OfflineHttpClient> self(this);
    // However the flush ends (an unexpected error included), the next one may run.
    const auto done = qScopeGuard([self] {
        if (self) {
            self->_flushing = false;
            self->_storedDuringFlush.clear();
        }
    });

    QStringList kept;
    qsizetype next = 0;
    for (; next < texts.size(); ++next) {
        const QString& text = texts.at(next);
        std::optional<OutgoingRequest> request = parseStored(text);
        if (!request) {
            kept.append(text);
            continue;
        }
        if (!isCollectorUrl(request->url)) {
            // The credentials go to the configured collector only.
            qCWarning(lcTelemetry) << "Stored telemetry request for another collector; dropped";
            continue;
        }
        if (!_credentials.isEmpty())
            request->headers.append({kAuthorization, "Basic " + _credentials.toUtf8()});
        HttpRequest post{.method = "POST", .url = request->url, .headers = request->headers, .body = request->body};
        const HttpRequestOptions options{.timeout = _options.requestTimeout,
                                         .owner = _requests.get(),
                                         .followRedirects = false,
                                         .maxBodyBytes = kMaxAnswerBytes};
        if (!options.owner)
            co_return;
        QCoro::Task<Outcome<HttpResponse>> sending = _http.send(std::move(post), options);
        const Outcome<HttpResponse> answer = co_await Async::awaitStarted(sending);
        if (!self || _closed)
            co_return;
        if (!answer) {
            // Still out of reach: this one and the rest wait for the next flush.
            qCInfo(lcTelemetry).noquote() << "OTel Export Exception: " + answer.error();
            break;
        }
        if (answer->isSuccess())
            continue;
        if (!isRetryable(answer->status)) {
            qCWarning(lcTelemetry).noquote() << "OTel Export Failed: " + QString::number(answer->status)
                                                    + QLatin1Char(' ') + QString::fromUtf8(answer->reasonPhrase)
                                                    + QStringLiteral("; stored request dropped");
            continue;
        }
        kept.append(text);
    }
    for (; next < texts.size(); ++next)
        kept.append(texts.at(next));

    if (kept.size() != texts.size()) {
        QStringList remaining = kept + _storedDuringFlush;
        if (!_store.setStringList(kPreferenceKey, bounded(std::move(remaining))))
            qCWarning(lcTelemetry) << "Telemetry buffer could not be written after a flush";
    }
}
