#pragma once

#include "core/data/services/instruments/models/vessel_table.h"
#include "core/ui/navigation/view_models/navigation_services.h"
#include "core/utils/timer_source.h"

#include <QList>
#include <QMetaObject>

#include <chrono>
#include <optional>

class AisService;

// The AIS service's vessel table as the chart screen's AisVesselFeed. The service publishes a
// state per decoded line; changed() follows the first change of the table at once and further
// changes at most once per 100 ms, and also each change of the selection.
class AisServiceVesselFeed final : public AisVesselFeed {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCoalesceInterval{100};

    // Does not take ownership of `service` or `timers`, which must outlive the feed.
    AisServiceVesselFeed(AisService& service, TimerSource& timers, QObject* parent = nullptr);
    ~AisServiceVesselFeed() override;

    QList<VesselData> vessels() const override;
    std::optional<int> selectedMmsi() const override;
    void selectVessel(int mmsi) override;
    void clearSelection() override;
    // Stops following the service; nothing is emitted afterwards.
    void dispose() override;

private:
    void _follow(const VesselTable& table);
    void _emitTableChange();

    TimerSource& _timers;
    VesselTable _table;
    std::optional<int> _selected;
    // Open while changes are held back; `_pending` says one came meanwhile.
    std::optional<TimerSource::TimerId> _quietTimer;
    bool _pending = false;
    bool _disposed = false;
    QMetaObject::Connection _subscription;
};
