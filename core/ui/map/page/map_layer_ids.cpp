/*
 * Turns the key and id table into an object in the table's order.
 */
#include "core/ui/map/page/map_layer_ids.h"

nlohmann::ordered_json MapLayerIds::toBootJson()
{
    nlohmann::ordered_json ids = nlohmann::ordered_json::object();
    for (const auto& [key, id] : kBootEntries)
        ids[std::string(key)] = std::string(id);
    return ids;
}
