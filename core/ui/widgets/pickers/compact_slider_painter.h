#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;

// The parts both compact range-mask sliders draw, in logical pixels (not scaled): a 38-high box
// with the label row on top (14 high, 10 px text of weight 600), the track 2.5 high at 24.75,
// ticks 1.5 × 10 at 21, beads of diameter 11 with their top at 20.5. A normalized position p is
// drawn at x = clamp(p, 0, 1) × width.
class CompactSliderPainter {
public:
    static constexpr double kHeight = 38;
    static constexpr double kLabelRowHeight = 14;
    static constexpr double kLabelFontSize = 10;
    static constexpr double kTrackTop = 24.75;
    static constexpr double kTrackHeight = 2.5;
    static constexpr double kTickTop = 21;
    static constexpr double kTickWidth = 1.5;
    static constexpr double kTickHeight = 10;
    static constexpr double kBeadTop = 20.5;
    static constexpr double kBeadDiameter = 11;
    // Room on each side of the box for what is drawn past its ends: a bead at 0 or 1 reaches
    // half its diameter and its shadow beyond the track, a tick half its width. The sliders
    // draw into their box and leave this room around it, so none of it is cut off.
    static constexpr int kBleed = 7;

    static const QColor kTrack;     // a faint white
    static const QColor kOuterBand; // translucent white
    static const QColor kInnerBand; // white
    static const QColor kOuter;     // light grey: outer beads and labels
    static const QColor kInner;     // white: inner beads and labels, the single bead
    static const QColor kTick;
    static const QColor kTitle;

    // A value label or the title: its text, where its centre goes, its colour.
    struct Label {
        QString text;
        double desiredCentre = 0;
        QColor color;
    };

    CompactSliderPainter(QPainter& painter, double width) : _painter(painter), _width(width) {}

    // The geometry a slider takes for the box `box`: the box with the room for beads and ticks
    // on each side.
    static QRect geometryFor(const QRect& box) { return box.adjusted(-kBleed, 0, kBleed, 0); }

    double xOf(double position) const;

    void track() const;
    // The selected band between two positions (never of negative width).
    void band(double from, double to, const QColor& color) const;
    void tick(double position) const;
    void bead(double position, const QColor& color) const;
    // The title at x 0 with its estimated width, then the labels dodged apart and clear of it
    // (empty labels take part in the dodging and draw nothing).
    void labels(const QString& title, const QList<Label>& labels) const;

    // Where the labels' centres end up: the dodging the row draws with.
    static QList<double> labelCentres(const QString& title, const QList<Label>& labels, double width);

private:
    QPainter& _painter;
    double _width;
};
