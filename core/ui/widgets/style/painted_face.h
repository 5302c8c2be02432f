#pragma once

#include <QPainter>
#include <QWidget>

#include <functional>

// A fixed-size face that its owner paints (the faces of map and picker buttons, which sit in
// a MapButtonHalo). It takes no pointer input itself.
class PaintedFace : public QWidget {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter&, const QRectF&)>;

    PaintedFace(QSize size, Paint paint, QWidget* parent = nullptr) : QWidget(parent), _paint(std::move(paint))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(size);
    }
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        _paint(painter, rect());
    }

private:
    Paint _paint;
};
