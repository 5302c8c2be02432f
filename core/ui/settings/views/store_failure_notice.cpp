#include "core/ui/settings/views/store_failure_notice.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/settings/view_models/store_health_view_model.h"
#include "core/ui/widgets/layout/snack_bar.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

StoreFailureNotice::StoreFailureNotice(QWidget* window, StoreHealthViewModel& health)
    : QObject(window), _window(window), _health(&health)
{
    connect(&health, &StoreHealthViewModel::notSavingChanged, this, &StoreFailureNotice::tell);
    window->installEventFilter(this);
    if (health.notSaving())
        tell();
}

bool StoreFailureNotice::eventFilter(QObject* watched, QEvent* event)
{
    // A failure found before the window showed (a store that could not be opened) is told once it
    // shows, from the event loop, when the window has its size.
    if (watched == _window && event->type() == QEvent::Show && _health && _health->notSaving() && !_told)
        QTimer::singleShot(0, this, &StoreFailureNotice::tell);
    return QObject::eventFilter(watched, event);
}

void StoreFailureNotice::tell()
{
    if (_told || !_window || !_health || !_health->notSaving() || !_window->isVisible())
        return;
    const AppLocalizations* texts = AppLocalizations::of(_window);
    if (!texts) {
        // The catalogue is still loading: tell once it is there.
        QTimer::singleShot(kCatalogueWait, this, &StoreFailureNotice::tell);
        return;
    }
    _told = true;
    _window->removeEventFilter(this);
    SnackBar::show(_window, texts->storageNotSaving());
}
