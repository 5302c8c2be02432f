#pragma once

#include <QString>

// The span of the data layer the user chose.
class LayerTelemetry {
public:
    // "layer selected" with "data_type" and "instrument"; the bathymetry-only view sends
    // "Bathymetry Only" for both.
    static void trackLayerSelected(const QString& dataType, const QString& instrument);
};
