#include "core/ui/map/view_models/disclaimer_view_model.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"

const QString DisclaimerViewModel::kAlreadyLaunchedKey = QStringLiteral("alreadyLaunched");

DisclaimerViewModel::DisclaimerViewModel(PreferenceStore& store, QObject* parent) : QObject(parent), _store(store)
{
    // Absent, of another type or unreadable: all read as "not accepted yet".
    _showDisclaimer = _store.getBool(kAlreadyLaunchedKey) != true;
}

bool DisclaimerViewModel::acceptDisclaimer()
{
    if (!_store.setBool(kAlreadyLaunchedKey, true)) {
        qCWarning(lcMap) << "Could not store the disclaimer's acceptance; it stays shown";
        return false;
    }
    if (_showDisclaimer) {
        _showDisclaimer = false;
        emit changed();
    }
    return true;
}
