/*
 * Keeps its own copy of the vessel table and announces changes to it at a limited rate. Each
 * service state goes to _follow, which stores a differing table at once and then either emits or
 * marks the change as pending while _quietTimer runs. Readers therefore get the newest table even
 * before changed() is emitted.
 */
#include "core/ui/navigation/view_models/ais_service_vessel_feed.h"

#include "core/data/services/instruments/ais/ais_service.h"

AisServiceVesselFeed::AisServiceVesselFeed(AisService& service, TimerSource& timers, QObject* parent)
    : AisVesselFeed(parent), _timers(timers), _table(service.state().vessels)
{
    _subscription = connect(&service, &AisService::stateChanged, this,
                            [this](const AisState& state) { _follow(state.vessels); });
}

AisServiceVesselFeed::~AisServiceVesselFeed()
{
    dispose();
}

QList<VesselData> AisServiceVesselFeed::vessels() const
{
    return _table.vessels();
}

std::optional<int> AisServiceVesselFeed::selectedMmsi() const
{
    // The choice is kept while its vessel is missing from the table, so it shows again once the
    // vessel returns.
    if (_selected && _table.contains(*_selected))
        return _selected;
    return std::nullopt;
}

void AisServiceVesselFeed::selectVessel(int mmsi)
{
    if (_disposed || _selected == mmsi)
        return;
    _selected = mmsi;
    emit changed();
}

void AisServiceVesselFeed::clearSelection()
{
    if (_disposed || !_selected)
        return;
    _selected.reset();
    emit changed();
}

void AisServiceVesselFeed::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    disconnect(_subscription);
    if (_quietTimer)
        _timers.cancel(*std::exchange(_quietTimer, std::nullopt));
}

void AisServiceVesselFeed::_follow(const VesselTable& table)
{
    // Status changes publish the same table again.
    if (_disposed || table == _table)
        return;
    _table = table;
    if (_quietTimer) {
        _pending = true;
        return;
    }
    _emitTableChange();
}

void AisServiceVesselFeed::_emitTableChange()
{
    _pending = false;
    // Changes at 0, 30, 70 and 250 ms emit at 0, 100 and 250. The timer is set before emitting, so
    // a change caused by a listener is held back too.
    _quietTimer = _timers.start(kCoalesceInterval, this, [this] {
        _quietTimer.reset();
        if (_pending)
            _emitTableChange();
    });
    emit changed();
}
