#pragma once

#include <QRegion>
#include <QWidget>

#include <functional>

class PickerTriggerButton;
class QVariantAnimation;

// The slide-in frame of the range-mask editors at the right edge of the map: a trigger button
// (the tune icon, highlighted while active) and the panel row the editor fills with its content
// box and close column. It keeps no state of its own: the owner says whether it is open and
// active, where it sits and how big the row is.
//
// The shell fills its parent (the map screen's stack) and takes pointer input only where its
// trigger and its row are (its mask, also reported through occupiedRegionChanged so that the
// views around it can follow). Both parts sit `bottom` above the bottom edge. While closed the
// trigger stands at the right edge and the row waits width + 20 beyond it; while open the row
// stands at the right edge and the trigger 150 beyond it. Changes slide over 200 ms (ease in and
// out). The row is always laid out left to right, also in right-to-left languages.
class RangeMaskPickerShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;
    static constexpr double kTriggerOpenRight = -150;
    static constexpr double kRowClosedExtra = 20;
    // Room kept around the row for the halos of the buttons at its edges.
    static constexpr int kRowMargin = 2;

    struct State {
        bool isOpen = false;
        bool isActive = false;
        double bottom = 0;
        double width = 0;  // of the row
        double height = 0; // of the row
    };

    RangeMaskPickerShell(std::function<void()> onToggle, QWidget* parent);

    // Applies a new state; a change of the open flag slides the parts, anything else applies at
    // once.
    void setState(const State& state);
    const State& state() const { return _state; }

    // The row's container: content goes into rowBox() (the row's own box inside the container's
    // halo margin); the owner places its panel and close column there.
    QWidget* row() const { return _row; }
    QRectF rowBox() const;

    PickerTriggerButton* trigger() const { return _trigger; }
    // Where the parts stand now, as distances from the right edge (negative: beyond it).
    double triggerRight() const { return _triggerRight; }
    double rowRight() const { return _rowRight; }
    // The trigger's face and the row's box, in the shell's coordinates.
    QRect triggerFaceGeometry() const;
    QRect rowGeometry() const;
    // Where the shell takes pointer input.
    QRegion occupiedRegion() const { return _region; }

signals:
    void occupiedRegionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static double triggerRightFor(bool open) { return open ? kTriggerOpenRight : 0; }
    double rowRightFor(bool open) const { return open ? 0 : -_state.width - kRowClosedExtra; }
    void place();

    State _state;
    PickerTriggerButton* _trigger;
    QWidget* _row;
    QVariantAnimation* _slide;
    double _triggerRight = 0;
    double _rowRight = 0;
    // The slide runs from these to the targets of the open flag.
    double _triggerFrom = 0;
    double _rowFrom = 0;
    QRegion _region;
};
