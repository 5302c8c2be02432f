/*
 * Builds the rows of a two-level layer list from the map view model's selection, overlays and open
 * panel, and turns taps back into calls on that model. The state kept here is the drilled data
 * type and the direction of the last move: drillIn and drillOut set both, and sync drops the type
 * once the picker is no longer open. A tap therefore shows only when the rows are built again.
 * Taps that change the data layer or turn an overlay on are also reported to telemetry.
 */
#include "core/ui/map/view_models/layer_picker_state.h"

#include "core/data/services/tiles/layers/layer_telemetry.h"
#include "core/ui/map/view_models/map_view_model.h"

const QString LayerPickerState::kBathymetryOnly = QStringLiteral("Bathymetry Only");

LayerPickerState::LayerPickerState(MapViewModel& map, std::function<std::optional<GeoPoint>()> lastPosition)
    : _map(map), _lastPosition(std::move(lastPosition))
{
}

bool LayerPickerState::isOpen() const
{
    return _map.openPanel() == OpenMapPanel::layerPicker;
}

bool LayerPickerState::isActive() const
{
    return _map.selectedDataType().has_value();
}

LayerPickerCatalogue::TriggerFace LayerPickerState::triggerFace(const AppLocalizations& texts) const
{
    return LayerPickerCatalogue::triggerFace(texts, _map.selectedDataType(), _map.selectedInstrument());
}

QString LayerPickerState::listKey() const
{
    return _drilledDataType.isEmpty() ? QStringLiteral("data-types")
                                      : QStringLiteral("instruments-") + _drilledDataType;
}

void LayerPickerState::sync()
{
    // Opening the date or range-mask panel counts as closing too, since the model holds a single
    // open panel.
    if (!isOpen() && !_drilledDataType.isEmpty())
        _drilledDataType.clear();
}

std::optional<QString> LayerPickerState::overlayOf(const QString& dataType) const
{
    for (const auto& [type, instrument] : _map.overlayInstruments())
        if (type == dataType)
            return instrument;
    return std::nullopt;
}

QList<LayerPickerState::DataTypeRow> LayerPickerState::dataTypeRows(const AppLocalizations& texts) const
{
    QList<DataTypeRow> rows;
    for (const LayerPickerCatalogue::DataType& type :
         LayerPickerCatalogue::offeredDataTypes(_map.excludedDataTypes())) {
        DataTypeRow row{type.key, LayerPickerCatalogue::longName(texts, type.key)};
        // A type selected without an instrument does not count as selected, so its row can still
        // be outlined by an overlay.
        row.selected = _map.selectedDataType() == type.key && _map.selectedInstrument().has_value();
        row.outlined = !row.selected && overlayOf(type.key).has_value();
        rows << row;
    }
    return rows;
}

QStringList LayerPickerState::instruments() const
{
    if (_drilledDataType.isEmpty())
        return {};
    // With no callback set, or no position known, the model gets no position to filter by.
    return _map.instrumentsForDataType(_drilledDataType, _lastPosition ? _lastPosition() : std::nullopt);
}

QList<LayerPickerState::InstrumentRow> LayerPickerState::instrumentRows(const AppLocalizations& texts) const
{
    const LayerPickerCatalogue::DataType* type = LayerPickerCatalogue::dataType(_drilledDataType);
    const bool overlays = type && type->hasOverlayToggles;
    const std::optional<QString> overlay = overlayOf(_drilledDataType);
    QList<InstrumentRow> rows;
    for (const QString& instrument : instruments()) {
        InstrumentRow row{instrument, LayerPickerCatalogue::instrumentLabel(texts, _drilledDataType, instrument)};
        row.selected = _map.selectedDataType() == _drilledDataType && _map.selectedInstrument() == instrument;
        row.hasOverlayToggle = overlays;
        // A type without toggles can still have an overlay entry, because onDesktopMapReady adds
        // one for the layer on show; its rows must not report it as on.
        row.overlayOn = overlays && overlay == instrument;
        rows << row;
    }
    return rows;
}

std::optional<LayerPickerCatalogue::SpectrumRail> LayerPickerState::spectrumRail(const AppLocalizations& texts) const
{
    return LayerPickerCatalogue::spectrumRail(texts, _drilledDataType, int(instruments().size()));
}

void LayerPickerState::toggleOpen()
{
    _map.toggleLayerPickerDrawer();
}

void LayerPickerState::drillIn(const QString& dataType)
{
    _drillForward = true;
    _drilledDataType = dataType;
}

void LayerPickerState::drillOut()
{
    _drillForward = false;
    _drilledDataType.clear();
}

void LayerPickerState::tapInstrument(const QString& instrument)
{
    // A copy, so that telemetry names the tapped type even if a listener to the model's change
    // clears the drilled one.
    const QString type = _drilledDataType;
    if (_map.selectedDataType() == type && _map.selectedInstrument() == instrument) {
        _map.setLayer(std::nullopt, std::nullopt);
        LayerTelemetry::trackLayerSelected(kBathymetryOnly, kBathymetryOnly);
        return;
    }
    _map.setLayer(type, instrument);
    LayerTelemetry::trackLayerSelected(type, instrument);
}

void LayerPickerState::tapOverlayToggle(const QString& instrument)
{
    const QString type = _drilledDataType;
    // Read before the toggle changes the answer. With A on, tapping B gives false and is reported;
    // tapping A again gives true and is not.
    const bool wasOn = overlayOf(type) == instrument;
    _map.toggleOverlayInstrument(type, instrument);
    if (!wasOn)
        LayerTelemetry::trackLayerSelected(type, instrument);
}

void LayerPickerState::tapBathymetryOnly()
{
    if (_map.selectedDataType()) {
        _map.setLayer(std::nullopt, std::nullopt);
        LayerTelemetry::trackLayerSelected(kBathymetryOnly, kBathymetryOnly);
    }
    // The call below is a toggle, so without this check it would open a closed picker.
    if (isOpen())
        _map.toggleLayerPickerDrawer();
}
