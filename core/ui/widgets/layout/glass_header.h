#pragma once

#include <QImage>
#include <QWidget>

// The blurred band behind a page's header: along the top of its parent (the page's stack),
// `height` high, it shows what lies under it blurred (Gaussian, sigma 8) under a vertical
// paper-coloured gradient: alpha 200 at the top, 150 at 60 % of the height, 0 at the bottom.
// It takes no pointer input. What lies under it is captured after each repaint of the band
// (outside the paint, one frame later), so scrolled content shows through.
class GlassHeader : public QWidget {
    Q_OBJECT
public:
    GlassHeader(double height, QWidget* stack);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void capture();

    double _height;
    QImage _backdrop;
    QRect _backdropRect; // in the stack's coordinates
    bool _captureScheduled = false;
    bool _ownUpdate = false;
};
