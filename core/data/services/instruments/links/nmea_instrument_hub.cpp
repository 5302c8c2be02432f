#include "core/data/services/instruments/links/nmea_instrument_hub.h"

#include "core/utils/one_event.h"

#include <QPointer>

#include <algorithm>

namespace {

struct FireOnExit {
    std::shared_ptr<OneEvent> event;
    ~FireOnExit() { event->fire(); }
};

} // namespace

NmeaInstrumentHub::NmeaInstrumentHub(NmeaLinkContext context, QObject* parent) : QObject(parent), _context(context) {}

NmeaInstrumentHub::~NmeaInstrumentHub()
{
    // Links still here close their sockets and ports in their own destructors.
    for (Link& link : _links)
        QObject::disconnect(link.service.get(), nullptr, this, nullptr);
}

NmeaStreamService* NmeaInstrumentHub::linkFor(const QString& sourceId) const
{
    for (const Link& link : _links) {
        if (link.sourceId == sourceId)
            return link.service.get();
    }
    return nullptr;
}

QCoro::Task<> NmeaInstrumentHub::syncSources(QList<NmeaSourceConfig> sources, bool onlyFailed)
{
    std::shared_ptr<OneEvent> previous = std::exchange(_pendingSync, std::make_shared<OneEvent>());
    const FireOnExit done{_pendingSync};
    QPointer<NmeaInstrumentHub> self(this);
    if (previous)
        co_await previous->wait();
    if (!self || _disposed)
        co_return;
    co_await syncLocked(std::move(sources), onlyFailed);
}

QCoro::Task<> NmeaInstrumentHub::reconnectFailed(QList<NmeaSourceConfig> sources)
{
    co_await syncSources(std::move(sources), true);
}

QCoro::Task<> NmeaInstrumentHub::syncLocked(QList<NmeaSourceConfig> sources, bool onlyFailed)
{
    // Wanted sources in list order; a repeated id keeps its first place and takes the later
    // record.
    QList<NmeaSourceConfig> wanted;
    for (const NmeaSourceConfig& source : sources) {
        if (!source.enabled || !source.hasValidEndpoint())
            continue;
        const auto same = std::find_if(wanted.begin(), wanted.end(),
                                       [&source](const NmeaSourceConfig& w) { return w.id == source.id; });
        if (same != wanted.end())
            *same = source;
        else
            wanted.append(source);
    }
    const auto isWanted = [&wanted](const QString& id) {
        return std::any_of(wanted.begin(), wanted.end(), [&id](const NmeaSourceConfig& w) { return w.id == id; });
    };

    QPointer<NmeaInstrumentHub> self(this);
    QStringList unwanted;
    for (const Link& link : _links) {
        if (!isWanted(link.sourceId))
            unwanted.append(link.sourceId);
    }
    for (const QString& id : unwanted) {
        co_await removeSource(id);
        if (!self)
            co_return;
    }

    for (const NmeaSourceConfig& config : wanted) {
        if (_disposed)
            co_return;
        QPointer<NmeaStreamService> link = linkFor(config.id);
        if (!link) {
            co_await addSource(config);
        } else {
            const NmeaLinkStatus status = NmeaLinkStatuses::statusOf(_statuses, config.id).value_or(link->status());
            if (onlyFailed && (status == NmeaLinkStatus::connected || status == NmeaLinkStatus::connecting))
                continue;
            co_await link->connectConfig(config);
        }
        if (!self)
            co_return;
    }
    emitStatuses();
}

QCoro::Task<> NmeaInstrumentHub::addSource(const NmeaSourceConfig& config)
{
    const QString id = config.id;
    auto service = std::make_unique<NmeaStreamService>(_context);
    NmeaStreamService* link = service.get();
    _links.push_back({id, std::move(service)});
    _statuses.append({id, link->status()});
    connect(link, &NmeaStreamService::lineReceived, this, [this, id](const QString& line) {
        if (_disposed)
            return;
        emit taggedLineReceived(TaggedNmeaLine{id, line});
        emit lineReceived(line);
    });
    connect(link, &NmeaStreamService::statusChanged, this,
            [this, id](NmeaLinkStatus status) { setStatus(id, status); });
    co_await link->connectConfig(config);
}

QCoro::Task<> NmeaInstrumentHub::removeSource(QString sourceId)
{
    const auto it = std::find_if(_links.begin(), _links.end(),
                                 [&sourceId](const Link& link) { return link.sourceId == sourceId; });
    if (it == _links.end())
        co_return;
    std::unique_ptr<NmeaStreamService> service = std::move(it->service);
    _links.erase(it);
    QObject::disconnect(service.get(), nullptr, this, nullptr);
    _statuses.removeIf([&sourceId](const NmeaLinkStatusEntry& entry) { return entry.sourceId == sourceId; });
    co_await service->dispose();
}

QCoro::Task<> NmeaInstrumentHub::dispose()
{
    QPointer<NmeaInstrumentHub> self(this);
    while (self && !_links.empty()) {
        co_await removeSource(_links.front().sourceId);
    }
    if (!self)
        co_return;
    _statuses.clear();
    _disposed = true;
}

void NmeaInstrumentHub::setStatus(const QString& sourceId, NmeaLinkStatus status)
{
    for (NmeaLinkStatusEntry& entry : _statuses) {
        if (entry.sourceId == sourceId)
            entry.status = status;
    }
    emitStatuses();
}

void NmeaInstrumentHub::emitStatuses()
{
    if (_disposed)
        return;
    emit statusMapChanged(_statuses);
    emit aggregateStatusChanged(aggregateStatus());
}
