#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;
class StoreHealthViewModel;

// Tells the user once, in words, that settings and points are not being saved: a snack bar over
// `window` when the store health model says so, as soon as the window is shown. Belongs to the
// window.
class StoreFailureNotice final : public QObject {
    Q_OBJECT
public:
    // Not owning the model; a notice whose model is gone tells nothing.
    StoreFailureNotice(QWidget* window, StoreHealthViewModel& health);

    // The notice was shown.
    bool told() const { return _told; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr std::chrono::milliseconds kCatalogueWait{200};

    void tell();

    QPointer<QWidget> _window;
    QPointer<StoreHealthViewModel> _health;
    bool _told = false;
};
