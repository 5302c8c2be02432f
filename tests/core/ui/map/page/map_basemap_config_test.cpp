/*
 * Pins the JSON that the map page receives at start: key order, number formatting, URL templates,
 * layer ids and style expressions. A configuration with every tile host filled in goes through
 * MapBasemapConfig, and single keys are then blanked to see which URL disappears. The layer id,
 * overlay and particle tables take no configuration and are checked through their own
 * toBootJson(). Many checks compare dumped text instead of values, so a changed order or number
 * type fails as well.
 */
#include "core/ui/map/page/map_basemap_config.h"
#include "core/ui/map/page/map_layer_ids.h"
#include "core/ui/map/page/map_overlay_expressions.h"
#include "core/ui/map/page/map_particle_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// The order is meaningful only because Json is ordered_json, which keeps insertion order; plain
// nlohmann::json would return the keys sorted. Explicit iterators are used because a range-for
// over the object yields values without their keys.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

DeploymentConfig fullConfig()
{
    DeploymentConfig config;
    config.set(DeploymentKey::kMapAccessToken, QStringLiteral("pk.test-token"));
    config.set(DeploymentKey::kMapStyleUrl, QStringLiteral("mapbox://styles/acct/style1"));
    config.set(DeploymentKey::kBathymetryTileBaseUrl, QStringLiteral("https://bathy.example.invalid/gebco"));
    // This is the one host with a trailing slash. Its expected backend still has a single slash
    // before "tiles", so both spellings of a base URL are covered.
    config.set(DeploymentKey::kDepthContourTileBaseUrl, QStringLiteral("https://contours.example.invalid/"));
    config.set(DeploymentKey::kTerrainDemBaseUrl, QStringLiteral("https://dem.example.invalid"));
    config.set(DeploymentKey::kMapVendorTileBaseUrl, QStringLiteral("https://vendor.example.invalid"));
    config.set(DeploymentKey::kEezTilesetId, QStringLiteral("acct.eez-v11"));
    return config;
}

} // namespace

