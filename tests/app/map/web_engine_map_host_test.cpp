#include "app/map/desktop_map_container.h"
#include "app/map/map_container_model.h"
#include "app/map/web_engine_map_host.h"
#include "core/ui/map/page/desktop_map_html.h"
#include "core/ui/map/page/map_page_scripts.h"
#include "core/utils/service_scope.h"
#include "tests/app/map/recording_map_model.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QWebChannel>

#include <unistd.h>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Chromium refuses to run as root with its sandbox on; the sandbox guards pages from the web,
// and these pages are the test's own. Set before the first web view starts the engine.
[[maybe_unused]] const bool kSandboxOffForRoot = [] {
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

const QString kBase = QStringLiteral("http://127.0.0.1:4100/tiles");

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A stub map page on the real channel: Qt's WebChannel client and the page's channel shim,
// then `body` (script text). Nothing is fetched from anywhere.
QString stubPage(const QString& body)
{
    [[maybe_unused]] static const char* const library = QWebChannel::staticMetaObject.className();
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><script>")
           + QString::fromUtf8(client.readAll()) + QLatin1Char('\n') + fromView(MapPageScripts::kChannelShim)
           + QStringLiteral("</script></head><body><script>") + body + QStringLiteral("</script></body></html>");
}

// Answers the page functions the container calls and reports ready for `proxy`.
QString readyPageScript(const QString& proxy)
{
    return QStringLiteral(R"(
window.__calls = [];
window.setSourceData = function (id, data) { window.__calls.push([id, data]); };
window.map = { getZoom: function () { return 3.5; } };
window.queryRouteAtLngLat = function (lng, lat) { return lng > 0 ? 'route-' + lng : ''; };
window.kelvara.postMessage(JSON.stringify({ type: 'camera', lng: 1, lat: 2, zoom: 3, swLng: 0, swLat: 1, neLng: 2, neLat: 3 }));
window.kelvara.postMessage(JSON.stringify({ type: 'styleLoaded', proxy: %1 }));
)")
        .arg(QString::fromStdString(Json(proxy.toStdString()).dump()));
}

class WebEngineMapHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::make_unique<QWidget>();
        auto* scope = new ServiceScope(root.get());
        scope->provideExternal<MapContainerModel>(&model);
        host = new WebEngineMapHost();
        container = new DesktopMapContainer(
            host, [this](const QString& base) { return pageFor(base); }, clock, timers, root.get());
        root->resize(320, 240);
        root->show();
        container->bindModels();
    }

    void TearDown() override { root.reset(); }

    std::function<QString(const QString&)> pageFor = [](const QString& base) {
        return stubPage(readyPageScript(base));
    };
    FakeClock clock;
    FakeTimerSource timers{&clock};
    RecordingMapModel model;
    std::unique_ptr<QWidget> root;
    WebEngineMapHost* host = nullptr;
    DesktopMapContainer* container = nullptr;
};

} // namespace

TEST_F(WebEngineMapHostTest, ThePageReachesTheApplicationAndAnswersItsScripts)
{
    model.setBase(kBase);
    // Messages posted while the channel connects arrive, in order, then the page is ready.
    ASSERT_TRUE(waitUntil([&] { return container->isPageReady(); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return model.calls.contains(QStringLiteral("flushUserLocation")); }, 10s));
    EXPECT_EQ(model.calls.first(), QStringLiteral("camera 1.0 2.0 3.0 0.0 0.0 0.0 1.0 2.0 3.0 sea"));
    EXPECT_EQ(model.calls.mid(1), (QStringList{"ready", "flushUserLocation"}));

    // Results by type: a number, a string, and nothing for an empty answer.
    EXPECT_EQ(finishTask(container->getZoom()), std::optional<std::optional<double>>(3.5));
    EXPECT_EQ(finishTask(container->queryRouteAt({0, 7})),
              std::optional<std::optional<QString>>(QStringLiteral("route-7")));
    EXPECT_EQ(finishTask(container->queryRouteAt({0, -7})),
              std::optional<std::optional<QString>>(std::optional<QString>()));

    // A hostile title arrives in the page as the same text, in the argument it was given for.
    const std::string title = "\"); window.__pwned = true; (\" \\ \n </script><script>window.__pwned = true;</script>";
    const Json feature = {{"type", "Feature"}, {"properties", {{"title", title}}}};
    bool sent = false;
    container->setSourceData(QStringLiteral("annotation-source"), feature).then([&sent] { sent = true; });
    ASSERT_TRUE(waitUntil([&] { return sent; }, 10s));
    const std::optional<Outcome<QVariant>> calls = finishTask(
        host->evaluate(QStringLiteral("JSON.stringify({calls: window.__calls, pwned: !!window.__pwned})")));
    ASSERT_TRUE(calls.has_value() && calls->ok());
    const Json expected = {{"calls", Json::array({Json::array({"annotation-source", feature})})}, {"pwned", false}};
    EXPECT_EQ(Json::parse((*calls)->toString().toStdString()), expected);
}

