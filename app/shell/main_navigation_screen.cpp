#include "app/shell/main_navigation_screen.h"

#include "app/map/map_container_model.h"
#include "app/map/map_view_model_adapter.h"
#include "app/shell/position_feeds.h"
#include "app/shell/standin_services.h"
#include "app/shell/team_feeds.h"
#include "app/startup/desktop_gpx_intake.h"
#include "core/data/services/instruments/links/serial_port_backend.h"
#include "core/data/services/instruments/tracing_instruments_telemetry.h"
#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/services/location/platform_location.h"
#include "core/data/services/marks/marks_telemetry.h"
#include "core/data/services/team/team_events_service.h"
#include "core/data/services/team/team_share_service.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/marks/view_models/gpx_path_import.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/navigation/view_models/ais_service_vessel_feed.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/curves.h"
#include "core/ui/widgets/layout/glass_header.h"
#include "core/ui/widgets/layout/menu_button.h"
#include "core/ui/widgets/style/rounded_path.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/log_categories.h"
#include "core/utils/service_scope.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr AppIcon kExplore{0xe87a};
constexpr AppIcon kMenuBook{0xea19};
constexpr AppIcon kInfoOutline{0xe88f};
constexpr AppIcon kInfo{0xe88e};
constexpr AppIcon kSettings{0xe8b8};

// The paper-coloured veil of the species transition; never takes pointer input.
class Veil final : public QWidget {
public:
    explicit Veil(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (opacity <= 0)
            return;
        QPainter painter(this);
        painter.setOpacity(opacity);
        painter.fillRect(rect(), QColor::fromRgba(MainNavigationScreen::kPaper));
    }
};

// Behind the open drawer: a light dim that closes the drawer when pressed.
class Scrim final : public QWidget {
public:
    Scrim(QWidget* parent, std::function<void()> onPress) : QWidget(parent), _onPress(std::move(onPress)) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0x8A)); }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        _onPress();
    }

private:
    std::function<void()> _onPress;
};

// The drawer's face: paper, square on the window side, rounded on the other two corners.
class DrawerPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double r = AppScale::of(this, 20);
        painter.fillPath(CornerRadii::right(r).path(rect()), QColor::fromRgba(MainNavigationScreen::kPaper));
    }
};

// The page of a destination whose screen is not part of the program yet: its title under the
// glass header band, with the menu button to open the drawer.
class PlaceholderPage final : public QWidget {
public:
    PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(MainNavigationScreen::kPaper));
        setPalette(palette);
        TextStyle style;
        style.size = AppScale::of(parent, 22);
        style.weight = 600;
        style.color = QColor(0xFF1A1A1A);
        auto* text = new StyledText(title, style, this);
        text->setObjectName(QStringLiteral("PageTitle"));
        text->setAlignment(Qt::AlignCenter);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(text, 1);
        new GlassHeader(AppScale::of(parent, 60), this);
        new MenuButton(this);
    }
};

QString tabTitle(const AppLocalizations* texts, int tab)
{
    static const char* const kFallback[] = {"Chart", "Fish Guide", "App Info", "Settings"};
    if (!texts)
        return QString::fromLatin1(kFallback[tab]);
    switch (tab) {
    case 0: return texts->navChart();
    case 1: return texts->navFishGuide();
    case 2: return texts->navAppInfo();
    default: return texts->navSettings();
    }
}

} // namespace

