#pragma once

#include "core/data/models/shared_annotation_remote.h"
#include "core/data/models/shared_route_remote.h"

#include <QList>

// Everything a team shares, in the order the backend listed it.
struct SharedArtifacts {
    QList<SharedAnnotationRemote> annotations;
    QList<SharedRouteRemote> routes;
    // The answer held an "annotations" / a "routes" array. An answer without one reads as no
    // items, but says nothing about what the team shares: the sync takes it for an error.
    bool annotationsListed = false;
    bool routesListed = false;
};
