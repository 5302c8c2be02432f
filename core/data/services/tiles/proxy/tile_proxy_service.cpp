#include "core/data/services/tiles/proxy/tile_proxy_service.h"

#include "core/data/net/http_client.h"
#include "core/data/services/tiles/proxy/tile_proxy_worker.h"
#include "core/utils/log_categories.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QGuiApplication>
#include <QThread>

#include <qcoro/qcorosignal.h>

// One start of a worker, waiting for its first message or the start time-out.
class TileProxyStartAttempt : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<QString> error;
    TimerSource::TimerId timer = 0;
signals:
    void finished();
};

TileProxyService::TileProxyService(TileProxyOptions options, const Clock& clock, TimerSource& timers, QObject* parent)
    : QObject(parent), _options(std::move(options)), _clock(clock), _timers(timers)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &TileProxyService::didChangeAppLifecycleState);
}

TileProxyService::~TileProxyService()
{
    stopHealthCheck();
    stop();
    // The workers finish their current event and write their cache index on the way out.
    for (const QPointer<QThread>& thread : std::as_const(_stoppingThreads)) {
        if (thread)
            thread->wait(5000);
    }
}

QString TileProxyService::baseUrl() const
{
    const auto port = currentPort();
    return port ? QStringLiteral("http://127.0.0.1:%1/tiles").arg(*port) : QString();
}

QObject* TileProxyService::workerObject() const
{
    return _worker;
}

QThread* TileProxyService::workerThread() const
{
    return _thread;
}

QString TileProxyService::formatDuration(std::chrono::milliseconds duration)
{
    const qint64 micros = duration.count() * 1000;
    const qint64 hours = micros / 3'600'000'000LL;
    const qint64 minutes = micros / 60'000'000LL % 60;
    const qint64 seconds = micros / 1'000'000LL % 60;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros % 1'000'000LL, 6, 10, QLatin1Char('0'));
}

QCoro::Task<std::optional<QString>> TileProxyService::start()
{
    if (_thread || _waitingForOldWorkers)
        co_return std::nullopt;

    QPointer<TileProxyService> self(this);
    // Give a worker that is stopping a moment to finish and write its cache index, so the
    // new worker reads what the old one stored (a hung worker is not waited for longer).
    const quint64 generationBefore = _generation;
    _waitingForOldWorkers = true;
    co_await waitForStoppingWorkers();
    if (!self)
        co_return QStringLiteral("Tile proxy service went away");
    _waitingForOldWorkers = false;
    if (_generation != generationBefore)
        co_return QStringLiteral("Tile proxy server stopped before it started");
    if (_thread)
        co_return std::nullopt;

    const quint64 generation = ++_generation;
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("TileProxyWorker"));
    auto* worker = new TileProxyWorker(_options, _clock, generation);
    worker->moveToThread(thread);
    // Deleted on its own thread as that thread ends, before anyone connected later to
    // finished() hears of it (see waitForStoppingWorkers()).
    connect(thread, &QThread::finished, worker, [worker] { delete worker; }, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &TileProxyWorker::portBound, this, &TileProxyService::onPortBound, Qt::QueuedConnection);
    connect(worker, &TileProxyWorker::setupFailed, this, &TileProxyService::onSetupFailed, Qt::QueuedConnection);
    connect(worker, &TileProxyWorker::loadingCountChanged, this, &TileProxyService::onLoadingCount, Qt::QueuedConnection);
    _thread = thread;
    _worker = worker;
    _link = worker->link();
    _stoppingThreads.append(thread);

    auto* attempt = new TileProxyStartAttempt(this);
    _pendingStart = attempt;
    const QString timeoutText = QStringLiteral("Tile proxy server failed to start within ") + formatDuration(_options.startTimeout);
    attempt->timer = _timers.start(_options.startTimeout, attempt, [this, attempt, timeoutText] {
        attempt->timer = 0;
        if (_pendingStart == attempt)
            finishStart(timeoutText);
    });

    thread->start();
    QMetaObject::invokeMethod(worker, &TileProxyWorker::run, Qt::QueuedConnection);

    QPointer<TileProxyStartAttempt> guard(attempt);
    co_await qCoro(attempt, &TileProxyStartAttempt::finished);
    if (!self || !guard)
        co_return QStringLiteral("Tile proxy service went away");
    const std::optional<QString> error = attempt->error;
    attempt->deleteLater();
    if (error && generation == _generation)
        stop();
    co_return error;
}

