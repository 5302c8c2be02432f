/*
 * Shows a web map page in a widget, keeps it loaded and carries data both ways. A proxy address
 * from the bound model starts a load; the page answers with JSON messages that mark it ready,
 * report a failed start or pass camera, hover and press events on to the model. Calls to the page
 * travel as script text and are dropped, not queued, until the page has reported its style as
 * loaded. A load number keeps the timers of an earlier load from acting on a later one, and
 * remembered values spare the page repeated layer calls. Much of the work waits in coroutines, so
 * code after a wait first checks that the widget still exists.
 */
#include "app/map/desktop_map_container.h"

#include "app/map/map_container_model.h"
#include "app/map/map_web_host.h"
#include "app/map/script_text.h"
#include "core/ui/map/page/map_layer_ids.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/number_text.h"
#include "core/utils/service_scope.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;
using namespace ScriptText;

namespace {

// Fills the cover that hides the web view until the page is ready.
const QColor kPageBackground(0x00, 0x02, 0x1D);

// The number under `key`, when it is one.
std::optional<double> numberAt(const Json& message, const char* key)
{
    const auto it = message.find(key);
    // A number sent as text counts as missing: is_number() accepts integers and floating-point
    // values, but not "12.5" in quotes.
    if (it == message.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// A number that may be missing or null (then 0); any other type makes the message unusable.
std::optional<double> numberOrZeroAt(const Json& message, const char* key)
{
    const auto it = message.find(key);
    if (it == message.end() || it->is_null())
        return 0.0;
    // For the camera's bearing, null gives 0 and the message is used, while "north" gives nullopt
    // and the whole message is dropped.
    if (!it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// A flag that is missing, null or of another type reads as false, so the number 1 does not count
// as true. The type is tested before get<bool>(), which throws on a value that is not a boolean.
bool trueAt(const Json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_boolean() && it->get<bool>();
}

// Controls that use the arrow keys themselves: text fields, spin boxes, sliders, lists, menus.
bool usesArrowKeys(const QWidget* widget)
{
    // No widget has the focus, so no control competes for the arrows and the map may have them.
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractItemView*>(widget)
        || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QMenu*>(widget)
        || qobject_cast<const QMenuBar*>(widget))
        return true;
    // The viewport of a list or text view holds the focus for its view.
    return widget->parentWidget()
           && (qobject_cast<const QAbstractItemView*>(widget->parentWidget())
               || qobject_cast<const QTextEdit*>(widget->parentWidget())
               || qobject_cast<const QPlainTextEdit*>(widget->parentWidget()));
}

// What the cover says for each reason the page gives (plain words: the catalogue has none for
// this). The page's own detail is shown only for a reason it does not name.
QString startFailureReason(const QString& reason, const QString& detail)
{
    if (reason == QLatin1String("library"))
        return QStringLiteral("The map library could not be loaded from its server. Check the internet connection.");
    if (reason == QLatin1String("webgl"))
        return QStringLiteral("The web view refused WebGL, which the map needs to draw. Check the graphics driver, "
                              "or start Kelvara on a display with graphics acceleration.");
    if (reason == QLatin1String("style"))
        return QStringLiteral("The map style could not be loaded from its server.");
    // onStyleLoadTimeout passes this reason itself. The seconds come from the timeout constant, so
    // the text follows when the constant changes.
    if (reason == QLatin1String("noAnswer"))
        return QStringLiteral("The map page did not get ready within %1 s.")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(DesktopMapContainer::kStyleLoadTimeout).count());
    // The cut to 200 characters comes before the trimming, so a detail of nothing but blanks ends
    // up empty and gets the general sentence.
    const QString shown = detail.left(200).trimmed();
    return shown.isEmpty() ? QStringLiteral("The map page reported an error.")
                           : QStringLiteral("The map page reported: %1").arg(shown);
}

QString unitName(DistanceUnit unit)
{
    switch (unit) {
    case DistanceUnit::kilometers:
        return QStringLiteral("metric");
    case DistanceUnit::nauticalMiles:
        return QStringLiteral("nautical");
    case DistanceUnit::miles:
        return QStringLiteral("imperial");
    }
    // Reached for a value outside the three enumerators. The switch has no default, so a compiler
    // can warn when an enumerator is added without a case.
    return QStringLiteral("nautical");
}

// The sources the instruments update every second; the others follow the user's edits at once.
bool isLiveSource(const QString& sourceId)
{
    for (const std::string_view id : {MapLayerIds::kAisSource, MapLayerIds::kBreadcrumbSource,
                                      MapLayerIds::kCourseSource, MapLayerIds::kNavigationSource}) {
        // The length is passed along because a string_view does not have to end with a zero byte.
        if (sourceId == QLatin1String(id.data(), qsizetype(id.size())))
            return true;
    }
    return false;
}

} // namespace

// Takes over the host and its view as children, so Qt deletes both with this widget. No page is
// loaded here: that waits until bindModels finds a model with a proxy address.
DesktopMapContainer::DesktopMapContainer(MapWebHost* host, PageBuilder pageBuilder, const Clock& clock,
                                         TimerSource& timers, QWidget* parent)
    : QWidget(parent)
    , _host(host)
    , _pageBuilder(std::move(pageBuilder))
    , _clock(clock)
    , _timers(timers)
    , _cover(new QWidget(this))
    , _failure(new StyledText(_cover))
{
    _host->setParent(this);
    QWidget* view = _host->view();
    view->setParent(this);
    // The page draws under an arrow cursor; every pointer event goes to the web view.
    setCursor(Qt::ArrowCursor);
    view->setCursor(Qt::ArrowCursor);

    QPalette coverPalette = _cover->palette();
    coverPalette.setColor(QPalette::Window, kPageBackground);
    _cover->setPalette(coverPalette);
    // A plain child widget does not paint its palette's background by itself; without this the
    // unfinished page would show through the cover.
    _cover->setAutoFillBackground(true);
    _cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The cover was created before the view became a child here, so without raising it the view
    // would be stacked on top of it.
    _cover->raise();
    TextStyle failureStyle;
    failureStyle.size = 15;
    failureStyle.color = QColor(255, 255, 255, 220);
    failureStyle.height = 1.4;
    _failure->setObjectName(QStringLiteral("MapStartFailure"));
    _failure->setStyle(failureStyle);
    _failure->setWrap(true);
    _failure->setAlignment(Qt::AlignHCenter);
    _failure->hide();

    connect(_host, &MapWebHost::messagePosted, this, &DesktopMapContainer::handlePageMessage);
    // Installed on the application, so eventFilter also sees keys that go to other widgets and the
    // map can pan without having the focus. handleKey sorts out which ones it takes.
    qApp->installEventFilter(this);
}

// The timer callbacks capture this widget, so the ones still pending are cancelled before it goes.
DesktopMapContainer::~DesktopMapContainer()
{
    qApp->removeEventFilter(this);
    if (_styleTimer)
        _timers.cancel(_styleTimer);
    if (_liveFeaturesTimer)
        _timers.cancel(_liveFeaturesTimer);
    if (_retryTimer)
        _timers.cancel(_retryTimer);
    // Another container may have registered itself with the model since; clearing the surface
    // without this test would cut that one off.
    if (_mapModel && _mapModel->surface() == this)
        _mapModel->setSurface(nullptr);
}

// Runs on each show and each change of parent, and rewires only what differs from last time. An
// old model is disconnected and released before the new one gets this surface. The closing
// onModelChanged() starts the page for a model that had its address before it was bound and so may
// send no further change.
void DesktopMapContainer::bindModels()
{
    MapContainerModel* model = ServiceScope::find<MapContainerModel>(this);
    if (model != _mapModel) {
        if (_mapModel) {
            disconnect(_modelConnection);
            if (_mapModel->surface() == this)
                _mapModel->setSurface(nullptr);
        }
        _mapModel = model;
        if (model) {
            model->setSurface(this);
            _modelConnection = connect(model, &MapContainerModel::changed, this, &DesktopMapContainer::onModelChanged);
        }
    }
    SettingsViewModel* settings = ServiceScope::find<SettingsViewModel>(this);
    if (settings != _settings) {
        disconnect(_settingsConnection);
        _settings = settings;
        if (settings) {
            _settingsConnection = connect(settings, &SettingsViewModel::changed, this,
                                          [this] { detach(syncScaleUnit(), QStringLiteral("map scale unit")); });
        }
    }
    onModelChanged();
}

void DesktopMapContainer::onModelChanged()
{
    // After the current event, like a rebuild: the model notifies after every change (camera
    // reports many times a second), and a burst of changes is looked at once.
    if (_pageCheckPending || !_mapModel || _mapModel->proxyBaseUrl().isEmpty())
        return;
    _pageCheckPending = true;
    QTimer::singleShot(0, this, [this] {
        _pageCheckPending = false;
        // Looked up again because the model or its address may have changed since the check was
        // queued; the latest address is the one loaded.
        if (_mapModel && !_mapModel->proxyBaseUrl().isEmpty())
            ensurePage(_mapModel->proxyBaseUrl());
    });
}

// The address is compared with the one last asked for, whether that load has finished or not.
// Camera changes therefore do not reload the page, and a failed load is left to the retry timers.
void DesktopMapContainer::ensurePage(const QString& proxyBase)
{
    if (proxyBase == _loadedProxyBase)
        return;
    // Earlier failures belong to another address, so the waiting time starts small again.
    _retryDelay = kFirstRetryDelay;
    detach(loadPage(proxyBase), QStringLiteral("map page load"));
}

// Takes the address by value: callers pass _loadedProxyBase itself, and the text is still needed
// after the wait. The part before co_await runs within the call, so a second model change right
// afterwards already finds the new address in _loadedProxyBase.
QCoro::Task<> DesktopMapContainer::loadPage(QString proxyBase)
{
    _loadedProxyBase = proxyBase;
    setPageReady(false);
    _lastRasterKey.set(std::nullopt); // a fresh page shows no raster
    // These values describe what the previous page was told. If they stayed, the setters would
    // skip calls that the new page still needs.
    _lastContoursKey.forget();
    _lastOverlayContoursKey.forget();
    _lastCurrentsTemplate.forget();
    // A fresh page gets every live feature anew once it is ready.
    _liveFeatures.clear();

    // Each load gets its own number, and the timer callbacks keep a copy. If the callback of load
    // 4 runs after load 5 has begun, the numbers differ and it does nothing.
    const quint64 loadId = ++_loadId;
    if (_styleTimer)
        _timers.cancel(_styleTimer);
    if (_retryTimer)
        _timers.cancel(_retryTimer);
    _retryTimer = 0;
    // Started before the HTML is handed over, so the limit covers the page, its library and the
    // style together.
    _styleTimer = _timers.start(kStyleLoadTimeout, this, [this, loadId] { onStyleLoadTimeout(loadId); });

    // The page's origin is the proxy's, so its tile requests are same-origin.
    QUrl origin(proxyBase);
    // Keeps scheme, host and port: a path such as "/tiles/v2" becomes "/", and the query goes.
    origin.setPath(QStringLiteral("/"));
    origin.setQuery(QString());
    qCDebug(lcMap).noquote() << "Map page: loading for" << proxyBase;
    QPointer<DesktopMapContainer> self(this);
    const bool loaded = co_await _host->loadHtml(_pageBuilder(proxyBase), origin);
    if (!self)
        co_return;
    // A failed load is just logged here. The style timer is still running, and onStyleLoadTimeout
    // loads the page again. For a load that a newer one has replaced, the failure is not worth a
    // warning.
    if (!loaded && loadId == _loadId)
        qCWarning(lcMap).noquote() << "Map page: the page did not load for" << proxyBase;
    else if (loaded)
        qCDebug(lcMap).noquote() << "Map page: loaded for" << proxyBase;
}

void DesktopMapContainer::onStyleLoadTimeout(quint64 loadId)
{
    // The timer has fired and its id is spent; loadPage below would otherwise cancel it.
    _styleTimer = 0;
    if (loadId != _loadId || _pageReady)
        return;
    const QString consoleError = _host->lastConsoleError();
    const QString seconds = QString::number(
        std::chrono::duration_cast<std::chrono::seconds>(kStyleLoadTimeout).count());
    const QString line = QStringLiteral(
                             "Map page: no \"styleLoaded\" %1 s after the load of %2; last console error: %3")
                             .arg(seconds, _loadedProxyBase,
                                  consoleError.isEmpty() ? QStringLiteral("none") : consoleError);
    _failure->setText(QStringLiteral("The map could not start.\n\n%1\n\nKelvara keeps trying.")
                          .arg(startFailureReason(QStringLiteral("noAnswer"), {})));
    _failure->show();
    placeFailure();
    // A warning is written when the reason changes, and repeats go to the debug log: noAnswer,
    // noAnswer, webgl gives warning, debug, warning. setPageReady(true) clears the memory, so a
    // later failure warns again.
    if (_loggedFailure != QLatin1String("noAnswer")) {
        _loggedFailure = QStringLiteral("noAnswer");
        qCWarning(lcMap).noquote() << line;
    } else {
        qCDebug(lcMap).noquote() << line;
    }
    // Waiting was the delay: the page is loaded again at once.
    qCInfo(lcMap) << "Map page: loading the page once more";
    // The failure text stays on the cover during the new attempt, because setPageReady(false) does
    // not hide it.
    detach(loadPage(_loadedProxyBase), QStringLiteral("map page reload"));
}

void DesktopMapContainer::onStartFailed(const QString& reason, const QString& detail)
{
    // A failure reported after the page became ready does not take a working map away.
    if (_pageReady)
        return;
    // With the timer left running, the timeout could reload the page at once in the middle of the
    // longer wait that scheduleRetry sets up.
    if (_styleTimer) {
        _timers.cancel(_styleTimer);
        _styleTimer = 0;
    }
    _failure->setText(QStringLiteral("The map could not start.\n\n%1\n\nKelvara keeps trying.")
                          .arg(startFailureReason(reason, detail)));
    _failure->show();
    placeFailure();
    // Built before scheduleRetry() doubles _retryDelay, so the logged seconds are those of the
    // coming wait.
    const QString line = QStringLiteral("Map page: the map could not start (%1%2); loading again in %3 s")
                             .arg(reason, detail.isEmpty() ? QString() : QStringLiteral(": ") + detail.left(200))
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(_retryDelay).count());
    if (_loggedFailure != reason) {
        _loggedFailure = reason;
        qCWarning(lcMap).noquote() << line;
    } else {
        qCDebug(lcMap).noquote() << line;
    }
    scheduleRetry();
}

// Keeps at most one retry pending. The wait doubles after each use up to kMaxRetryDelay: with a
// first delay of d the waits are d, 2d, 4d and so on. setPageReady(true) and a new address set it
// back to d.
void DesktopMapContainer::scheduleRetry()
{
    if (_retryTimer)
        _timers.cancel(_retryTimer);
    const quint64 loadId = _loadId;
    _retryTimer = _timers.start(_retryDelay, this, [this, loadId] {
        _retryTimer = 0;
        // By now a newer load may have started or the page may have become ready; in both cases a
        // reload would throw away good work.
        if (loadId == _loadId && !_pageReady)
            detach(loadPage(_loadedProxyBase), QStringLiteral("map page retry"));
    });
    _retryDelay = std::min(_retryDelay * 2, kMaxRetryDelay);
}

QString DesktopMapContainer::startFailureText() const
{
    // Asks whether the text is shown relative to the cover, so the answer holds even while the
    // window itself is not on screen. Once the page is ready the text is hidden and the result is
    // empty.
    return _failure->isVisibleTo(_cover) ? _failure->text() : QString();
}

// Switches the cover together with the flag. Becoming ready also ends the failure state: text,
// logged reason, retry delay and pending retry. Becoming not ready leaves those alone, so the
// delay keeps growing over a row of failed loads.
void DesktopMapContainer::setPageReady(bool ready)
{
    _pageReady = ready;
    if (ready) {
        _failure->hide();
        _loggedFailure.clear();
        _retryDelay = kFirstRetryDelay;
        if (_retryTimer)
            _timers.cancel(_retryTimer);
        _retryTimer = 0;
    }
    _cover->setVisible(!ready);
    if (!ready)
        _cover->raise();
}

// ---------------------------------------------------------------------------------------
// Channel messages.

void DesktopMapContainer::handlePageMessage(const QString& text)
{
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next line drops.
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return;
    const auto typeIt = message.find("type");
    if (typeIt == message.end() || !typeIt->is_string())
        return;
    const std::string type = typeIt->get<std::string>();
    MapContainerModel* model = _mapModel;
    if (!model)
        return;

    if (type == "styleLoaded") {
        const auto proxyIt = message.find("proxy");
        if (proxyIt == message.end() || !proxyIt->is_string())
            return;
        // A message from a page built for an earlier address can arrive late; accepting it would
        // uncover the new page before its style is there.
        if (QString::fromStdString(proxyIt->get<std::string>()) != _loadedProxyBase || _loadedProxyBase.isEmpty())
            return;
        detach(onStyleLoaded(), QStringLiteral("map ready"));
    } else if (type == "mapFailed") {
        const auto proxyIt = message.find("proxy");
        if (proxyIt == message.end() || !proxyIt->is_string()
            || QString::fromStdString(proxyIt->get<std::string>()) != _loadedProxyBase)
            return;
        const auto reasonIt = message.find("reason");
        const auto detailIt = message.find("detail");
        // A missing or non-text reason becomes an empty string. It matches no known reason, so
        // startFailureReason falls back to the detail.
        onStartFailed(reasonIt != message.end() && reasonIt->is_string()
                          ? QString::fromStdString(reasonIt->get<std::string>())
                          : QString(),
                      detailIt != message.end() && detailIt->is_string()
                          ? QString::fromStdString(detailIt->get<std::string>())
                          : QString());
    } else if (type == "camera") {
        const auto lng = numberAt(message, "lng");
        const auto lat = numberAt(message, "lat");
        const auto zoom = numberAt(message, "zoom");
        const auto swLng = numberAt(message, "swLng");
        const auto swLat = numberAt(message, "swLat");
        const auto neLng = numberAt(message, "neLng");
        const auto neLat = numberAt(message, "neLat");
        const auto bearing = numberOrZeroAt(message, "bearing");
        const auto pitch = numberOrZeroAt(message, "pitch");
        // The position, zoom and corners are all or nothing: one bad number drops the message, so
        // the model never gets a camera that is half old and half new.
        if (!lng || !lat || !zoom || !swLng || !swLat || !neLng || !neLat || !bearing || !pitch)
            return;
        // The pairs take latitude first, although the page's fields are read longitude first. Both
        // are plain numbers, so the compiler would not notice a swap.
        model->onDesktopCameraChanged(DesktopCamera{
            .center = {*lat, *lng},
            .zoom = *zoom,
            .bearing = *bearing,
            .pitch = *pitch,
            .southWest = {*swLat, *swLng},
            .northEast = {*neLat, *neLng},
            .overLand = trueAt(message, "overLand"),
        });
    } else if (type == "hover") {
        const auto x = numberAt(message, "x");
        const auto y = numberAt(message, "y");
        const auto lng = numberAt(message, "lng");
        const auto lat = numberAt(message, "lat");
        if (!x || !y || !lng || !lat)
            return;
        model->onDesktopHover(QPointF(*x, *y), GeoPoint{*lat, *lng}, trueAt(message, "overLand"));
    } else if (type == "hoverEnd") {
        model->onDesktopHoverEnded();
    } else if (type == "pointerDown") {
        // A press on the map takes the keyboard focus from the controls (not from the map).
        QWidget* focus = QApplication::focusWidget();
        if (focus && !isAncestorOf(focus))
            focus->clearFocus();
    } else if (type == "click" || type == "longPress") {
        const auto lng = numberAt(message, "lng");
        const auto lat = numberAt(message, "lat");
        if (!lng || !lat)
            return;
        // A tap goes straight to the model, while a long press first passes the spacing check in
        // handleLongPress.
        if (type == "click")
            detach(model->handleMapTapAt(GeoPoint{*lat, *lng}), QStringLiteral("map tap"));
        else
            handleLongPress(GeoPoint{*lat, *lng});
    } else if (type == "idle") {
        model->onDesktopMapIdle();
    }
}

// Finishes a load: stops the timeout, uncovers the page, lets the model restore its content, then
// sends the scale unit and last the user's position.
QCoro::Task<> DesktopMapContainer::onStyleLoaded()
{
    if (_styleTimer) {
        _timers.cancel(_styleTimer);
        _styleTimer = 0;
    }
    // Must come before onDesktopMapReady(): the setters the model calls on this surface return
    // without sending while the page is not ready.
    setPageReady(true);
    qCDebug(lcMap).noquote() << "Map page: ready for" << _loadedProxyBase;
    emit pageReady();
    QPointer<DesktopMapContainer> self(this);
    // Holds on to the model this load began with, since _mapModel can be rebound during the waits.
    // The guarded pointer turns null if that model is deleted.
    QPointer<MapContainerModel> model(_mapModel);
    if (!model)
        co_return;
    co_await model->onDesktopMapReady();
    if (!self)
        co_return;
    co_await syncScaleUnit();
    if (!self || !model)
        co_return;
    model->flushUserLocation();
}

void DesktopMapContainer::handleLongPress(GeoPoint point)
{
    const qint64 now = _clock.nowMicros();
    // The spacing counts from the last accepted press, because a dropped one returns before the
    // time is stored. With a spacing of s, presses at 0, 0.6s and 1.2s let the first and the third
    // through.
    if (_lastLongPressAtMicros && now - *_lastLongPressAtMicros < kLongPressSpacingMicros)
        return;
    _lastLongPressAtMicros = now;
    if (_mapModel)
        detach(_mapModel->handleMapLongPressAt(point), QStringLiteral("map long press"));
}

// ---------------------------------------------------------------------------------------
// Keyboard panning and the scale unit.

bool DesktopMapContainer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && handleKey(watched, static_cast<const QKeyEvent&>(*event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// True means the map has panned and the key goes no further, since eventFilter then keeps it from
// its receiver. False leaves the event to the widgets as usual.
bool DesktopMapContainer::handleKey(QObject* receiver, const QKeyEvent& event)
{
    if (!_pageReady || event.type() != QEvent::KeyPress)
        return false;
    // Shift is not in this list, so Shift with an arrow still pans.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    int dx = 0;
    int dy = 0;
    switch (event.key()) {
    case Qt::Key_Left:
        // The offset points against the arrow: Left gives (+kKeyboardPanPx, 0), Down gives (0,
        // -kKeyboardPanPx).
        dx = kKeyboardPanPx;
        break;
    case Qt::Key_Right:
        dx = -kKeyboardPanPx;
        break;
    case Qt::Key_Up:
        dy = kKeyboardPanPx;
        break;
    case Qt::Key_Down:
        dy = -kKeyboardPanPx;
        break;
    default:
        return false;
    }
    // Widgets only: a key event passes the window first and then the focus widget.
    const auto* target = qobject_cast<const QWidget*>(receiver);
    // Keys typed in another window, such as a dialog, stay there, and a hidden map does not pan.
    if (!target || !isVisible() || target->window() != window())
        return false;
    // Tests the focus widget rather than the receiver. A key that a text field ignores travels on
    // to its parents and passes this filter again with a parent as receiver; the field still has
    // the focus, so the map leaves the key alone.
    if (QApplication::activePopupWidget() || usesArrowKeys(QApplication::focusWidget()))
        return false;
    panByKeyboard(dx, dy);
    return true;
}

void DesktopMapContainer::panByKeyboard(int dx, int dy)
{
    if (!_pageReady)
        return;
    detach(send(guardedCall(QStringLiteral("panByKeyboard"), {integer(dx), integer(dy)})),
           QStringLiteral("keyboard pan"));
}

// Needs _settings to be set; syncScaleUnit checks that before calling.
QString DesktopMapContainer::scaleUnitScript() const
{
    return guardedCall(QStringLiteral("setScaleUnit"), {string(unitName(_settings->distanceUnit()))});
}

QCoro::Task<> DesktopMapContainer::syncScaleUnit()
{
    // Nothing is lost by returning here before the page is ready, because onStyleLoaded calls this
    // again.
    if (!_pageReady || !_settings)
        co_return;
    co_await send(scaleUnitScript());
}

// ---------------------------------------------------------------------------------------
// Widget plumbing.

bool DesktopMapContainer::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        bindModels();
    return QWidget::event(event);
}

void DesktopMapContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The view and the cover are in no layout, so both are sized by hand to fill the widget.
    _host->view()->setGeometry(rect());
    _cover->setGeometry(rect());
    placeFailure();
}

void DesktopMapContainer::placeFailure()
{
    // Leaves 24 pixels on each side up to a width of 480: a widget 400 wide gives 352, one 1000
    // wide gives 480, and one 30 wide gives 0 instead of a negative width.
    const int width = std::min(480, std::max(0, this->width() - 48));
    // A widget whose height does not depend on its width answers -1 here; the size hint then
    // stands in.
    const int height = _failure->heightForWidth(width) > 0 ? _failure->heightForWidth(width)
                                                           : _failure->sizeHint().height();
    // Centred, but not above the top edge: text 140 high in a widget 100 high would start at -20
    // and is put at 0, so its beginning stays readable.
    _failure->setGeometry((this->width() - width) / 2, std::max(0, (this->height() - height) / 2), width, height);
}

// ---------------------------------------------------------------------------------------
// Page calls.

QCoro::Task<> DesktopMapContainer::send(QString script)
{
    QPointer<DesktopMapContainer> self(this);
    const Outcome<> result = co_await _host->runScript(std::move(script));
    if (!result && self)
        qCDebug(lcMap).noquote() << "Map page: a script did not run:" << result.error();
}

// Collects statements so that a burst costs one script run. The first one schedules the send;
// those that follow before it runs join it and do not move its time.
void DesktopMapContainer::putLiveFeature(const QString& key, QString statement, bool ownPosition)
{
    _liveFeatures.put(key, std::move(statement), ownPosition);
    if (_liveFeaturesScheduled)
        return;
    _liveFeaturesScheduled = true;
    const std::chrono::milliseconds delay = _liveFeatures.delayAt(_clock.nowMicros());
    // At the end of this event-loop turn at the earliest: a burst of one instrument second (a fix
    // per sentence, the vessel table) goes as one.
    if (delay.count() == 0) {
        QTimer::singleShot(0, this, &DesktopMapContainer::sendLiveFeatures);
        return;
    }
    _liveFeaturesTimer = _timers.start(delay, this, [this] {
        _liveFeaturesTimer = 0;
        sendLiveFeatures();
    });
}

void DesktopMapContainer::sendLiveFeatures()
{
    // Cleared first, so that the next statement put schedules a send of its own.
    _liveFeaturesScheduled = false;
    // loadPage does not cancel a scheduled send, so this can run while a new page is still
    // loading. What was collected is then dropped.
    if (!_pageReady || _liveFeatures.isEmpty()) {
        _liveFeatures.clear();
        return;
    }
    detach(send(_liveFeatures.take(_clock.nowMicros())), QStringLiteral("live map features"));
}

// For calls whose value the caller has already stored in the cache. Storing it before the wait
// lets an identical call made meanwhile be skipped; when the script fails, the value is given up
// so that the next call can send it again.
QCoro::Task<> DesktopMapContainer::sendCached(QString script, SentValue* cache, std::optional<QString> key)
{
    QPointer<DesktopMapContainer> self(this);
    const Outcome<> result = co_await _host->runScript(std::move(script));
    // The cache is a member of this widget, so it must not be touched once the widget is gone.
    if (!self || result)
        co_return;
    qCDebug(lcMap).noquote() << "Map page: a layer call did not run:" << result.error();
    cache->forgetIf(key);
}

QCoro::Task<> DesktopMapContainer::setDataRaster(DataRaster raster)
{
    if (!_pageReady)
        co_return;
    const QString key = raster.tileUrlTemplate + QLatin1Char('|') + NumberText::plain(raster.maxTileZoom);
    // The same template and zoom are normally sent once; replaceImmediately sends them again
    // regardless.
    if (_lastRasterKey.matches(key) && !raster.replaceImmediately)
        co_return;
    _lastRasterKey.set(key);
    qCDebug(lcMap).noquote() << "Map page: data raster" << raster.tileUrlTemplate;
    const QString script = call(QStringLiteral("setDataRaster"),
                                {string(raster.tileUrlTemplate), number(raster.maxTileZoom),
                                 boolean(raster.replaceImmediately), boolean(raster.trueColor),
                                 boolean(raster.clarity)});
    co_await sendCached(script, &_lastRasterKey, key);
}

QCoro::Task<> DesktopMapContainer::clearDataRaster()
{
    // Skips the call when the page is known to show no raster, as after a fresh load or an earlier
    // clear.
    if (!_pageReady || _lastRasterKey.isKnownNone())
        co_return;
    _lastRasterKey.set(std::nullopt);
    const QString script = call(QStringLiteral("clearDataRaster"), {});
    // The empty key stands for the cleared state, so a failed clear is forgotten too and can be
    // tried again.
    co_await sendCached(script, &_lastRasterKey, std::nullopt);
}

QCoro::Task<> DesktopMapContainer::setDataContours(std::optional<QString> url, Json filter)
{
    if (!_pageReady)
        co_return;
    const Json urlJson = url ? Json(url->toStdString()) : Json(nullptr);
    // Covers both parts, so a new filter on the same address is sent. The comparison is by text
    // and ordered_json keeps insertion order: the same filter with its members in another order
    // counts as new.
    const QString key = json(Json{{"url", urlJson}, {"filter", filter}});
    if (_lastContoursKey.matches(key))
        co_return;
    _lastContoursKey.set(key);
    const QString script = call(QStringLiteral("setDataContours"), {json(urlJson), json(filter)});
    co_await sendCached(script, &_lastContoursKey, key);
}

QCoro::Task<> DesktopMapContainer::setOverlayContours(std::vector<OverlayContour> overlays)
{
    if (!_pageReady)
        co_return;
    Json list = Json::array();
    for (const OverlayContour& overlay : overlays)
        list.push_back(Json{{"id", overlay.id.toStdString()}, {"url", overlay.url.toStdString()}});
    // The order of the overlays is part of the key, so the same overlays in a different order are
    // sent again. The text serves as the script argument as well.
    const QString key = json(list);
    if (_lastOverlayContoursKey.matches(key))
        co_return;
    _lastOverlayContoursKey.set(key);
    const QString script = call(QStringLiteral("setOverlayContours"), {key});
    co_await sendCached(script, &_lastOverlayContoursKey, key);
}

QCoro::Task<> DesktopMapContainer::setCurrents(std::optional<QString> velocityTileTemplate)
{
    if (!_pageReady)
        co_return;
    // Having no template is remembered and compared like a template, so currents need no separate
    // clear method as the raster does.
    if (_lastCurrentsTemplate.matches(velocityTileTemplate))
        co_return;
    _lastCurrentsTemplate.set(velocityTileTemplate);
    const QString script = guardedCall(QStringLiteral("setCurrents"), {optionalString(velocityTileTemplate)});
    co_await sendCached(script, &_lastCurrentsTemplate, velocityTileTemplate);
}

// Terrain, pitch and camera calls use plain send(): no value is remembered, so repeating a call
// sends it again and a failed one is not retried.
QCoro::Task<> DesktopMapContainer::setTerrain(bool enabled)
{
    if (!_pageReady)
        co_return;
    const QString script = guardedCall(QStringLiteral("setTerrainEnabled"), {boolean(enabled)});
    co_await send(script);
}

QCoro::Task<> DesktopMapContainer::setPitch(double pitchDeg, int durationMs)
{
    if (!_pageReady)
        co_return;
    const QString script = guardedCall(QStringLiteral("setMapPitch"), {number(pitchDeg), integer(durationMs)});
    co_await send(script);
}

QCoro::Task<> DesktopMapContainer::setPitchEnabled(bool enabled)
{
    if (!_pageReady)
        co_return;
    const QString script = guardedCall(QStringLiteral("setPitchEnabled"), {boolean(enabled)});
    co_await send(script);
}

QCoro::Task<> DesktopMapContainer::setUserLocation(GeoPoint position, std::optional<double> headingDeg)
{
    if (!_pageReady)
        co_return;
    // A heading of 0 is kept, while -1, NaN or infinity counts as no heading.
    const std::optional<double> heading = headingDeg && std::isfinite(*headingDeg) && *headingDeg >= 0 ? headingDeg
                                                                                                       : std::nullopt;
    // The position joins the next batch of live features, so this task ends before the page has
    // received it.
    putLiveFeature(QString(),
                   guardedCall(QStringLiteral("setUserLocation"),
                               {number(position.lon), number(position.lat), optionalNumber(heading)}),
                   true);
}

QCoro::Task<> DesktopMapContainer::setSourceData(QString sourceId, Json geoJson)
{
    if (!_pageReady)
        co_return;
    // No co_return after the locals: g++ 12 may destroy a coroutine's locals twice when it returns
    // from a nested scope.
    QString script = guardedCall(QStringLiteral("setSourceData"), {string(sourceId), json(geoJson)});
    // For a live source the task ends as soon as the statement is queued; for the others it lasts
    // until the page has run the script or failed to.
    if (isLiveSource(sourceId))
        putLiveFeature(sourceId, std::move(script));
    else
        co_await send(std::move(script));
}

QCoro::Task<> DesktopMapContainer::setSourceDataText(QString sourceId, std::string geoJsonText)
{
    if (!_pageReady)
        co_return;
    // The text goes into the script unquoted, as an argument of the call, so text that is not JSON
    // could break the whole statement.
    const std::optional<QString> data = jsonText(geoJsonText);
    if (!data) {
        qCWarning(lcMap).noquote() << "Map page: source data for" << sourceId << "is not JSON; not sent";
        co_return;
    }
    QString script = guardedCall(QStringLiteral("setSourceData"), {string(sourceId), *data});
    if (isLiveSource(sourceId))
        putLiveFeature(sourceId, std::move(script));
    else
        co_await send(std::move(script));
}

QCoro::Task<> DesktopMapContainer::flyTo(GeoPoint target, std::optional<double> zoom, int durationMs)
{
    if (!_pageReady)
        co_return;
    // Longitude goes before latitude, as in setUserLocation. Swapped values would still run and
    // just fly to the wrong place.
    const QString script = guardedCall(QStringLiteral("flyToLngLat"), {number(target.lon), number(target.lat),
                                                                       optionalNumber(zoom), integer(durationMs)});
    co_await send(script);
}

QCoro::Task<> DesktopMapContainer::fitBounds(GeoBox bounds, int durationMs)
{
    if (!_pageReady)
        co_return;
    // The corners go as west, south, east, north: a box from 4 to 6 east and 52 to 54 north is
    // sent as 4, 52, 6, 54.
    const QString script = guardedCall(QStringLiteral("fitBounds"),
                                       {number(bounds.west), number(bounds.south), number(bounds.east),
                                        number(bounds.north), integer(durationMs)});
    co_await send(script);
}

// Gives nullopt when the page is not ready, the widget went away during the wait, the script
// failed or the answer is no finite number.
QCoro::Task<std::optional<double>> DesktopMapContainer::getZoom()
{
    if (!_pageReady)
        co_return std::nullopt;
    QPointer<DesktopMapContainer> self(this);
    const Outcome<QVariant> result = co_await _host->evaluate(
        QStringLiteral("window.map ? window.map.getZoom() : null"));
    if (!self || !result)
        co_return std::nullopt;
    const QVariant& value = *result;
    bool ok = false;
    double zoom = 0;
    // The zoom may come back as an integer or a floating-point type, or as text: " 5.5 " gives
    // 5.5, while "null" fails to convert and gives nullopt.
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Float
        || type == QMetaType::UInt || type == QMetaType::ULongLong)
        zoom = value.toDouble(&ok);
    else if (value.isValid())
        zoom = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(zoom))
        co_return std::nullopt;
    co_return zoom;
}