TEST(MapBasemapConfig, BootObjectListsItsKeysInAFixedOrder)
{
    const Json boot = MapBasemapConfig(fullConfig()).toBootJson(QStringLiteral("http://127.0.0.1:4321/tiles"));
    const std::vector<std::string> expected{"token",
                                            "proxy",
                                            "styleUri",
                                            "bathymetryBackend",
                                            "depthContourBackend",
                                            "demBackend",
                                            "eezBackend",
                                            "dataLayerCrossfadeMs",
                                            "terrainExaggeration",
                                            "mapMinZoom",
                                            "mapMaxZoom",
                                            "fitBoundsMaxZoom",
                                            "fitBoundsPadding",
                                            "rasterOpacityExpression",
                                            "trueColorRasterOpacityExpression",
                                            "clarityRasterOpacityExpression",
                                            "contourLineOpacityExpression",
                                            "isobathLineOpacityExpression",
                                            "trueColorRasterMaxZoom",
                                            "particles",
                                            "layerIds",
                                            "overlayExpressions"};
    EXPECT_EQ(keysOf(boot), expected);
    // The text starts in the same order.
    EXPECT_EQ(boot.dump().rfind(R"({"token":"pk.test-token","proxy":"http://127.0.0.1:4321/tiles","styleUri":)", 0),
              0u);
}

TEST(MapBasemapConfig, FixedValuesAndExpressions)
{
    const Json boot = MapBasemapConfig(fullConfig()).toBootJson(QStringLiteral("http://127.0.0.1:1/tiles"));
    // Dumped text is stricter than comparing values: 9 and 9.0 are equal as JSON numbers but print
    // differently, so changing a constant from floating point to integer fails here.
    EXPECT_EQ(boot["fitBoundsPadding"].dump(), R"({"top":80,"bottom":120,"left":158,"right":90})");
    EXPECT_EQ(boot["dataLayerCrossfadeMs"].dump(), "250");
    EXPECT_EQ(boot["terrainExaggeration"].dump(), "1.6");
    EXPECT_EQ(boot["mapMinZoom"].dump(), "1.0");
    EXPECT_EQ(boot["mapMaxZoom"].dump(), "13.9");
    EXPECT_EQ(boot["fitBoundsMaxZoom"].dump(), "13.9");
    EXPECT_EQ(boot["trueColorRasterMaxZoom"].dump(), "9.0");
    // The numbers after the zoom input are pairs of zoom and opacity. At zoom 8, halfway between
    // 6.5 and 9.5, the opacity is 0.9; below the first stop it stays 1 and above the last it stays
    // 0.1.
    EXPECT_EQ(boot["rasterOpacityExpression"].dump(), R"(["interpolate",["linear"],["zoom"],6.5,1,9.5,0.8,12,0.1])");
    // With a single stop there is nothing to interpolate, so the opacity is 1 at every zoom.
    EXPECT_EQ(boot["trueColorRasterOpacityExpression"].dump(), R"(["interpolate",["linear"],["zoom"],1,1])");
    EXPECT_EQ(boot["clarityRasterOpacityExpression"].dump(),
              R"(["interpolate",["linear"],["zoom"],6.5,1,10,0.9,18,0.2])");
    // The opacity rises to 0.35 at zoom 6.5, holds until 9.0 and reaches zero at 12.5. The isobath
    // expression below leaves zero at zoom 8, so the two overlap while one fades out and the other
    // fades in.
    EXPECT_EQ(boot["contourLineOpacityExpression"].dump(),
              R"(["interpolate",["linear"],["zoom"],2,0.006,5,0.14,6.5,0.35,9.0,0.35,12.5,0.0])");
    EXPECT_EQ(boot["isobathLineOpacityExpression"].dump(), R"(["interpolate",["linear"],["zoom"],8,0.0,9,0.1,12,0.3])");
}

TEST(MapBasemapConfig, DeploymentValuesFillTokenStyleAndBackends)
{
    const Json boot = MapBasemapConfig(fullConfig()).toBootJson(QStringLiteral("http://127.0.0.1:1/tiles"));
    EXPECT_EQ(boot["token"], "pk.test-token");
    EXPECT_EQ(boot["styleUri"], "mapbox://styles/acct/style1");
    // The {z}, {x} and {y} placeholders must stay literal in the boot data. Path and suffix differ
    // per backend: this one adds no "tiles" segment and no extension.
    EXPECT_EQ(boot["bathymetryBackend"], "https://bathy.example.invalid/gebco/{z}/{x}/{y}");
    EXPECT_EQ(boot["depthContourBackend"], "https://contours.example.invalid/tiles/{z}/{x}/{y}.mvt");
    EXPECT_EQ(boot["demBackend"], "https://dem.example.invalid/tiles/{z}/{x}/{y}");
    // This URL combines three settings: the vendor host, the tileset id and the access token as a
    // query parameter.
    EXPECT_EQ(boot["eezBackend"],
              "https://vendor.example.invalid/v4/acct.eez-v11/{z}/{x}/{y}.mvt?access_token=pk.test-token");
}

TEST(MapBasemapConfig, MissingHostsGiveEmptyBackends)
{
    struct Case {
        QString removedKey;
        const char* bootKey;
    };
    // eezBackend is listed twice because it needs both a host and a tileset id, and losing either
    // one must empty it.
    const std::vector<Case> cases{
        {DeploymentKey::kBathymetryTileBaseUrl, "bathymetryBackend"},
        {DeploymentKey::kDepthContourTileBaseUrl, "depthContourBackend"},
        {DeploymentKey::kTerrainDemBaseUrl, "demBackend"},
        {DeploymentKey::kMapVendorTileBaseUrl, "eezBackend"},
        {DeploymentKey::kEezTilesetId, "eezBackend"},
    };
    for (const Case& c : cases) {
        DeploymentConfig config = fullConfig();
        config.set(c.removedKey, QString());
        const Json boot = MapBasemapConfig(config).toBootJson(QString());
        // The key stays in the object with an empty string, not null and not a bare "/{z}/{x}/{y}"
        // path left over from a blank host.
        EXPECT_EQ(boot[c.bootKey], "") << c.bootKey;
    }
    const Json empty = MapBasemapConfig(DeploymentConfig()).toBootJson(QString());
    EXPECT_EQ(empty["token"], "");
    EXPECT_EQ(empty["proxy"], "");
}

TEST(MapLayerIds, ThirtyFiveIdsInOrderWithTheLabelUnderscore)
{
    const Json ids = MapLayerIds::toBootJson();
    // ASSERT stops the test on a wrong size, because the fixed indexes below would otherwise read
    // past the end of a shorter key list.
    ASSERT_EQ(ids.size(), 35u);
    const std::vector<std::string> keys = keysOf(ids);
    EXPECT_EQ(keys.front(), "annotationSource");
    EXPECT_EQ(keys[4], "navigationSource");
    EXPECT_EQ(keys[10], "routeSource");
    EXPECT_EQ(keys[22], "aisIconSelected");
    EXPECT_EQ(keys.back(), "dataContourLayer");
    EXPECT_EQ(ids["eezLabel"], "eez_label");
    // The AIS icon ids contain an extra "vessel", so the kebab rule, which would give
    // "ais-icon-default", does not fit them. The loop below skips them and eezLabel for that
    // reason.
    EXPECT_EQ(ids["aisIconDefault"], "ais-vessel-icon-default");
    EXPECT_EQ(ids["countryBoundaries"], "country-boundaries");
    EXPECT_EQ(ids["breadcrumbLayerBg"], "breadcrumb-layer-bg");
    // Every other id is its key in kebab case.
    for (const auto& [key, id] : MapLayerIds::kBootEntries) {
        if (key == "eezLabel" || key.rfind("aisIcon", 0) == 0)
            continue;
        std::string kebab;
        // Each ASCII capital becomes a hyphen plus its lower-case letter, so "breadcrumbLayerBg"
        // gives "breadcrumb-layer-bg".
        for (const char c : key) {
            if (c >= 'A' && c <= 'Z') {
                kebab += '-';
                kebab += static_cast<char>(c - 'A' + 'a');
            } else {
                kebab += c;
            }
        }
        if (key == "isobaths")
            kebab = "isobaths";
        EXPECT_EQ(std::string(id), kebab) << key;
    }
}

TEST(MapOverlayExpressions, ThirteenExpressionsInOrder)
{
    const Json expressions = MapOverlayExpressions::toBootJson();
    const std::vector<std::string> expected{"annotationBottomRadius",  "annotationTopRadius",
                                            "annotationSelectedColor", "annotationUnselectedColor",
                                            "annotationLabelSize",     "annotationLabelOpacity",
                                            "routeHitWidth",           "routeOutlineWidth",
                                            "routeCoreWidth",          "routeOutlineColor",
                                            "routeCoreColor",          "routeLabelField",
                                            "routeLabelSize"};
    EXPECT_EQ(keysOf(expressions), expected);
    // The selected test sits inside the last stop because Mapbox accepts zoom only as the input of
    // an outermost interpolate or step. At zoom 11, halfway from 3 to 19, the radius is 5 when
    // selected and 3.5 otherwise.
    EXPECT_EQ(expressions["annotationBottomRadius"].dump(),
              R"(["interpolate",["linear"],["zoom"],3,0,19,["case",["get","selected"],10,7]])");
    // An unselected route gets an empty string, which draws no label text.
    EXPECT_EQ(expressions["routeLabelField"].dump(), R"(["case",["get","selected"],["get","distance"],""])");
    EXPECT_EQ(expressions["routeCoreColor"].dump(), R"(["case",["get","selected"],"#fff","#aaa"])");
}

TEST(MapParticleConfig, TwelveSettingsInOrder)
{
    // The whole object is compared as one string, so adding, moving or retyping a setting fails
    // here. Adjacent raw literals are joined without a separator, so each piece must carry its own
    // commas.
    EXPECT_EQ(MapParticleConfig::toBootJson().dump(),
              R"({"particleCount":1200,"speedFactor":60000.0,"referenceZoom":6.0,"minAge":50,"maxAge":150,)"
              R"("tailLength":8,"tailStride":6,"globeFadeInStart":4.5,"globeFadeInEnd":6.0,"fadeOutStart":9.0,)"
              R"("fadeOutEnd":11.5,"numAlphaBuckets":12})");
}
