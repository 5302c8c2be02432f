#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

// A layer over the whole content of a window, for dialogs and pop-up menus: it covers the
// window (and follows its size), paints a barrier colour, takes every pointer event that no
// view of its own takes, and keeps the keyboard inside itself while shown. A press on the
// barrier reports barrierTapped(); the Escape key reports escapePressed(). It deletes itself
// when its window goes.
class WindowOverlay : public QWidget {
    Q_OBJECT
public:
    // Placed over the window of `context`.
    WindowOverlay(QWidget* context, const QColor& barrier);
    ~WindowOverlay() override;

    // The overlay of the app's dialogs: the toolkit's dimmed barrier over the window of `context`.
    static WindowOverlay* forDialog(QWidget* context, const QString& objectName);
    // Lays `dialog`, a child of this overlay, out on a card centred in the window, at most 420
    // units wide, with the dialogs' margins.
    void holdOnCard(QWidget* dialog);

    // Shows the overlay on top of everything else in the window and gives it the focus.
    void present();

signals:
    void barrierTapped();
    void escapePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool contains(const QObject* object) const;

    QColor _barrier;
    QPointer<QWidget> _previousFocus;
};
