#include "core/data/content/species_ranges.h"

#include <array>
#include <map>

namespace {

struct SpeciesRangeTable {
    // The thirteen polygons, (longitude, latitude) in degrees; several are shared.
    std::array<RangePolygon, 13> polygons{{
        RangePolygon({{-75, 0}, {20, 0}, {20, 70}, {-100, 70}, {-100, 45}, {-75, 35}}),
        RangePolygon({{-6, 30}, {37, 30}, {37, 37}, {30, 37}, {30, 41}, {26, 41}, {26, 46}, {-6, 46}}),
        RangePolygon({{-98, 18}, {-80, 8}, {-58, 8}, {-58, 35}, {-98, 35}}),
        RangePolygon({{120, 0}, {180, 0}, {180, 60}, {120, 60}}),
        RangePolygon({{-180, 0}, {-100, 0}, {-110, 30}, {-130, 60}, {-180, 60}}),
        RangePolygon({{-180, -60}, {180, -60}, {180, 0}, {-180, 0}}),
        RangePolygon({{12, -45},
                      {180, -45},
                      {180, 40},
                      {120, 40},
                      {100, 30},
                      {80, 25},
                      {60, 30},
                      {45, 25},
                      {35, 10},
                      {20, 0},
                      {17.9, -32.8}}),
        RangePolygon({{32, 12}, {44, 12}, {44, 30}, {32, 30}}),
        RangePolygon({{47, 23}, {57, 23}, {57, 31}, {47, 31}}),
        RangePolygon(
            {{-180, -45}, {-95, -45}, {-85, -25}, {-75, -5}, {-80, 8}, {-95, 18}, {-115, 35}, {-125, 40}, {-180, 40}}),
        RangePolygon({{12, -45},
                      {180, -45},
                      {180, 45},
                      {120, 45},
                      {100, 30},
                      {80, 25},
                      {60, 30},
                      {45, 25},
                      {35, 10},
                      {20, 0},
                      {17.9, -32.8}}),
        RangePolygon(
            {{-180, -45}, {-68, -45}, {-70, -35}, {-72, -20}, {-80, 8}, {-95, 18}, {-115, 35}, {-125, 45}, {-180, 45}}),
        RangePolygon({{-75, -45},
                      {12, -45},
                      {17.9, -32.8},
                      {20, 0},
                      {20, 36},
                      {-6, 36},
                      {-6, 50},
                      {-85, 50},
                      {-85, 35},
                      {-55, 5}}),
    }};
    std::map<FishId, SpeciesRange> ranges;

    SpeciesRangeTable()
    {
        // Polygon numbers as in the table above, counted from 1.
        const auto add = [this](FishId id, std::initializer_list<int> numbers) {
            std::vector<const RangePolygon*> list;
            for (int n : numbers)
                list.push_back(&polygons[std::size_t(n - 1)]);
            ranges.emplace(id, SpeciesRange(std::move(list)));
        };
        add(FishId::bluefinAtlantic, {1, 2, 3});
        add(FishId::bluefinPacific, {4, 5});
        add(FishId::bluefinSouthern, {6});
        add(FishId::marlinBlack, {7, 8, 9, 10});
        add(FishId::marlinStriped, {11, 8, 9, 12});
        add(FishId::marlinWhite, {13, 3});
    }
};

const SpeciesRangeTable& table()
{
    static const SpeciesRangeTable kSpeciesRanges;
    return kSpeciesRanges;
}

} // namespace

const SpeciesRange* speciesRangeFor(FishId id)
{
    const auto& ranges = table().ranges;
    const auto it = ranges.find(id);
    return it == ranges.end() ? nullptr : &it->second;
}

const SpeciesRange* speciesRangeForId(const QString& id)
{
    const auto fish = fishIdFromName(id);
    return fish ? speciesRangeFor(*fish) : nullptr;
}
