#pragma once

#include "core/utils/deployment_config.h"

#include <QString>

// The small, still world map of a species preview: a minimal page of its own (the map library,
// the base-map style, the bathymetry and the species' productivity raster from the local tile
// proxy, nothing interactive).
struct SpeciesPreviewPage {
    double latitude = 0;
    double longitude = 0;
    double zoom = 1;
    // Tile URL templates with "{z}", "{x}", "{y}".
    QString bathymetryUrl;
    QString productivityUrl;

    // Latitude, longitude, zoom and the two URLs joined by "|", numbers in their shortest form
    // with ".0" for whole numbers: the same key, the same page.
    QString key() const;
    // The page as one HTML text (UTF-8), with the deployment's map library, style and token.
    QString html(const DeploymentConfig& config) const;
};
