#pragma once

#include "core/utils/geo/coordinate_formatter.h"

#include <QPointer>

class SettingsViewModel;

// The coordinate formatter over the settings model: SettingsViewModel::formatCoordinates, and
// `formatChanged` on every change of the settings. Does not take ownership of the model; once
// the model is gone it formats as the default decimal degrees.
class SettingsCoordinateFormatter final : public CoordinateFormatter {
    Q_OBJECT
public:
    explicit SettingsCoordinateFormatter(SettingsViewModel& settings, QObject* parent = nullptr);

    QString format(GeoPoint point) const override;

private:
    QPointer<SettingsViewModel> _settings;
};