TEST_F(WebEngineMapHostTest, APageThatNeverReportsItsStyleIsLoadedOnceMoreWithItsConsoleErrorLogged)
{
    int builds = 0;
    pageFor = [&builds](const QString&) {
        ++builds;
        return stubPage(QStringLiteral("console.error('style request failed: 503'); window.__loaded = true;"));
    };
    QStringList warnings;
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && context.category && QByteArray(context.category) == "kelvara.map")
                *sink << text;
        });
    model.setBase(kBase);
    ASSERT_TRUE(
        waitUntil([&] { return host->lastConsoleError() == QStringLiteral("style request failed: 503"); }, 30s));
    EXPECT_EQ(builds, 1);
    timers.advance(DesktopMapContainer::kStyleLoadTimeout.count());
    const bool reloaded = waitUntil([&] { return builds == 2; }, 10s);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("last console error: style request failed: 503")));
    EXPECT_FALSE(container->isPageReady());
}

// The real page, with its map library from a loopback host. The offscreen platform has no
// WebGL, so a library that loads refuses the map there, as a web engine without WebGL does.
TEST_F(WebEngineMapHostTest, AMapThatCannotStartSaysWhyOverTheDarkPageAndKeepsTrying)
{
    QFile libraryFile(testSourceDir() + QStringLiteral("/tools/node/node_modules/mapbox-gl/dist/mapbox-gl.js"));
    ASSERT_TRUE(libraryFile.open(QIODevice::ReadOnly)) << libraryFile.fileName().toStdString();
    const QByteArray library = libraryFile.readAll();
    LoopbackHttpServer server;
    server.setHandler([&library](const RecordedRequest& request) {
        HttpRoute route;
        if (request.path.endsWith("/mapbox-gl.js")) {
            route.headers = {{"Content-Type", "application/javascript"}, {"Access-Control-Allow-Origin", "*"}};
            route.body = library;
        } else {
            route.status = 404;
        }
        return route;
    });
    const struct {
        const char* name;
        QString libraryBase;
        const char* says;
    } rows[] = {
        {"the library host is unreachable", QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()),
         "The map library could not be loaded"},
        {"the web view refuses WebGL", server.baseUrl(), "refused WebGL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int builds = 0;
        const DeploymentConfig config(QHash<QString, QString>{{DeploymentKey::kMapLibraryBaseUrl, row.libraryBase}});
        pageFor = [&builds, config](const QString& base) {
            ++builds;
            return buildDesktopMapHtml(config, base);
        };
        SetUp(); // a container of its own per row
        model.setBase(kBase);
        ASSERT_TRUE(waitUntil([&] { return !container->startFailureText().isEmpty(); }, 60s));
        const QString text = container->startFailureText();
        EXPECT_TRUE(text.startsWith(QStringLiteral("The map could not start."))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.says))) << text.toStdString();
        auto* shown = container->findChild<QWidget*>(QStringLiteral("MapStartFailure"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_FALSE(container->isPageReady());

        // It loads the page again once the first delay has passed, and goes on saying why.
        EXPECT_EQ(builds, 1);
        timers.advance(DesktopMapContainer::kFirstRetryDelay.count());
        ASSERT_TRUE(waitUntil([&] { return builds == 2; }, 10s));
        EXPECT_TRUE(shown->isVisible());
        TearDown();
    }
}
