#include "core/data/services/tiles/proxy/tile_proxy_service.h"

#include "core/data/net/http_client.h"
#include "core/data/services/tiles/proxy/tile_proxy_worker.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"
#include "core/utils/one_event.h"

#include <QDebug>
#include <QGuiApplication>
#include <QThread>

#include <qcoro/qcorotask.h>

struct TileProxyService::StartAttempt {
    OneEvent finished;
    Outcome<> result;
    TimerSource::TimerId timer = 0;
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
    // The workers finish their current event and write their cache index on the way out. A
    // destructor cannot await, so this is the one place that blocks for a stopping worker.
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

QCoro::Task<Outcome<>> TileProxyService::start()
{
    if (_thread || _waitingForOldWorkers)
        co_return Outcome<>::success();

    QPointer<TileProxyService> self(this);
    // Give a worker that is stopping a moment to finish and write its cache index, so the
    // new worker reads what the old one stored (a hung worker is not waited for longer).
    const quint64 generationBefore = _generation;
    _waitingForOldWorkers = true;
    co_await waitForStoppingWorkers();
    if (!self)
        co_return Failure{QStringLiteral("Tile proxy service went away")};
    _waitingForOldWorkers = false;
    if (_generation != generationBefore)
        co_return Failure{QStringLiteral("Tile proxy server stopped before it started")};
    if (_thread)
        co_return Outcome<>::success();

    const quint64 generation = ++_generation;
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("TileProxyWorker"));
    auto* worker = new TileProxyWorker(_options, _clock, _timers, generation);
    worker->moveToThread(thread);
    // Deleted on its own thread as that thread ends; the cache writes its index on the way out.
    connect(
        thread, &QThread::finished, worker, [worker] { delete worker; }, Qt::DirectConnection);
    // Connected after the deletion above, so this is posted here once the deletion is done.
    connect(
        thread, &QThread::finished, this, [this, generation] { onWorkerFinished(generation); }, Qt::QueuedConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(worker, &TileProxyWorker::portBound, this, &TileProxyService::onPortBound, Qt::QueuedConnection);
    connect(worker, &TileProxyWorker::setupFailed, this, &TileProxyService::onSetupFailed, Qt::QueuedConnection);
    connect(worker, &TileProxyWorker::loadingCountChanged, this, &TileProxyService::onLoadingCount,
            Qt::QueuedConnection);
    _thread = thread;
    _worker = worker;
    _link = worker->link();
    _stoppingThreads.append(thread);
    _unfinishedWorkers.insert(generation);

    auto attempt = std::make_shared<StartAttempt>();
    _pendingStart = attempt;
    const QString timeoutText = QStringLiteral("Tile proxy server failed to start within ")
                                + formatDuration(_options.startTimeout);
    attempt->timer = _timers.start(_options.startTimeout, this, [this, attempt, timeoutText] {
        attempt->timer = 0;
        if (_pendingStart == attempt)
            finishStart(Failure{timeoutText});
    });

    thread->start();
    QMetaObject::invokeMethod(worker, &TileProxyWorker::run, Qt::QueuedConnection);

    co_await attempt->finished.wait();
    if (!self)
        co_return Failure{QStringLiteral("Tile proxy service went away")};
    if (!attempt->result && generation == _generation)
        stop();
    co_return attempt->result;
}

bool TileProxyService::hasStoppingWorkers() const
{
    for (const quint64 generation : _unfinishedWorkers) {
        if (!_thread || generation != _generation)
            return true;
    }
    return false;
}

QCoro::Task<> TileProxyService::waitForStoppingWorkers()
{
    _stoppingThreads.removeAll(QPointer<QThread>());
    if (!hasStoppingWorkers())
        co_return;
    // Nothing blocks here: each worker's thread reports (onWorkerFinished) once it has deleted
    // its worker, and the stop grace ends the wait for one that hangs.
    QPointer<TileProxyService> self(this);
    auto done = std::make_shared<OneEvent>();
    _stoppingWorkersDone = done;
    const TimerSource::TimerId grace = _timers.start(_options.stopGrace, this, [done] { done->fire(); });
    co_await done->wait();
    if (!self)
        co_return;
    _timers.cancel(grace);
    if (_stoppingWorkersDone == done)
        _stoppingWorkersDone.reset();
}

void TileProxyService::onWorkerFinished(quint64 generation)
{
    _unfinishedWorkers.remove(generation);
    if (_stoppingWorkersDone && !hasStoppingWorkers())
        _stoppingWorkersDone->fire();
}

void TileProxyService::finishStart(Outcome<> result)
{
    const std::shared_ptr<StartAttempt> attempt = std::move(_pendingStart);
    _pendingStart.reset();
    if (!attempt)
        return;
    if (attempt->timer != 0)
        _timers.cancel(attempt->timer);
    attempt->timer = 0;
    attempt->result = std::move(result);
    attempt->finished.fire();
}

void TileProxyService::stop()
{
    finishStart(Failure{QStringLiteral("Tile proxy server stopped before it started")});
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
    qCInfo(lcTilesProxy).noquote() << QStringLiteral("🚀 Proxy Server started on port %1").arg(port);
    _hasRun = true;
    _port.set(port);
    finishStart(Outcome<>::success());
}

void TileProxyService::onSetupFailed(quint64 generation, const QString& message)
{
    // An error after the port was reported (no start waiting) is ignored.
    if (generation != _generation || !_pendingStart)
        return;
    finishStart(Failure{message});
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
    detach(checkHealth(), QStringLiteral("proxy health check"));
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
        // Not awaited: checks may overlap, the restarting flag keeps restarts single.
        detach(checkHealth(), QStringLiteral("proxy health check"));
    });
}

QCoro::Task<> TileProxyService::checkHealth()
{
    if (_restarting)
        co_return;
    const std::optional<int> port = currentPort();
    QPointer<TileProxyService> self(this);
    if (!port) {
        if (_hasRun)
            qCInfo(lcTilesProxy).noquote() << "🔍 Health check: server not running, restarting...";
        else
            qCInfo(lcTilesProxy).noquote() << "🔍 Health check: server not started yet, starting...";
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
        qCInfo(lcTilesProxy).noquote()
            << QStringLiteral("🔍 Health check: bad status %1, restarting...").arg(answer->status);
        co_await restartServer();
    }
}

QCoro::Task<> TileProxyService::restartServer()
{
    if (_restarting)
        co_return;
    _restarting = true;
    QPointer<TileProxyService> self(this);
    const bool first = !_hasRun;
    qCInfo(lcTilesProxy).noquote() << (first ? "🔄 Starting Tile Proxy Server..." : "🔄 Restarting Tile Proxy Server...");
    stop();
    const Outcome<> started = co_await start();
    if (!self)
        co_return;
    if (!started)
        qCInfo(lcTilesProxy).noquote() << (first ? QStringLiteral("❌ Failed to start server: ")
                                                 : QStringLiteral("❌ Failed to restart server: "))
                                              + started.error();
    else
        qCInfo(lcTilesProxy).noquote() << (first ? "✅ Tile Proxy Server started"
                                                 : "✅ Tile Proxy Server restarted successfully");
    _restarting = false;
}

void TileProxyService::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        startHealthCheck();
    else
        stopHealthCheck();
}
