#pragma once

#include <QWidget>

// The handle bar at the top of a sheet: of(36) × of(4), toolkit grey at alpha 77, corner
// radius of(2), with of(12) above and of(20) below it. Its user centres it.
class DragHandle : public QWidget {
    Q_OBJECT
public:
    explicit DragHandle(QWidget* parent = nullptr);
    QRectF barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
