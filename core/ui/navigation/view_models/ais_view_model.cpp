/*
 * Reads vessels straight from the service and stores only the selection and a timer for delayed
 * notifications. Service states reach _scheduleNotify, while selection calls emit directly and
 * leave a running timer alone. Readers may see a newer table than the last notification announced.
 */
#include "core/ui/navigation/view_models/ais_view_model.h"

#include "core/data/services/instruments/ais/ais_service.h"

AisViewModel::AisViewModel(AisService& service, TimerSource& timers, QObject* parent)
    : AisVesselFeed(parent), _service(service), _timers(timers)
{
    _subscription = connect(&service, &AisService::stateChanged, this, [this](const AisState&) { _scheduleNotify(); });
}

AisViewModel::~AisViewModel()
{
    dispose();
}

VesselTable AisViewModel::vessels() const
{
    return _service.state().vessels;
}

QList<VesselData> AisViewModel::vesselList() const
{
    return _service.state().vessels.vessels();
}

std::optional<int> AisViewModel::selectedMmsi() const
{
    if (_selected && _service.state().vessels.contains(*_selected))
        return _selected;
    return std::nullopt;
}

std::optional<VesselData> AisViewModel::selectedVessel() const
{
    if (!_selected)
        return std::nullopt;
    const VesselData* vessel = _service.state().vessels.find(*_selected);
    // Copied out, so callers hold no pointer into the table.
    return vessel ? std::optional<VesselData>(*vessel) : std::nullopt;
}

void AisViewModel::selectVessel(int mmsi)
{
    if (_disposed)
        return;
    _selected = mmsi;
    emit changed();
}

void AisViewModel::clearSelection()
{
    if (_disposed)
        return;
    _selected.reset();
    emit changed();
}

void AisViewModel::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    disconnect(_subscription);
    if (_notifyTimer)
        _timers.cancel(*std::exchange(_notifyTimer, std::nullopt));
}

void AisViewModel::_scheduleNotify()
{
    // A running timer already covers this event: events at 0, 300 and 900 ms give one notification
    // at 1000, and one at 1200 gives the next at 2200.
    if (_disposed || _notifyTimer)
        return;
    _notifyTimer = _timers.start(kNotifyInterval, this, [this] {
        // Cleared before emitting, so an event raised by a listener can start the next timer.
        _notifyTimer.reset();
        emit changed();
    });
}
