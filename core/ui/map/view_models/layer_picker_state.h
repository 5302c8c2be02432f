#pragma once

#include "core/ui/map/view_models/layer_picker_catalogue.h"
#include "core/utils/geo/geo_point.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class AppLocalizations;
class MapViewModel;

// The layer picker without pixels: which list shows (the data types, or one type's instruments),
// what each row shows, and what a tap does. The picker keeps no selection of its own: every
// choice goes to the map view model, and the rows are read from it anew each time.
class LayerPickerState {
public:
    // One row of the data-type list.
    struct DataTypeRow {
        QString dataType;
        QString label;
        bool selected = false; // the selected type, with an instrument
        bool outlined = false; // not selected, but one of its instruments' overlays is on
        friend bool operator==(const DataTypeRow&, const DataTypeRow&) = default;
    };
    // One row of an instrument list.
    struct InstrumentRow {
        QString instrument;
        QString label;
        bool selected = false;
        bool hasOverlayToggle = false;
        bool overlayOn = false; // the type's overlay is this instrument
        friend bool operator==(const InstrumentRow&, const InstrumentRow&) = default;
    };

    // `lastPosition` is read at each list build (without listening): the view model drops the
    // geostationary products that do not reach it.
    LayerPickerState(MapViewModel& map, std::function<std::optional<GeoPoint>()> lastPosition);

    bool isOpen() const;
    // A data type is selected.
    bool isActive() const;
    LayerPickerCatalogue::TriggerFace triggerFace(const AppLocalizations& texts) const;

    // The data type whose instruments show; empty: the data-type list.
    const QString& drilledDataType() const { return _drilledDataType; }
    // True after going into an instrument list, false after coming back out.
    bool drillForward() const { return _drillForward; }
    // The key of the list on show: "data-types", or "instruments-" and the type.
    QString listKey() const;

    // Closing returns to the data-type list (the direction stays as it was); call on each change
    // of the map view model.
    void sync();

    QList<DataTypeRow> dataTypeRows(const AppLocalizations& texts) const;
    QList<InstrumentRow> instrumentRows(const AppLocalizations& texts) const;
    std::optional<LayerPickerCatalogue::SpectrumRail> spectrumRail(const AppLocalizations& texts) const;

    // Taps.
    void toggleOpen();
    void drillIn(const QString& dataType);
    void drillOut();
    // The selected instrument clears the data layer (bathymetry only); another selects it. The
    // picker stays open.
    void tapInstrument(const QString& instrument);
    void tapOverlayToggle(const QString& instrument);
    // Clears the data layer when one is selected, then closes the picker.
    void tapBathymetryOnly();

    static const QString kBathymetryOnly;

private:
    QStringList instruments() const;
    std::optional<QString> overlayOf(const QString& dataType) const;

    MapViewModel& _map;
    std::function<std::optional<GeoPoint>()> _lastPosition;
    QString _drilledDataType;
    bool _drillForward = true;
};
