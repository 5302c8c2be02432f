#include "core/data/services/account/device_id_service.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"
#include "core/utils/uuid.h"

QString DeviceIdService::getOrCreate()
{
    const std::optional<QString> stored = _preferences.getString(kDeviceIdKey);
    if (stored && !stored->isEmpty())
        return *stored;
    if (_unstored)
        return *_unstored;
    const QString id = Uuid::v4();
    if (!_preferences.setString(kDeviceIdKey, id)) {
        qCWarning(lcAccount) << "the preference store refused the device id; a new one is made at the next start";
        _unstored = id;
    }
    return id;
}
