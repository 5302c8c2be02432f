#include "app/map/web_engine_map_host.h"

#include "core/ui/map/page/map_page_channel.h"
#include "core/utils/async/shared_pending.h"
#include "core/utils/log_categories.h"

#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <qcoro/qcorosignal.h>

#include <chrono>

// The page, with its console messages handed to the host.
class WebEngineMapHost::Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QObject* parent, std::function<void(const QString&)> onError)
        : QWebEnginePage(profile, parent), _onError(std::move(onError))
    {
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override
    {
        if (level == ErrorMessageLevel) {
            _onError(message);
            qCDebug(lcMapPage).noquote() << "Map page console error:" << message << "at" << sourceId << lineNumber;
        } else {
            qCDebug(lcMapPage).noquote() << "Map page console:" << message;
        }
    }

private:
    std::function<void(const QString&)> _onError;
};

WebEngineMapHost::WebEngineMapHost(QWebEngineProfile* profile, QObject* parent)
    : MapWebHost(parent)
    , _view(new QWebEngineView())
    , _channel(new QWebChannel(this))
    , _channelObject(new MapPageChannel(this))
{
    _page = new Page(profile ? profile : QWebEngineProfile::defaultProfile(), _view,
                     [this](const QString& message) { _lastConsoleError = message; });
    _page->setBackgroundColor(QColor(0x00, 0x02, 0x1D));
    _page->settings()->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);
    _channel->registerObject(QString::fromLatin1(MapPageChannel::kObjectName), _channelObject);
    _page->setWebChannel(_channel);
    _view->setPage(_page);
    _view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(_channelObject, &MapPageChannel::messageReceived, this, &MapWebHost::messagePosted);
}

WebEngineMapHost::~WebEngineMapHost()
{
    // The view is usually owned by the container it was placed in; delete it when it was not.
    if (_view && !_view->parent())
        delete _view;
}

QWidget* WebEngineMapHost::view()
{
    return _view;
}

QWebEnginePage* WebEngineMapHost::page() const
{
    return _page;
}

QCoro::Task<bool> WebEngineMapHost::loadHtml(QString html, QUrl baseUrl)
{
    QPointer<Page> page = _page;
    if (!page)
        co_return false;
    _lastConsoleError.clear();
    page->setHtml(html, baseUrl);
    const std::optional<bool> finished = co_await qCoro(page.data(), &QWebEnginePage::loadFinished,
                                                        std::chrono::milliseconds(kLoadTimeoutMs));
    co_return finished.value_or(false);
}

namespace {

// Runs a script and waits for its completion; nothing when the page went away first.
QCoro::Task<std::optional<QVariant>> runOnPage(QPointer<QWebEnginePage> page, QString script)
{
    if (!page)
        co_return std::nullopt;
    auto pending = std::make_shared<SharedPending<QVariant>>();
    // A page destroyed before it answers never calls back.
    const QMetaObject::Connection gone = QObject::connect(page, &QObject::destroyed,
                                                          [pending] { pending->finish(std::nullopt); });
    page->runJavaScript(script, QWebEngineScript::MainWorld,
                        [pending](const QVariant& value) { pending->finish(value); });
    std::optional<QVariant> result = co_await SharedPending<QVariant>::wait(pending);
    QObject::disconnect(gone);
    co_return result;
}

} // namespace

QCoro::Task<Outcome<>> WebEngineMapHost::runScript(QString script)
{
    const std::optional<QVariant> result = co_await runOnPage(_page.data(), std::move(script));
    if (!result)
        co_return Failure{QStringLiteral("the map page is gone")};
    co_return Outcome<>::success();
}

QCoro::Task<Outcome<QVariant>> WebEngineMapHost::evaluate(QString script)
{
    std::optional<QVariant> result = co_await runOnPage(_page.data(), std::move(script));
    if (!result)
        co_return Failure{QStringLiteral("the map page is gone")};
    co_return std::move(*result);
}