MainNavigationScreen::MainNavigationScreen(Dependencies deps, QWidget* parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _scope(new ServiceScope(this))
{
    setObjectName(QStringLiteral("MainNavigationScreen"));
    setAcceptDrops(true);
    SettingsViewModel* settings = ServiceScope::find<SettingsViewModel>(parent);
    Q_ASSERT(settings);
    // A new point's title in the user's language, read when the point is made.
    const auto pointTitle = [this](int number) {
        const LocalizationScope* localization = LocalizationScope::nearest(this);
        return localization && localization->catalogue() ? localization->catalogue()->pointDefaultName(number)
                                                         : QStringLiteral("Point #%1").arg(number);
    };

    // Made in a fixed order; the scope destroys what it owns in reverse. The point-details view
    // model takes its place in this order when it is part of the program.
    const bool realPositioning = _deps.platformLocation && !_deps.location && !_deps.breadcrumbs;
    OwnLocationFeed* location = _deps.location;
    OwnLocationService* ownLocation = nullptr;
    if (realPositioning) {
        PlatformLocation* platform = _scope->provide(_deps.platformLocation());
        ownLocation = _scope->provide(std::make_unique<OwnLocationService>(*platform, _deps.clock, _deps.timers));
        location = _scope->provide<OwnLocationFeed>(std::make_unique<OwnLocationFeedOf>(*ownLocation));
    } else if (!location) {
        location = _scope->provide<OwnLocationFeed>(std::make_unique<StandInOwnLocation>());
    } else {
        _scope->provideExternal<OwnLocationFeed>(location);
    }
    _annotations = _scope->provide(std::make_unique<AnnotationViewModel>(_deps.preferences));
    _annotations->onSaved = [](const MapAnnotation& point) {
        MarksTelemetry::trackAnnotationSaved(point.id, point.title, point.point);
    };
    InstrumentsViewModel* instruments = nullptr;
    if (realPositioning) {
        AnnotationViewModel* points = _annotations;
        instruments = _scope->provide(std::make_unique<InstrumentsViewModel>(
            [points] { return points->experimentalFeaturesEnabled(); }, *ownLocation,
            InstrumentsEnvironment{_deps.preferences, _deps.clock, _deps.timers, LibSerialPortBackend::instance(),
                                   TracingInstrumentsTelemetry::instance()}));
        ownLocation->attachExternalSource(instruments->positions());
    }
    BreadcrumbTrackFeed* breadcrumbs = _deps.breadcrumbs;
    if (realPositioning) {
        auto* track = _scope->provide(std::make_unique<BreadcrumbDataService>(_deps.preferences, _deps.clock));
        breadcrumbs = _scope->provide<BreadcrumbTrackFeed>(std::make_unique<BreadcrumbTrackFeedOf>(*track));
    } else if (!breadcrumbs) {
        breadcrumbs = _scope->provide<BreadcrumbTrackFeed>(std::make_unique<StandInBreadcrumbs>());
    } else {
        _scope->provideExternal<BreadcrumbTrackFeed>(breadcrumbs);
    }
    auto* reticle = _scope->provide(std::make_unique<ReticleViewModel>(_deps.layers, _deps.clock));
    auto* disclaimer = _scope->provide(std::make_unique<DisclaimerViewModel>(_deps.preferences));
    HeadsUpDisplayFeed* hud = _deps.hud;
    if (!hud)
        hud = _scope->provide<HeadsUpDisplayFeed>(std::make_unique<StandInHeadsUpDisplay>());
    else
        _scope->provideExternal<HeadsUpDisplayFeed>(hud);
    auto* routes = _scope->provide(
        std::make_unique<RouteViewModel>(*_annotations, pointTitle, *settings, _deps.preferences, _deps.clock));
    AisVesselFeed* ais = _deps.ais;
    if (ais)
        _scope->provideExternal<AisVesselFeed>(ais);
    else if (instruments)
        ais = _scope->provide<AisVesselFeed>(
            std::make_unique<AisServiceVesselFeed>(instruments->aisService(), _deps.timers));
    else
        ais = _scope->provide<AisVesselFeed>(std::make_unique<StandInAisVessels>());

    // Team sharing and its event channel, when the application scope offers them.
    if (TeamShareService* share = ServiceScope::find<TeamShareService>(parent))
        _teamSync = std::make_unique<TeamShareFeed>(*share);
    if (TeamEventsService* events = ServiceScope::find<TeamEventsService>(parent))
        _teamEvents = std::make_unique<TeamEventsFeedOf>(*events);

    QPointer<MainNavigationScreen> self(this);
    _navigation = _scope->provide(std::make_unique<MainNavigationViewModel>(MainNavigationViewModel::Services{
        .annotations = *_annotations,
        .routes = *routes,
        .settings = *settings,
        .location = *location,
        .breadcrumbs = *breadcrumbs,
        .hud = *hud,
        .ais = *ais,
        .clock = _deps.clock,
        .timers = _deps.timers,
        .teamSync = [self]() -> TeamSyncFeed* { return self ? self->_teamSync.get() : nullptr; },
        .teamEvents = [self]() -> TeamEventsFeed* { return self ? self->_teamEvents.get() : nullptr; },
    }));
    _mapViewModel = _scope->provide(std::make_unique<MapViewModel>(
        MapViewModel::Services{
            .layers = _deps.layers,
            .preferences = _deps.preferences,
            .clock = _deps.clock,
            .timers = _deps.timers,
            .proxyPort = _deps.proxyPort,
            .inFlightTileCount = _deps.inFlightTileCount,
            .reticle = *reticle,
            .annotations = *_annotations,
            .routes = *routes,
            .settings = *settings,
            .disclaimer = *disclaimer,
        },
        _navigation->mapCallbacks(pointTitle)));
    _navigation->attachMap(*_mapViewModel);
    _scope->provide<MapContainerModel>(std::make_unique<MapViewModelAdapter>(*_mapViewModel));

    connect(_navigation, &MainNavigationViewModel::changed, this, &MainNavigationScreen::sync);
    connect(_navigation, &MainNavigationViewModel::closeDrawerRequested, this, &MainNavigationScreen::closeDrawer);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, _navigation,
                &MainNavigationViewModel::didChangeAppLifecycleState);

    _gpxImport = std::make_unique<GpxPathImport>(GpxPathImport::Screen{
        .annotations = *_annotations,
        .routes = *routes,
        .map = *_mapViewModel,
        .isShown = [self] { return self && self->_navigation->isMounted(); },
        .showMapTab = [self] {
            if (self)
                self->_navigation->selectTab(MainNavigationViewModel::kMapTab);
        },
    });

    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("ShellContent"));
    rebuildMapScreen();
    _veil = new Veil(_content);
    _veil->setObjectName(QStringLiteral("SpeciesVeil"));
    _veilAnimation = new QVariantAnimation(this);
    _veilAnimation->setEasingCurve(Curves::easeInOut());
    connect(_veilAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        static_cast<Veil*>(_veil)->opacity = value.toDouble();
        _veil->update();
    });

    _scrim = new Scrim(this, [this] { closeDrawer(); });
    _scrim->hide();
    _drawer = new DrawerPanel(this);
    _drawer->setObjectName(QStringLiteral("NavigationDrawer"));
    _drawer->hide();
    buildDrawer();

    // The drawer's texts follow the language.
    if (const LocalizationScope* localization = LocalizationScope::nearest(this))
        connect(localization, &LocalizationScope::catalogueChanged, this, &MainNavigationScreen::retranslate);

    _navigation->start();
    if (!_deps.gpxIntakeName.isEmpty()) {
        _intake = new DesktopGpxIntake(_deps.gpxIntakeName, this);
        const Outcome<> listening = _intake->listen(_deps.arguments, [self](const QString& path) {
            if (self)
                self->_gpxImport->importPath(path);
        });
        if (!listening)
            qCWarning(lcShell).noquote() << "GPX intake not listening:" << listening.error();
    }
    sync();
}

