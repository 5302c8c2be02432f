/*
 * Builds the desktop map page as one string and checks it by searching for literal fragments, so
 * no browser runs. Each test starts from the same local configuration, changes the keys it cares
 * about and passes the result to the page builder. Fragment positions prove the load order, and
 * fragment counts prove that configuration values add no script elements. The boot JSON is also
 * parsed back, to show that escaping loses nothing.
 */
#include "core/ui/map/page/desktop_map_html.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

DeploymentConfig pageConfig()
{
    DeploymentConfig config;
    // This base ends in a slash, and the script and stylesheet URLs expected below have a single
    // slash before mapbox-gl-js, so the join must not double it.
    config.set(DeploymentKey::kMapLibraryBaseUrl, QStringLiteral("http://127.0.0.1:9/lib/"));
    config.set(DeploymentKey::kMapStyleUrl, QStringLiteral("http://127.0.0.1:9/style.json"));
    config.set(DeploymentKey::kMapAccessToken, QStringLiteral("pk.dummy"));
    return config;
}

// A missing needle is reported here, by name, and the test goes on with -1. Without this check, -1
// as the left side of a later EXPECT_LT would pass unnoticed.
qsizetype indexOf(const QString& html, const QString& needle)
{
    const qsizetype at = html.indexOf(needle);
    EXPECT_GE(at, 0) << needle.toStdString();
    return at;
}

} // namespace

TEST(DesktopMapHtml, DocumentPartsInOrder)
{
    const QString html = buildDesktopMapHtml(pageConfig(), QStringLiteral("http://127.0.0.1:5555/tiles"));
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    const qsizetype charset = indexOf(html, QStringLiteral("<meta charset=\"UTF-8\">"));
    const qsizetype viewport =
        indexOf(html, QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"));
    const qsizetype library = indexOf(
        html, QStringLiteral("<script src=\"http://127.0.0.1:9/lib/mapbox-gl-js/v3.26.0/mapbox-gl.js\"></script>"));
    const qsizetype stylesheet = indexOf(
        html,
        QStringLiteral("<link href=\"http://127.0.0.1:9/lib/mapbox-gl-js/v3.26.0/mapbox-gl.css\" rel=\"stylesheet\">"));
    const qsizetype style = indexOf(html, QStringLiteral("<style>"));
    const qsizetype body = indexOf(html, QStringLiteral("<body>"));
    const qsizetype mapElement = indexOf(html, QStringLiteral("<div id=\"map\"></div>"));
    const qsizetype particles = indexOf(html, QStringLiteral("<canvas id=\"particles\"></canvas>"));
    // The needle stops inside the object, so it fixes only the first two keys and their order;
    // keys added after proxy do not break it.
    const qsizetype boot = indexOf(
        html,
        QStringLiteral(
            "<script>\nwindow.__KELVARA_BOOT__ = {\"token\":\"pk.dummy\",\"proxy\":\"http://127.0.0.1:5555/tiles\""));
    // The leading "};" ties the page function to the end of the boot assignment: the object has to
    // be set before the function runs.
    const qsizetype pageFunction = indexOf(html, QStringLiteral("};\n(function () {\n'use strict';\n"));
    EXPECT_LT(charset, viewport);
    EXPECT_LT(viewport, library);
    EXPECT_LT(library, stylesheet);
    EXPECT_LT(stylesheet, style);
    EXPECT_LT(style, body);
    EXPECT_LT(body, mapElement);
    EXPECT_LT(mapElement, particles);
    EXPECT_LT(particles, boot);
    EXPECT_LT(boot, pageFunction);
    EXPECT_TRUE(html.trimmed().endsWith(QStringLiteral("})();\n</script>\n</body>\n</html>")));
    // One script element in the body; in the head the library and the channel.
    EXPECT_EQ(html.count(QStringLiteral("</script>")), 3);
    EXPECT_EQ(html.mid(body).count(QStringLiteral("<script")), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("window.setDataRaster = function")));
    EXPECT_TRUE(html.contains(QStringLiteral("function createCurrentsCodec()")));
    EXPECT_TRUE(html.contains(QStringLiteral(".mapboxgl-ctrl-top-right { top: 187px; right: 8.5px; }")));
}

TEST(DesktopMapHtml, CarriesQtWebChannelClientAndTheShim)
{
    const QString html = buildDesktopMapHtml(pageConfig(), QStringLiteral("http://127.0.0.1:5555/tiles"));
    const qsizetype client = indexOf(html, QStringLiteral("QWebChannel = function"));
    const qsizetype shim = indexOf(html, QStringLiteral("window.kelvara = {"));
    EXPECT_LT(client, shim);
    // Plain indexOf is enough here, because a missing body gives -1 and the comparison then fails.
    EXPECT_LT(shim, html.indexOf(QStringLiteral("<body>")));
}

TEST(DesktopMapHtml, NoValueCanCloseTheBootScript)
{
    DeploymentConfig config = pageConfig();
    const QString hostile = QStringLiteral("pk.</script><script>alert(1)</script><!--");
    config.set(DeploymentKey::kMapAccessToken, hostile);
    config.set(DeploymentKey::kMapStyleUrl, QStringLiteral("mapbox://styles/a/<b>\u00e9"));
    const std::string bootText = bootScriptJson(config, QStringLiteral("http://127.0.0.1:1/tiles?<x>"));
    EXPECT_EQ(bootText.find('<'), std::string::npos);
    const nlohmann::json back = nlohmann::json::parse(bootText);
    EXPECT_EQ(back["token"], hostile.toStdString());
    EXPECT_EQ(back["styleUri"], "mapbox://styles/a/<b>\u00e9");
    EXPECT_EQ(back["proxy"], "http://127.0.0.1:1/tiles?<x>");

    const QString html = buildDesktopMapHtml(config, QStringLiteral("http://127.0.0.1:1/tiles"));
    // The token holds two closing script tags, so a count above three would mean that it reached
    // the page unescaped.
    EXPECT_EQ(html.count(QStringLiteral("</script>")), 3);
    EXPECT_FALSE(html.contains(QStringLiteral("alert(1)</script>")));
}

TEST(DesktopMapHtml, LibraryHostIsEscapedAsAnAttribute)
{
    DeploymentConfig config = pageConfig();
    // This base has no trailing slash, so one is added before mapbox-gl-js. The quote and both
    // angle brackets must become entities, or the src attribute would end early.
    config.set(DeploymentKey::kMapLibraryBaseUrl, QStringLiteral("https://cdn.example.invalid/\"><x"));
    const QString html = buildDesktopMapHtml(config, QString());
    EXPECT_TRUE(html.contains(
        QStringLiteral("src=\"https://cdn.example.invalid/&quot;&gt;&lt;x/mapbox-gl-js/v3.26.0/mapbox-gl.js\"")));
}
