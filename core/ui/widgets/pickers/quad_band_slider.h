#pragma once

#include "core/ui/widgets/pickers/band_thumbs.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// A compact slider for a band inside a band (the habitat editor's typical and ideal ranges): four
// thumbs over normalized positions 0..1, ticks at the preset band edges, value labels above the
// track that move apart so they stay readable, and a title at the left of the label row. Its
// box is 38 pixels high and takes the whole width it is given; the widget leaves room around the
// box for the beads and ticks at its ends (place it with CompactSliderPainter::geometryFor).
//
// A press anywhere takes the nearest thumb and moves it there at once; moving drags it; release
// ends the drag. Thumbs keep 0.02 apart (BandThumbs). `onChanged` runs on every movement,
// `onChangeEnd` once when a drag ends or is cancelled (the slider hidden mid-drag). New bands from
// the owner are taken only while no thumb is dragged.
class QuadBandSlider : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(SliderRange outer, SliderRange inner)>;

    explicit QuadBandSlider(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setBands(SliderRange outer, SliderRange inner);
    void setPresets(SliderRange outer, SliderRange inner);
    // Outer start, inner start, inner end, outer end; missing entries count as empty.
    void setLabels(const QStringList& labels);
    void setOnChanged(Changed onChanged) { _onChanged = std::move(onChanged); }
    void setOnChangeEnd(Changed onChangeEnd) { _onChangeEnd = std::move(onChangeEnd); }

    const BandThumbs& thumbs() const { return _thumbs; }
    std::optional<BandThumb> dragged() const { return _dragged; }
    QString title() const { return _title; }
    QStringList labels() const { return _labels; }
    // Where each label's centre is drawn, in the order of the labels.
    QList<double> labelCentres() const;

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
    double positionAt(double x) const;
    void moveDragged(double t);
    void endDrag();

    QString _title;
    BandThumbs _thumbs;
    BandThumbs _presets;
    QStringList _labels;
    Changed _onChanged;
    Changed _onChangeEnd;
    std::optional<BandThumb> _dragged;
};
