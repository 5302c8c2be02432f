#pragma once

#include "core/ui/map/view_models/date_picker_state.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

class AnimatedOffset;
class MapViewModel;
class PickerOptionButton;
class PickerTriggerButton;
class QVariantAnimation;

// The date picker of the map screen. Closed, a trigger at the right edge of the map (the lowest
// of the picker triggers) shows the selected date; open, a strip slides in from the right: a
// wheel of date slots, oldest on the left and newest on the right (also in right-to-left
// languages, as time runs on a chart's axis), a pill with the full date of the slot under the
// wheel's centre line, and a close button. Tapping a slot scrolls to it and moves the map's date
// at once; dragging or scrolling moves the map's date as each slot passes the centre line.
//
// Like the layer picker it lies over the whole map and takes pointer input only on its trigger
// and strip (its mask follows them).
class DatePicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTriggerRow = 1;
    static constexpr int kSlideMs = 200;
    static constexpr int kTapScrollMs = 300;
    static constexpr int kTriggerSwitchMs = 250;

    DatePicker(MapViewModel& map, QWidget* stack);
    ~DatePicker() override;

    DatePickerState& state() { return _state; }
    const DatePickerGeometry& geometry() const { return _geometry; }
    PickerTriggerButton* trigger() const { return _trigger; }
    QWidget* strip() const { return _strip; }
    // The layer that takes the strip's taps, drags and wheel turns.
    QWidget* tapLayer() const { return _tapLayer; }
    double offset() const { return _offset; }
    int currentItem() const;
    double selectionShift() const;
    QString pillText() const { return _pillText; }
    // The slot labels, oldest first, and the strip's x of a slot's centre.
    QStringList slotLabels() const;
    double slotCentreX(int index) const;
    double triggerRightOffset() const;
    double stripRightOffset() const;

    // The date texts of the current locale: the trigger and daily slots ("Md"), hourly slots
    // ("ha", lower case), the pill ("MMMEd").
    QString localeName() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void syncTrigger();
    void rebuildSlots();
    void setOffset(double offset);
    void scrollBy(double delta);
    void animateOffsetTo(double target, int ms, bool tapScroll);
    void snap();
    void fling(double velocity);
    void tapAt(double x);
    void layoutItems();
    void place();
    // The labels of the current slots: month and day for daily layers, the hour in a form that
    // fits the slots for hourly ones.
    QStringList newSlotLabels() const;

    // Pointer input of the tap layer.
    void pointerPressed(QPointF at, qint64 timestamp);
    void pointerMoved(QPointF at, qint64 timestamp);
    void pointerReleased(QPointF at, qint64 timestamp);

    MapViewModel& _map;
    DatePickerState _state;
    DatePickerGeometry _geometry;
    PickerTriggerButton* _trigger = nullptr;
    QPointer<PickerTriggerButton> _leavingTrigger;
    double _triggerSwitch = 1; // 0 → 1 while a new trigger slides in
    QWidget* _strip;
    QWidget* _wheel;
    QWidget* _tapLayer;
    QWidget* _pill;
    QWidget* _close;
    QList<PickerOptionButton*> _items;
    QString _pillText;
    double _offset = 0;
    int _lastItem = 0;
    AnimatedOffset* _triggerRight;
    AnimatedOffset* _stripRight;
    QVariantAnimation* _switchSlide;
    QVariantAnimation* _scroll;

    // A press on the tap layer: a tap until it moves further than the slop, then a drag.
    struct Sample {
        QPointF at;
        qint64 timestamp;
    };
    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressAt;
    QPointF _lastAt;
    QList<Sample> _samples;
};
