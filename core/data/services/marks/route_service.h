#pragma once

#include "core/data/models/map_route.h"
#include "core/utils/outcome.h"

#include <vector>

class PreferenceStore;

// Keeps every route together under the preference key "routes": one compact JSON array of the
// routes' stored forms, in table order. The store must outlive the service.
class RouteService {
public:
    static inline const QString kRoutesKey = QStringLiteral("routes");

    explicit RouteService(PreferenceStore& store) : _store(store) {}

    struct Loaded {
        bool present = false; // the key holds a text
        std::vector<MapRoute> routes;
    };
    // The stored routes. Elements that are not of the stored form are skipped and logged with
    // their text; a value that is not a JSON array reads as no routes and is logged. Nothing is
    // written back: the stored text stays as it was until the next save.
    Loaded load() const;

    // Replaces the stored value with these routes.
    Outcome<> saveAll(const std::vector<MapRoute>& routes);

private:
    PreferenceStore& _store;
};
