#pragma once

#include "core/utils/range_mask_math.h"

#include <QWidget>

#include <functional>
#include <optional>

// A two-thumb range slider over normalized positions 0..1 on a dark panel: a 3-pixel track,
// white thumbs of radius 7, the part between the thumbs drawn white. With `divisions` the
// positions snap to multiples of 1 / divisions; without, they are continuous.
//
// It shows the values its owner gives it (setValues), also during a drag, so the owner can
// constrain them. A press takes the nearer thumb (the start thumb on equal distance, unless the
// press lies right of both) and moves it there; moving drags it; release ends the drag. A thumb
// never passes the other one. `onChanged` runs on every movement with the proposed values,
// `onChangeEnd` once when the drag ends or is cancelled, with the values shown then.
class PickerRangeSlider : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(SliderRange values)>;
    enum class Thumb { start, end };

    static constexpr double kThumbRadius = 7;
    static constexpr double kTrackHeight = 3;

    explicit PickerRangeSlider(QWidget* parent = nullptr);

    void setValues(SliderRange values);
    void setDivisions(std::optional<int> divisions);
    void setOnChanged(Changed onChanged) { _onChanged = std::move(onChanged); }
    void setOnChangeEnd(Changed onChangeEnd) { _onChangeEnd = std::move(onChangeEnd); }

    SliderRange values() const { return _values; }
    std::optional<int> divisions() const { return _divisions; }
    std::optional<Thumb> dragged() const { return _dragged; }
    // The x of a position: the track runs between the thumbs' radii at both ends.
    double xOf(double position) const;
    double positionAt(double x) const;

    // The pure rules: which thumb a press at t takes, and the values after moving it to t.
    static Thumb thumbFor(SliderRange values, double t);
    static SliderRange moved(SliderRange values, Thumb thumb, double t, std::optional<int> divisions);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dragTo(double x);
    void endDrag();

    SliderRange _values{0, 1};
    std::optional<int> _divisions;
    std::optional<Thumb> _dragged;
    Changed _onChanged;
    Changed _onChangeEnd;
};
