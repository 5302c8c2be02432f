#pragma once

#include <QString>

#include <optional>

class PreferenceStore;

// The installation's random identifier: names it to the team backend ("X-Device-Id") and lets
// the team event channel skip the events this installation caused.
class DeviceIdService {
public:
    static inline const QString kDeviceIdKey = QStringLiteral("kelvara_device_id");

    // The store must outlive the service.
    explicit DeviceIdService(PreferenceStore& preferences) : _preferences(preferences) {}

    // The stored identifier; on first use a new random (version 4) UUID in lower-case text,
    // stored for later runs. When the store refuses it, the same identifier still serves for
    // the rest of this run.
    QString getOrCreate();

private:
    PreferenceStore& _preferences;
    std::optional<QString> _unstored;
};
