#pragma once

#include "core/data/models/shared_annotation_remote.h"
#include "core/data/models/shared_route_remote.h"

#include <QList>

// Everything a team shares, in the order the backend listed it.
struct SharedArtifacts {
    QList<SharedAnnotationRemote> annotations;
    QList<SharedRouteRemote> routes;
};
