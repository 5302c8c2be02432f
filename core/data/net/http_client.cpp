#include "core/data/net/http_client.h"

#include "core/utils/log_categories.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadStorage>

#include <memory>

#include <coroutine>

namespace {

// Deletes each thread's manager when that thread ends; the GUI thread's goes with the
// application object.
QThreadStorage<QNetworkAccessManager*> g_managers;

// Qt reports a 4xx or 5xx status as a content, protocol or server error as well; that error
// says nothing the status does not.
bool restatesStatus(int status, QNetworkReply::NetworkError error)
{
    return status >= 400 && error >= QNetworkReply::ContentAccessDenied;
}

// Deletes a QObject from the event loop.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The URL as a log may show it: no query (it can carry a key) and no user information.
QString loggable(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// A byte count as a person reads it: "32 MB", "64 KB", "1000 bytes".
QString sizeText(qint64 bytes)
{
    constexpr qint64 kKilo = 1024;
    if (bytes >= kKilo * kKilo && bytes % (kKilo * kKilo) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (kKilo * kKilo));
    if (bytes >= kKilo && bytes % kKilo == 0)
        return QStringLiteral("%1 KB").arg(bytes / kKilo);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Aborts `reply` as soon as its body is known to pass `limit`: from the Content-Length the head
// announces, or from the bytes received so far (a body without a length, or one longer than it
// said). Sets `exceeded` when it did.
void capBody(QNetworkReply* reply, qint64 limit, const std::shared_ptr<bool>& exceeded)
{
    // Qt reads on a thread of its own, ahead of the abort below; past this it stops reading
    // until the body is taken, so no more than this is ever held. Room for a whole step past the
    // limit, so that the buffer cannot stop short of it.
    reply->setReadBufferSize(2 * limit + 64 * 1024);
    const auto stop = [reply, exceeded] {
        if (*exceeded)
            return;
        *exceeded = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, stop] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > limit)
            stop();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, limit, stop] {
        if (reply->bytesAvailable() > limit)
            stop();
    });
}

// Awaits a reply's end and resumes the waiting coroutine exactly once: on the first `finished`,
// or when the reply is destroyed unfinished. (QCoro 0.8's own awaiter resumes on every
// `finished`, and Qt 6.4 can emit it a second time for a request aborted while it was still
// being sent: the second resume would run a coroutine that has already ended.)
class ReplyFinished {
public:
    explicit ReplyFinished(QNetworkReply* reply) : _reply(reply) {}

    bool await_ready() const noexcept { return !_reply || _reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        struct Wait {
            std::coroutine_handle<> waiting;
            bool resumed = false;
            QMetaObject::Connection finished;
            QMetaObject::Connection destroyed;
        };
        auto wait = std::make_shared<Wait>();
        wait->waiting = waiting;
        const auto resume = [wait] {
            if (wait->resumed)
                return;
            wait->resumed = true;
            QObject::disconnect(wait->finished);
            QObject::disconnect(wait->destroyed);
            wait->waiting.resume();
        };
        wait->finished = QObject::connect(_reply, &QNetworkReply::finished, _reply, resume);
        // A reply destroyed while the application object itself is going (its network manager goes
        // with it) resumes nobody: whoever waited is gone or going too.
        wait->destroyed = QObject::connect(_reply, &QObject::destroyed, [wait, resume] {
            if (QCoreApplication::closingDown()) {
                wait->resumed = true;
                QObject::disconnect(wait->finished);
                return;
            }
            resume();
        });
    }
    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> _reply;
};

} // namespace

QNetworkAccessManager& HttpClient::threadManager()
{
    if (!g_managers.hasLocalData())
        g_managers.setLocalData(new QNetworkAccessManager);
    return *g_managers.localData();
}

QCoro::Task<Outcome<HttpResponse>> HttpClient::get(QUrl url, HttpRequestOptions options) const
{
    return fetch(_timers, HttpRequest{.url = std::move(url)}, std::move(options));
}

QCoro::Task<Outcome<HttpResponse>> HttpClient::send(HttpRequest request, HttpRequestOptions options) const
{
    return fetch(_timers, std::move(request), std::move(options));
}

QCoro::Task<Outcome<HttpResponse>> HttpClient::fetch(TimerSource* timers, HttpRequest outgoing,
                                                     HttpRequestOptions options)
{
    const QUrl url = outgoing.url;
    QNetworkRequest request(url);
    for (const auto& [name, value] : outgoing.headers)
        request.setRawHeader(name, value);
    if (!options.followRedirects)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A fresh connection comes from a manager of its own, whose connections go with it when
    // the request is over (deleted later: the reply still delivers from it).
    std::unique_ptr<QNetworkAccessManager, DeleteLater> ownManager;
    if (options.freshConnection)
        ownManager.reset(new QNetworkAccessManager);
    QNetworkAccessManager& manager = ownManager ? *ownManager : threadManager();
    QPointer<QNetworkReply> reply;
    if (outgoing.method == "GET" && !outgoing.body)
        reply = manager.get(request);
    else if (outgoing.body)
        reply = manager.sendCustomRequest(request, outgoing.method, *outgoing.body);
    else
        reply = manager.sendCustomRequest(request, outgoing.method);
    if (options.owner)
        QObject::connect(options.owner, &QObject::destroyed, reply, &QNetworkReply::abort);
    auto tooLarge = std::make_shared<bool>(false);
    if (options.maxBodyBytes > 0)
        capBody(reply, options.maxBodyBytes, tooLarge);
    auto timedOut = std::make_shared<bool>(false);
    TimerSource::TimerId timer = 0;
    if (options.timeout.count() > 0) {
        timer = timers->start(options.timeout, reply, [reply, timedOut] {
            *timedOut = true;
            if (reply)
                reply->abort();
        });
    }
    co_await ReplyFinished(reply);
    if (timer != 0)
        timers->cancel(timer);
    if (!reply)
        co_return Failure{QStringLiteral("request cancelled")};
    reply->deleteLater();

    const QString timeoutText = options.timeoutText.isEmpty()
                                    ? QStringLiteral("no answer within %1 ms").arg(options.timeout.count())
                                    : options.timeoutText;
    if (*tooLarge) {
        const QString text =
            QStringLiteral("the answer from %1 is larger than %2").arg(url.host(), sizeText(options.maxBodyBytes));
        qCWarning(lcNet).noquote() << outgoing.method << loggable(url) << "refused:" << text;
        co_return Failure{text};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const QString text = *timedOut ? timeoutText : reply->errorString();
        qCDebug(lcNet).noquote() << outgoing.method << loggable(url) << "failed:" << text;
        co_return Failure{text};
    }

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.body = reply->readAll();
    if (*timedOut)
        response.bodyError = timeoutText;
    else if (reply->error() != QNetworkReply::NoError && !restatesStatus(response.status, reply->error()))
        response.bodyError = reply->errorString();
    co_return response;
}
