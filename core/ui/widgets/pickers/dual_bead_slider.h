#pragma once

#include "core/utils/range_mask_math.h"

#include <QStringList>
#include <QWidget>

#include <functional>

// A compact slider with one bead (a threshold of the habitat editor) over normalized positions
// 0..1: a tick at the preset, the bead's value label above the track, a title at the left of the
// label row and, when `fill` is on, the track from the bead to the right end drawn as selected.
// Its box is 38 pixels high and takes the whole width it is given; the widget leaves room around
// the box for the beads and ticks at its ends (place it with CompactSliderPainter::geometryFor).
//
// A press moves the bead there at once and starts a drag; release ends it. `values` keeps start
// and end equal. `onChanged` runs on every movement, `onChangeEnd` once when a drag ends or is
// cancelled. New values from the owner are taken only while not dragging. No stepping.
class DualBeadSlider : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(SliderRange values)>;

    explicit DualBeadSlider(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setValues(SliderRange values);
    void setPreset(SliderRange preset);
    // Only the first entry is shown, as the bead's label.
    void setLabels(const QStringList& labels);
    void setFill(bool fill);
    void setOnChanged(Changed onChanged) { _onChanged = std::move(onChanged); }
    void setOnChangeEnd(Changed onChangeEnd) { _onChangeEnd = std::move(onChangeEnd); }

    SliderRange values() const { return _values; }
    bool dragging() const { return _dragging; }
    bool fill() const { return _fill; }
    QString title() const { return _title; }
    QStringList labels() const { return _labels; }
    double labelCentre() const;

    // The width of the box the slider draws in (its width less the room for the beads).
    double boxWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void moveTo(double x);
    void endDrag();

    QString _title;
    SliderRange _values;
    SliderRange _preset;
    QStringList _labels;
    bool _fill = false;
    bool _dragging = false;
    Changed _onChanged;
    Changed _onChangeEnd;
};
