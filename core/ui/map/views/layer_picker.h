#pragma once

#include "core/ui/map/view_models/layer_picker_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AnimatedOffset;
class MapViewModel;
class PickerTriggerButton;
class QScrollArea;
class QVariantAnimation;

// The layer picker of the map screen: a trigger at the right edge of the map (two button rows
// above the date picker's) and, while open, a panel beside it with the data types and, after a
// tap on one, that type's instruments with their overlay toggles. The choice goes to the map
// view model; the picker itself only remembers which list shows.
//
// It lies over the whole map but takes pointer input only on the trigger and the panel (its
// mask follows them), so the map under it stays usable. Lists are rebuilt only when what they
// show changes; replaced views are deleted later, as a tap may be running on one of them.
class LayerPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTriggerRow = 2;
    static constexpr double kRowWidth = 290;      // units
    static constexpr double kListAreaWidth = 336; // units: 290 + 20 + 20 + 6
    static constexpr int kSlideMs = 200;
    static constexpr int kListChangeMs = 250;

    LayerPicker(MapViewModel& map, std::function<std::optional<GeoPoint>()> lastPosition, QWidget* stack);
    ~LayerPicker() override;

    LayerPickerState& state() { return _state; }
    // Shows a data type's instruments, as a tap on its row does.
    void showInstruments(const QString& dataType);
    PickerTriggerButton* trigger() const { return _trigger; }
    QWidget* panel() const { return _panel; }
    // The list on show (the newest one while lists change), its scroll area and its rows.
    QWidget* list() const { return _list; }
    QScrollArea* listScrollArea() const;
    // Right offsets of the trigger and the panel as drawn now (they move over 200 ms).
    double triggerRightOffset() const;
    double panelRightOffset() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void syncTrigger();
    void rebuildList();
    QWidget* buildDataTypeList();
    QWidget* buildInstrumentList();
    QWidget* buildFooterButton(bool back, QWidget* list);
    QWidget* wrapInScroll(QWidget* content, QWidget* list, double width);
    void place();
    void reportOpenPanel();
    double listMaxHeight() const;
    double panelClosedOffset() const;
    const AppLocalizations* texts() const;

    MapViewModel& _map;
    LayerPickerState _state;
    PickerTriggerButton* _trigger = nullptr;
    QWidget* _panel;
    QWidget* _clip;
    QWidget* _close;
    QPointer<QWidget> _list;
    QPointer<QWidget> _leavingList;
    QString _listSignature;
    QString _triggerSignature;
    double _listChange = 1; // 0 → 1 while lists change
    bool _listForward = true;
    QSizeF _fromSize;
    AnimatedOffset* _triggerRight;
    AnimatedOffset* _panelRight;
    bool _reportedOpen = false;
    QVariantAnimation* _listSlide;
};
