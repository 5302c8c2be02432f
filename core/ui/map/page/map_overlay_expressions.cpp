/*
 * Parses a table of style expressions into one JSON object, keyed by the names the page looks them
 * up by. Where both zoom and selection matter, the selection test sits inside a zoom stop, because
 * the map library accepts zoom only as the input of an outermost interpolate or step. For
 * annotationTopRadius at zoom 11, halfway from 3 to 19, a selected point gets 4.5 and another
 * 3.25.
 */
#include "core/ui/map/page/map_overlay_expressions.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// Written as the style expressions they are; parsed once per boot object.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kExpressions{{
    {"annotationBottomRadius",
     R"(["interpolate", ["linear"], ["zoom"], 3, 0, 19, ["case", ["get", "selected"], 10, 7]])"},
    {"annotationTopRadius",
     R"(["interpolate", ["linear"], ["zoom"], 3, 0, 19, ["case", ["get", "selected"], 9, 6.5]])"},
    {"annotationSelectedColor", R"(["case", ["get", "selected"], "#000", "#fff"])"},
    {"annotationUnselectedColor", R"(["case", ["get", "selected"], "#fff", "#000"])"},
    {"annotationLabelSize", R"(["interpolate", ["linear"], ["zoom"], 7, 0, 12, 13])"},
    {"annotationLabelOpacity", R"(["interpolate", ["linear"], ["zoom"], 8.5, 0, 9, 1])"},
    {"routeHitWidth", R"(["interpolate", ["linear"], ["zoom"], 5, 20, 11, 30])"},
    {"routeOutlineWidth", R"(["interpolate", ["linear"], ["zoom"], 5, 2, 11, 6])"},
    {"routeCoreWidth", R"(["interpolate", ["linear"], ["zoom"], 5, 1, 11, 3.5])"},
    {"routeOutlineColor", R"(["case", ["get", "selected"], "#fff", "#555"])"},
    {"routeCoreColor", R"(["case", ["get", "selected"], "#fff", "#aaa"])"},
    {"routeLabelField", R"(["case", ["get", "selected"], ["get", "distance"], ""])"},
    {"routeLabelSize", R"(["interpolate", ["linear"], ["zoom"], 6, 6, 7, 12])"},
}};

} // namespace

nlohmann::ordered_json MapOverlayExpressions::toBootJson()
{
    nlohmann::ordered_json expressions = nlohmann::ordered_json::object();
    // Parsing makes each entry an array rather than a string. Malformed text would throw here, at
    // run time, not when compiling.
    for (const auto& [key, text] : kExpressions)
        expressions[std::string(key)] = nlohmann::ordered_json::parse(text);
    return expressions;
}
