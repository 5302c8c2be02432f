#pragma once

#include <QMarginsF>
#include <QWidget>

#include <optional>

class RoundedClipEffect;

// The rounded card of the interface: corner radius of(12), a faint shadow (black at alpha 7,
// offset (0, of(4)), blur of(10)), filled with the card surface colour, with a 1-pixel
// hairline border; the content is clipped to the rounded shape. The shadow is drawn inside
// the card's margin, as far as the margin reaches.
class AppCard : public QWidget {
    Q_OBJECT
public:
    AppCard(QWidget* child, std::optional<QMarginsF> margin = std::nullopt,
            std::optional<QMarginsF> padding = std::nullopt, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // The rounded surface, inside the margin.
    QRect surfaceRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _child;
    QWidget* _surface;
    double _radius;
};