QCoro::Task<> TileProxyService::waitForStoppingWorkers()
{
    _stoppingThreads.removeAll(QPointer<QThread>());
    // QThread::isFinished() turns true as soon as a thread enters its finishing phase, that is
    // while its finished() handlers still delete the worker and write the cache index. Such a
    // thread is let through that short phase here; only threads still running are awaited.
    const auto awaitFinishingPhase = [this](QThread* thread) {
        thread->wait(QDeadlineTimer(_options.stopGrace));
    };
    QList<QPointer<QThread>> running;
    for (const QPointer<QThread>& thread : std::as_const(_stoppingThreads)) {
        if (!thread || thread == _thread)
            continue;
        if (thread->isFinished())
            awaitFinishingPhase(thread);
        else
            running.append(thread);
    }
    if (running.isEmpty())
        co_return;
    auto* wait = new TileProxyStartAttempt(this);
    QPointer<TileProxyStartAttempt> guard(wait);
    auto remaining = std::make_shared<int>(static_cast<int>(running.size()));
    for (const QPointer<QThread>& thread : running) {
        // Counted once, whether finished() arrives or the thread had already ended by the time
        // we listened (both are seen on this thread only).
        auto counted = std::make_shared<bool>(false);
        auto countDown = [wait, remaining, counted] {
            if (*counted)
                return;
            *counted = true;
            if (--*remaining == 0)
                emit wait->finished();
        };
        connect(thread, &QThread::finished, wait, countDown);
        if (thread->isFinished()) {
            awaitFinishingPhase(thread);
            QMetaObject::invokeMethod(wait, countDown, Qt::QueuedConnection);
        }
    }
    wait->timer = _timers.start(_options.stopGrace, wait, [wait] {
        wait->timer = 0;
        emit wait->finished();
    });
    co_await qCoro(wait, &TileProxyStartAttempt::finished);
    if (!guard)
        co_return;
    if (wait->timer != 0)
        _timers.cancel(wait->timer);
    wait->deleteLater();
}

void TileProxyService::finishStart(const std::optional<QString>& error)
{
    TileProxyStartAttempt* attempt = _pendingStart;
    if (!attempt)
        return;
    _pendingStart = nullptr;
    if (attempt->timer != 0)
        _timers.cancel(attempt->timer);
    attempt->timer = 0;
    attempt->error = error;
    emit attempt->finished();
}

void TileProxyService::stop()
{
    finishStart(QStringLiteral("Tile proxy server stopped before it started"));
    ++_generation;
    if (_worker)
        disconnect(_worker, nullptr, this, nullptr);
    _link.requestStop();
    if (_thread)
        _thread->quit();
    _thread = nullptr;
    _worker = nullptr;
    _link = TileWorkerLink();
    _port.set(std::nullopt);
    _stoppingThreads.removeAll(QPointer<QThread>());
}

void TileProxyService::onPortBound(quint64 generation, int port)
{
    if (generation != _generation)
        return;
    qInfo().noquote() << QStringLiteral("🚀 Proxy Server started on port %1").arg(port);
    _port.set(port);
    finishStart(std::nullopt);
}

void TileProxyService::onSetupFailed(quint64 generation, const QString& message)
{
    // An error after the port was reported (no start waiting) is ignored.
    if (generation != _generation || !_pendingStart)
        return;
    finishStart(message);
}

void TileProxyService::onLoadingCount(quint64 generation, int count)
{
    if (generation != _generation)
        return;
    _inFlightCount.set(count);
}

void TileProxyService::startHealthCheck()
{
    stopHealthCheck();
    checkHealth();
    scheduleHealthTick();
}

void TileProxyService::stopHealthCheck()
{
    if (_healthTimer != 0)
        _timers.cancel(_healthTimer);
    _healthTimer = 0;
}

void TileProxyService::scheduleHealthTick()
{
    _healthTimer = _timers.start(_options.healthInterval, this, [this] {
        scheduleHealthTick();
        checkHealth(); // not awaited: checks may overlap, the restarting flag keeps restarts single
    });
}

QCoro::Task<> TileProxyService::checkHealth()
{
    if (_restarting)
        co_return;
    const std::optional<int> port = currentPort();
    QPointer<TileProxyService> self(this);
    if (!port) {
        qCInfo(lcTilesProxy).noquote() << "🔍 Health check: server not running, restarting...";
        co_await restartServer();
        co_return;
    }

    // A connection of its own per check, so no kept-alive connection to a dead worker is reused.
    HttpRequestOptions options;
    options.timeout = _options.healthRequestTimeout;
    options.timeoutText = QStringLiteral("no answer within ") + formatDuration(_options.healthRequestTimeout);
    options.freshConnection = true;
    options.owner = this;
    const Outcome<HttpResponse> answer =
        co_await HttpClient(_timers).get(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(*port)), options);
    if (!self)
        co_return;

    if (!answer) {
        qCInfo(lcTilesProxy).noquote() << QStringLiteral("❌ Health check failed: ") + answer.error();
        co_await restartServer();
    } else if (answer->status != 200) {
        qCInfo(lcTilesProxy).noquote() << QStringLiteral("🔍 Health check: bad status %1, restarting...").arg(answer->status);
        co_await restartServer();
    }
}

QCoro::Task<> TileProxyService::restartServer()
{
    if (_restarting)
        co_return;
    _restarting = true;
    QPointer<TileProxyService> self(this);
    qInfo().noquote() << "🔄 Restarting Tile Proxy Server...";
    stop();
    const std::optional<QString> error = co_await start();
    if (!self)
        co_return;
    if (error)
        qInfo().noquote() << QStringLiteral("❌ Failed to restart server: ") + *error;
    else
        qInfo().noquote() << "✅ Tile Proxy Server restarted successfully";
    _restarting = false;
}

void TileProxyService::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        startHealthCheck();
    else
        stopHealthCheck();
}

#include "tile_proxy_service.moc"
