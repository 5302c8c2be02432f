#pragma once

#include "core/data/services/instruments/links/nmea_stream_service.h"
#include "core/data/services/instruments/models/nmea_link_status_map.h"
#include "core/data/services/instruments/models/nmea_source_config.h"
#include "core/data/services/instruments/models/tagged_nmea_line.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

// Turns the user's list of NMEA sources into running links, one for every source that is
// enabled and has a valid endpoint, and merges what they deliver: every line tagged with its
// source, every line as bare text, the status of each link and one status for all of them.
// Reconciliations are queued and never overlap; within one, links are (re)connected one after
// the other, so a TCP source that does not answer holds the others back for up to 2 s.
class NmeaInstrumentHub : public QObject {
    Q_OBJECT
public:
    // Does not take ownership of what `context` refers to; it must outlive the hub.
    explicit NmeaInstrumentHub(NmeaLinkContext context, QObject* parent = nullptr);
    ~NmeaInstrumentHub() override;

    // Brings the links in line with `sources`: links of sources no longer wanted go, wanted
    // sources without a link get one, and every other link is connected with its source's
    // current configuration (a link on the same endpoint stays as it is). With `onlyFailed`,
    // links that are connected or connecting are left alone.
    QCoro::Task<> syncSources(QList<NmeaSourceConfig> sources, bool onlyFailed = false);
    QCoro::Task<> reconnectFailed(QList<NmeaSourceConfig> sources);
    // Removes every link; nothing is emitted afterwards.
    QCoro::Task<> dispose();

    NmeaLinkStatusMap statuses() const { return _statuses; }
    NmeaLinkStatus aggregateStatus() const { return NmeaLinkStatuses::aggregate(_statuses); }
    // The link of a source, or nullptr.
    NmeaStreamService* linkFor(const QString& sourceId) const;

signals:
    void taggedLineReceived(const TaggedNmeaLine& line);
    void lineReceived(const QString& line);
    // A copy of the status map after every status change of any link and after each
    // reconciliation.
    void statusMapChanged(const NmeaLinkStatusMap& statuses);
    // Emitted with every statusMapChanged, also when the aggregate stayed the same.
    void aggregateStatusChanged(NmeaLinkStatus status);

private:
    struct Link {
        QString sourceId;
        std::unique_ptr<NmeaStreamService> service;
    };

    QCoro::Task<> syncLocked(QList<NmeaSourceConfig> sources, bool onlyFailed);
    QCoro::Task<> addSource(const NmeaSourceConfig& config);
    QCoro::Task<> removeSource(QString sourceId);
    void setStatus(const QString& sourceId, NmeaLinkStatus status);
    void emitStatuses();

    NmeaLinkContext _context;
    std::vector<Link> _links;
    NmeaLinkStatusMap _statuses;
    std::shared_ptr<OneEvent> _pendingSync;
    bool _disposed = false;
};
