#pragma once

#include <nlohmann/json.hpp>

// Paint and layout expressions of the marked-point and route layers of the map page.
// "selected" is a boolean feature property that the application sets on the chosen item.
class MapOverlayExpressions {
public:
    static nlohmann::ordered_json toBootJson();
};
