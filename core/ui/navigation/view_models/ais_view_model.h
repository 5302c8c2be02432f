#pragma once

#include "core/data/services/instruments/models/vessel_table.h"
#include "core/ui/navigation/view_models/navigation_services.h"
#include "core/utils/timer_source.h"

#include <QList>
#include <QMetaObject>

#include <chrono>
#include <optional>

class AisService;

// The AIS vessel table as the map screen sees it, with the vessel the user picked. The AIS
// service publishes a state for every decoded line; this view model passes them on at most once
// a second: the first event of a burst starts a one-second timer, events meanwhile are absorbed,
// and listeners hear of the burst when it fires. A change of the selection notifies at once.
//
// The selection is kept by MMSI: a vessel swept from the table leaves `selectedVessel` (and the
// sheet) at the next notification, and comes back when it is heard again.
class AisViewModel final : public AisVesselFeed {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kNotifyInterval{1000};

    // Does not take ownership of `service` or `timers`, which must outlive the view model.
    AisViewModel(AisService& service, TimerSource& timers, QObject* parent = nullptr);
    ~AisViewModel() override;

    // The service's current table by MMSI (a copy that shares its vessels).
    VesselTable vessels() const;
    // The vessels of the current table as a list, in the order first heard.
    QList<VesselData> vesselList() const override;
    std::optional<int> selectedMmsi() const override;
    // The selected vessel as the current table holds it; none without a selection or while it
    // is not in the table.
    std::optional<VesselData> selectedVessel() const;
    void selectVessel(int mmsi) override;
    void clearSelection() override;
    // Cancels the pending notification and stops following the service.
    void dispose() override;

private:
    void _scheduleNotify();

    AisService& _service;
    TimerSource& _timers;
    std::optional<int> _selected;
    std::optional<TimerSource::TimerId> _notifyTimer;
    bool _disposed = false;
    QMetaObject::Connection _subscription;
};
