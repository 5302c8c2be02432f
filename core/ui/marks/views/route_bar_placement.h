#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;
class SheetContainer;

// Where a route bar stands on the map: at the bottom-right corner of its area, at most of(500)
// wide, as high as its row needs. The bar is the sheets' rounded panel (top corners of(16), an
// upward shadow) with padding of(20) across, of(16) above and of(16) plus the bottom inset below.
// It slides up from one bar height below its place over 350 ms (ease-out cubic) when it
// becomes visible; it disappears at once when hidden. Outside the bar the map takes the pointer.
class RouteBarPlacement : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 350;

    // Follows the size of `area`, its parent.
    explicit RouteBarPlacement(QWidget* area);
    ~RouteBarPlacement() override;

    // The row to show, or none to hide the bar. The placement owns the row.
    void setRow(QWidget* row);
    QWidget* row() const { return _row; }
    bool isShown() const { return _row != nullptr; }
    // How far the bar is slid up: 0 below its place (out of sight), 1 in place.
    double slide() const { return _slide; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Lays the bar out again after its row changed its size.
    void place();

private:
    QPointer<QWidget> _area;
    QPointer<QWidget> _shadow;
    SheetContainer* _bar;
    QWidget* _row = nullptr;
    QVariantAnimation* _anim;
    double _slide = 0;
};
