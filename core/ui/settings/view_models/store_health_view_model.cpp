#include "core/ui/settings/view_models/store_health_view_model.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"

#include <QPointer>
#include <QTimer>

StoreHealthViewModel::StoreHealthViewModel(PreferenceStore& store, QObject* parent) : QObject(parent), _store(store)
{
    _store.setFailureListener([this](const QString& reason) { onFailure(reason); });
}

StoreHealthViewModel::~StoreHealthViewModel()
{
    _store.setFailureListener({});
}

void StoreHealthViewModel::onFailure(const QString& reason)
{
    if (_notSaving)
        return;
    _notSaving = true;
    _reason = reason;
    qCWarning(lcSettings).noquote() << "Settings and points are not being saved:" << reason;
    // From the event loop: the failure may be reported inside a write a view is making, or
    // before anyone had the chance to connect.
    QTimer::singleShot(0, this, &StoreHealthViewModel::notSavingChanged);
}