QCoro::Task<std::optional<QString>> DesktopMapContainer::queryRouteAt(GeoPoint point)
{
    if (!_pageReady)
        co_return std::nullopt;
    QPointer<DesktopMapContainer> self(this);
    // The && makes the expression undefined, not an error, when the page has no such function.
    const Outcome<QVariant> result = co_await _host->evaluate(
        QStringLiteral("window.queryRouteAtLngLat && window.queryRouteAtLngLat(") + number(point.lon)
        + QStringLiteral(", ") + number(point.lat) + QLatin1Char(')'));
    if (!self || !result || !result->isValid())
        co_return std::nullopt;
    QString text = result->toString();
    // Text may arrive with its JSON quotes, so "r12" in quotes becomes r12. Quotes inside the text
    // go as well.
    if (result->typeId() == QMetaType::QString)
        text.remove(QLatin1Char('"'));
    text = text.trimmed();
    // An empty answer or the word null means that no route lies at the point.
    if (text.isEmpty() || text == QLatin1String("null"))
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<> DesktopMapContainer::hoverAtScreen(double x, double y)
{
    if (!_pageReady)
        co_return;
    // The coordinates are passed on as given, with no scaling on this side.
    const QString script = guardedCall(QStringLiteral("hoverAtScreen"), {number(x), number(y)});
    co_await send(script);
}