MainNavigationScreen::~MainNavigationScreen()
{
    delete _intake;
    _intake = nullptr;
    _navigation->dispose();
    // The views go before the view models they are bound to.
    delete _drawer;
    delete _scrim;
    delete _content;
    _mapScreen = nullptr;
}

bool MainNavigationScreen::drawerOpen() const
{
    return _drawer && _drawer->isVisible();
}

double MainNavigationScreen::veilOpacity() const
{
    return veilShown() ? static_cast<Veil*>(_veil)->opacity : 0;
}

bool MainNavigationScreen::veilShown() const
{
    return _veil && !_veil->isHidden();
}

void MainNavigationScreen::openStartDrawer()
{
    _scrim->show();
    _scrim->raise();
    _drawer->show();
    _drawer->raise();
    layoutChildren();
    auto* slide = new QPropertyAnimation(_drawer, "pos", _drawer);
    slide->setDuration(250);
    slide->setEasingCurve(Curves::easeOutCubic());
    slide->setStartValue(QPoint(-_drawer->width(), 0));
    slide->setEndValue(QPoint(0, 0));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainNavigationScreen::openEndDrawer()
{
    // In a right-to-left layout too the drawer comes in from the left edge of the window.
    openStartDrawer();
}

void MainNavigationScreen::closeDrawer()
{
    _drawer->hide();
    _scrim->hide();
}

void MainNavigationScreen::buildDrawer()
{
    qDeleteAll(_drawer->children());
    _entries.clear();
    const LocalizationScope* localization = LocalizationScope::nearest(this);
    const AppLocalizations* texts = localization ? localization->catalogue() : nullptr;
    auto* list = new QVBoxLayout(_drawer);
    const int side = qRound(AppScale::navIconGap(this));
    list->setContentsMargins(side, qRound(AppScale::of(this, 10)), side, qRound(AppScale::of(this, 8)));
    list->setSpacing(qRound(AppScale::navItemGap(this)));
    const AppIcon icons[4][2] = {{kExplore, kExplore}, {kMenuBook, kMenuBook}, {kInfoOutline, kInfo}, {kSettings, kSettings}};
    for (int tab = 0; tab < MainNavigationViewModel::kTabCount; ++tab) {
        const bool selected = tab == _navigation->selectedTab();
        auto* entry = new SidebarNavItem(tabTitle(texts, tab), std::nullopt, icons[tab][selected ? 1 : 0], selected,
                                         [this, tab] { _navigation->selectTab(tab); }, _drawer);
        list->addWidget(entry);
        _entries << entry;
    }
    list->addStretch(1);
}

void MainNavigationScreen::rebuildMapScreen()
{
    const bool visible = _navigation->selectedTab() == MainNavigationViewModel::kMapTab;
    // A new key: the map screen, its container and its page are made anew.
    delete _mapScreen;
    _mapScreen = new MapScreen(MapScreen::Inputs{_deps.inFlightTileCount, _deps.attribution}, _content);
    _mapScreen->lower();
    _mapScreen->setGeometry(_content->rect());
    _mapScreen->setVisible(visible);
    _mapScreenKey = _navigation->mapRemountCount();
}

void MainNavigationScreen::showPage(int tab)
{
    // The outgoing page fades out and is dropped; the incoming one fades in above it.
    if (QWidget* old = _page) {
        auto* effect = new QGraphicsOpacityEffect(old);
        old->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", old);
        fade->setDuration(kPageFadeMs);
        fade->setEasingCurve(QEasingCurve::InCubic);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QAbstractAnimation::finished, old, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        old->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _page = nullptr;
    _pageTab = tab;
    if (tab == MainNavigationViewModel::kMapTab)
        return;
    QWidget* page = _deps.pages ? _deps.pages(tab, _content) : nullptr;
    if (!page) {
        const LocalizationScope* localization = LocalizationScope::nearest(this);
        page = new PlaceholderPage(tabTitle(localization ? localization->catalogue() : nullptr, tab), _content);
    }
    page->setObjectName(QStringLiteral("TabPage%1").arg(tab));
    page->setGeometry(_content->rect());
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0);
    page->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", page);
    fade->setDuration(kPageFadeMs);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Drop the effect once shown: the page draws directly again.
    connect(fade, &QAbstractAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    page->show();
    page->raise();
    _page = page;
}

void MainNavigationScreen::sync()
{
    if (_navigation->mapRemountCount() != _mapScreenKey)
        rebuildMapScreen();
    const int tab = _navigation->selectedTab();
    const bool onMap = tab == MainNavigationViewModel::kMapTab;
    // Hidden, not destroyed: the map page and its state survive the other tabs.
    _mapScreen->setVisible(onMap);
    if (tab != _pageTab)
        showPage(tab);
    if (_entries.size() == MainNavigationViewModel::kTabCount && !_entries[tab]->isSelected())
        buildDrawer();

    // The veil only over the map tab.
    _veil->setVisible(onMap);
    const double target = _navigation->veil() ? kVeilOpacity : 0.0;
    if (_veilAnimation->endValue().toDouble() != target || _veilAnimation->state() == QAbstractAnimation::Stopped) {
        _veilAnimation->stop();
        _veilAnimation->setDuration(_navigation->veil() ? kVeilInMs : kVeilOutMs);
        _veilAnimation->setStartValue(static_cast<Veil*>(_veil)->opacity);
        _veilAnimation->setEndValue(target);
        _veilAnimation->start();
    }
    _veil->raise();
    if (_page)
        _page->raise();
    update();
}

void MainNavigationScreen::layoutChildren()
{
    _content->setGeometry(rect());
    if (_mapScreen)
        _mapScreen->setGeometry(_content->rect());
    if (_page)
        _page->setGeometry(_content->rect());
    _veil->setGeometry(_content->rect());
    _scrim->setGeometry(rect());
    _drawer->setGeometry(_drawer->x(), 0, qRound(AppScale::navDrawerWidth(this)), height());
}

void MainNavigationScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void MainNavigationScreen::paintEvent(QPaintEvent*)
{
    const bool onMap = _navigation->selectedTab() == MainNavigationViewModel::kMapTab;
    QPainter(this).fillRect(rect(), QColor::fromRgba(onMap ? kMapBackground : kPaper));
}

void MainNavigationScreen::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainNavigationScreen::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    importDroppedPaths(paths);
    event->acceptProposedAction();
}

void MainNavigationScreen::importDroppedPaths(const QStringList& paths)
{
    for (const QString& path : paths) {
        // Other files are ignored without a message.
        if (path.toLower().endsWith(QLatin1String(".gpx")))
            _gpxImport->importPath(path);
    }
}

void MainNavigationScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange && _drawer)
        buildDrawer();
    QWidget::changeEvent(event);
}

void MainNavigationScreen::retranslate()
{
    buildDrawer();
}
