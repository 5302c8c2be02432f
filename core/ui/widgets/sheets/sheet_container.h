#pragma once

#include <QWidget>

// The rounded panel of a bottom sheet: paper, top corners of(16) and square bottom corners,
// its content clipped to that shape. Its upward shadow (black at alpha 0x1F, offset
// (0, of(−5)), blur of(20)) is painted by shadowRect()'s owner, outside the panel.
class SheetContainer : public QWidget {
    Q_OBJECT
public:
    explicit SheetContainer(QWidget* parent = nullptr);

    double radius() const;
    // Paints the panel's shadow for a panel at `panel` onto `painter`.
    static void paintShadow(QPainter& painter, const QRectF& panel, const QWidget* context);
    // How far the shadow reaches beyond the panel.
    static double shadowRoom(const QWidget* context);

protected:
    void paintEvent(QPaintEvent* event) override;
};
