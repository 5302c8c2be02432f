#pragma once

#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_worker_link.h"
#include "core/utils/observable_value.h"
#include "core/utils/outcome.h"
#include "core/utils/timer_source.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class OneEvent;
class QThread;
class TileProxyWorker;

// Owns the local tile proxy. Lives on the GUI thread; the proxy itself runs in a worker
// (TileProxyWorker) on a QThread of its own. Publishes the bound port and the number of
// upstream downloads in flight, checks every healthInterval that the server still answers
// "/health", and restarts it when it does not. Nothing else starts or stops the proxy: the
// first health check finds no server and starts it.
//
// Messages from a worker carry the generation it was started with; stop() moves to a new
// generation, so whatever a stopped worker still sends is dropped.
class TileProxyService : public QObject {
    Q_OBJECT
public:
    // `clock` and `timers` are handed to the worker and must be safe to use from its thread;
    // `timers` drives the health check, the start time-out and the stop grace on this thread
    // and the cache's, the fetcher's and the downloader's timers on the worker's. Neither is
    // owned.
    TileProxyService(TileProxyOptions options, const Clock& clock, TimerSource& timers, QObject* parent = nullptr);
    ~TileProxyService() override;

    // The port the proxy listens on; empty before the first start and after every stop.
    ObservableValue<std::optional<int>>& portNotifier() { return _port; }
    // Upstream downloads in flight in the worker, as last reported by it.
    ObservableValue<int>& inFlightCountNotifier() { return _inFlightCount; }
    std::optional<int> currentPort() const { return _port.value(); }
    // "http://127.0.0.1:<port>/tiles", or empty while no proxy runs.
    QString baseUrl() const;

    // Starts the worker and completes once it reported its port: success, or a failure with
    // the error text (a set-up error of the worker, or "Tile proxy server failed to start
    // within 0:00:02.000000"); the worker is stopped on failure. With a worker already there it
    // completes at once. A worker that is still stopping is awaited first (at most stopGrace),
    // so that the new worker reads the cache index the old one writes on its way out.
    QCoro::Task<Outcome<>> start();
    // Stops listening to the worker, asks it to stop (without waiting for its current work)
    // and empties the port. The loading count keeps its value until a new worker reports.
    void stop();

    // Checks now, then every healthInterval (called once by start-up, not awaited).
    void startHealthCheck();
    // Cancels the periodic check; the server keeps running.
    void stopHealthCheck();
    bool isHealthCheckRunning() const { return _healthTimer != 0; }
    // One check; restarts the server when it is not running or does not answer 200.
    QCoro::Task<> checkHealth();
    // stop() then start(), at most one at a time; failures are logged and go no further.
    QCoro::Task<> restartServer();
    bool isRestarting() const { return _restarting; }

    // Application state hook: active starts the health check (which checks at once), every
    // other state stops it.
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // The running worker (lives on its own thread), for diagnostics and tests.
    QObject* workerObject() const;
    QThread* workerThread() const;

private:
    void scheduleHealthTick();
    void onPortBound(quint64 generation, int port);
    void onSetupFailed(quint64 generation, const QString& message);
    void onLoadingCount(quint64 generation, int count);
    // One start of a worker, waiting for its first message or the start time-out.
    struct StartAttempt;

    void finishStart(Outcome<> result);
    void onWorkerFinished(quint64 generation);
    bool hasStoppingWorkers() const;
    QCoro::Task<> waitForStoppingWorkers();
    static QString formatDuration(std::chrono::milliseconds duration);

    TileProxyOptions _options;
    const Clock& _clock;
    TimerSource& _timers;
    ObservableValue<std::optional<int>> _port;
    ObservableValue<int> _inFlightCount{0};

    quint64 _generation = 0;
    QPointer<QThread> _thread;
    QPointer<TileProxyWorker> _worker;
    TileWorkerLink _link;
    // The start that waits for the worker's first message.
    std::shared_ptr<StartAttempt> _pendingStart;
    // Threads asked to stop that may still be running; the destructor waits for them.
    QList<QPointer<QThread>> _stoppingThreads;
    // Generations of the workers whose thread has not yet reported that its finishing work
    // (deleting the worker, which writes the cache index) is done.
    QSet<quint64> _unfinishedWorkers;
    // While a start waits for stopping workers: fired when the last of them is done, or when
    // the stop grace has passed.
    std::shared_ptr<OneEvent> _stoppingWorkersDone;
    bool _restarting = false;
    // Whether a worker has ever bound its port: the first start is no restart, and the log says so.
    bool _hasRun = false;
    bool _waitingForOldWorkers = false;
    TimerSource::TimerId _healthTimer = 0;
};
