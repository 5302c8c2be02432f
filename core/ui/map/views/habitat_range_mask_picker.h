#pragma once

#include "core/ui/map/view_models/habitat_picker_logic.h"

#include <QList>
#include <QRegion>
#include <QWidget>

class DualBeadSlider;
class MapViewModel;
class PickerCloseButton;
class PickerIconButton;
class QuadBandSlider;
class RangeMaskPickerShell;
class SettingsViewModel;

// The habitat editor of a per-species productivity layer, in the range-mask slide-in panel: five
// rows (SST band, Chl band, minimum bottom depth, fronts, structure) edit ten fields of the
// species' habitat envelope, starting from its preset. A drag changes only the draft the rows
// show; its end hands the whole draft to the map view model, which stores it per species and
// redraws the layer. While the draft differs from the preset the trigger is highlighted and a
// reset button brings the preset back.
//
// It fills its parent and takes pointer input only where the shell's trigger and row are. Its
// owner calls refresh() whenever the map view model or the settings model notifies.
class HabitatRangeMaskPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxPanelWidth = 360;

    HabitatRangeMaskPicker(MapViewModel& map, SettingsViewModel& settings, QWidget* parent);
    ~HabitatRangeMaskPicker() override;

    void refresh();

    RangeMaskPickerShell* shell() const { return _shell; }
    QRegion occupiedRegion() const;
    const HabitatPickerLogic& logic() const { return _logic; }
    QuadBandSlider* bandSlider(HabitatPickerLogic::Row row) const;
    DualBeadSlider* valueSlider(HabitatPickerLogic::Row row) const;
    PickerIconButton* resetButton() const { return _reset; }
    PickerCloseButton* closeButton() const { return _close; }
    bool isModified() const;

signals:
    void occupiedRegionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDraft();
    void layoutPanel();
    void draft(const HabitatEnvelope& envelope);
    void commit(const HabitatEnvelope& envelope);
    void resetToPreset();
    HabitatEnvelope preset() const;
    HabitatPickerLogic::Units units() const;

    MapViewModel& _map;
    SettingsViewModel& _settings;
    HabitatPickerLogic _logic;
    RangeMaskPickerShell* _shell;
    QWidget* _panel;
    QuadBandSlider* _sst;
    QuadBandSlider* _chl;
    DualBeadSlider* _depth;
    DualBeadSlider* _fronts;
    DualBeadSlider* _structure;
    PickerIconButton* _reset;
    PickerCloseButton* _close;
};
