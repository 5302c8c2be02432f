#pragma once

#include "core/ui/map/view_models/range_mask_picker_logic.h"

#include <QWidget>

class HabitatRangeMaskPicker;
class MapViewModel;
class PickerCloseButton;
class PickerRangeSlider;
class RangeMaskPickerShell;
class SettingsViewModel;
class StyledText;

// The map screen's range-mask control. It fills the map screen's stack, takes pointer input only
// where its trigger and panel are, and decides by itself what to show:
// - nothing while the layer on show has no range mask (none selected, true-colour imagery, dive
//   visibility);
// - the habitat editor (HabitatRangeMaskPicker) on a per-species productivity layer;
// - otherwise one two-thumb slider for the layer's mask in the slide-in panel, with the band's
//   ends printed beside it in the user's units.
// The slider moves freely during a drag (within the layer's step, minimum gap and, on "Sea
// Surface Height", the symmetric rule); the mask goes to the map view model once, when the drag
// ends. It follows the map view model and the settings model whenever either notifies.
class RangeMaskPicker final : public QWidget {
    Q_OBJECT
public:
    enum class Mode { none, standard, habitat };

    RangeMaskPicker(MapViewModel& map, SettingsViewModel& settings, QWidget* stack);
    ~RangeMaskPicker() override;

    Mode mode() const { return _mode; }
    RangeMaskPickerShell* shell() const;
    PickerRangeSlider* slider() const { return _slider; }
    HabitatRangeMaskPicker* habitatPicker() const { return _habitat; }
    // The two texts beside the slider.
    QString startText() const;
    QString endText() const;
    // The zero mark of "Sea Surface Height" (null on other layers).
    QWidget* zeroMark() const { return _zeroMark; }
    const RangeMaskPickerLogic& logic() const { return _logic; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void buildStandard();
    void clearStandard();
    void updateStandard();
    void layoutPanel();
    void showSliderValues(const RangeMaskPickerLogic::Layer& current);
    void followRegion(const QWidget* source);
    RangeMaskPickerLogic::Layer layer() const;
    RangeMaskPickerLogic::Units units() const;
    void onSliderChanged(SliderRange proposed);
    void onSliderChangeEnd(SliderRange final);

    MapViewModel& _map;
    SettingsViewModel& _settings;
    Mode _mode = Mode::none;
    RangeMaskPickerLogic _logic;

    // The standard picker's views (while in that mode).
    RangeMaskPickerShell* _shell = nullptr;
    QWidget* _panel = nullptr;
    StyledText* _start = nullptr;
    StyledText* _end = nullptr;
    PickerRangeSlider* _slider = nullptr;
    QWidget* _zeroMark = nullptr;
    PickerCloseButton* _close = nullptr;

    HabitatRangeMaskPicker* _habitat = nullptr;
};
