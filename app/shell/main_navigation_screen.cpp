/*
 * Builds the application shell: a map screen that stays in place under the other tabs, at most one
 * page above it, a drawer for choosing the tab, and the GPX import. The navigation view model
 * holds the selected tab, and a drawer entry only changes it there. Its changed signal leads to
 * sync(), which brings map, page, drawer entries and veil in line. Map, page and veil are children
 * of the content widget, while scrim, drawer and banner lie on the shell itself, so what covers
 * what depends on the order of the raise() calls.
 */
#include "app/shell/main_navigation_screen.h"

#include "app/shell/desktop_app_info_screen.h"
#include "core/ui/species/views/fish_guide_screen.h"
#include "core/ui/widgets/style/icon_view.h"
#include "core/utils/async/detach.h"

#include "app/shell/desktop_share_sink.h"
#include "app/shell/settings_sections.h"

#include "core/data/services/sharing/gpx_importer.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/info/views/experimental_pre_release_banner.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/gpx_path_import.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/layout/glass_header.h"
#include "core/ui/widgets/layout/menu_button.h"
#include "core/ui/widgets/layout/snack_bar.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/curves.h"
#include "core/ui/widgets/style/rounded_path.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"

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

// The paper-coloured veil of the species transition; never takes pointer input.
class Veil final : public QWidget {
public:
    explicit Veil(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // On the map tab the veil stays shown even at opacity 0, so a fully faded veil must leave
        // the map untouched.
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
        // Accepting the press keeps it from being offered on to the shell below the scrim.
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

// Without a catalogue `tab` is used directly as an index, so it must lie between 0 and 3, and the
// fallback titles must keep the order of the tab numbers: 1 gives "Fish Guide". With a catalogue,
// a number outside 0 to 2 gives the settings title.
QString tabTitle(const AppLocalizations* texts, int tab)
{
    static const char* const kFallback[] = {"Chart", "Fish Guide", "App Info", "Settings"};
    if (!texts)
        return QString::fromLatin1(kFallback[tab]);
    switch (tab) {
    case 0:
        return texts->navChart();
    case 1:
        return texts->navFishGuide();
    case 2:
        return texts->navAppInfo();
    default:
        return texts->navSettings();
    }
}

} // namespace

namespace {

// The outgoing page as it last looked, fading out; takes no pointer input.
class FadingPicture final : public QWidget {
public:
    FadingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), _picture(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setOpacity(double opacity)
    {
        _opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(_opacity);
        // Drawn into the whole rectangle, so a picture grabbed at a higher pixel density still
        // covers just the area of the page it replaces.
        painter.drawPixmap(rect(), _picture);
    }

private:
    QPixmap _picture;
    double _opacity = 1;
};

// The chart's services with a new point's title in the user's language, read when the point is
// made (from the localization above `screen`).
ChartViewModels::Services withPointTitle(ChartViewModels::Services services, const QWidget* screen)
{
    // A title function that came with the services is kept. The one made here falls back to "Point
    // #3" for number 3 when there is no catalogue. It holds a plain pointer, so it must not be
    // called once the screen is gone.
    if (!services.pointTitle) {
        services.pointTitle = [screen](int number) {
            const LocalizationScope* localization = LocalizationScope::nearest(screen);
            return localization && localization->catalogue() ? localization->catalogue()->pointDefaultName(number)
                                                             : QStringLiteral("Point #%1").arg(number);
        };
    }
    return services;
}

} // namespace

// The order of the steps matters: the share sink is in the scope before the screens are built, and
// sync() comes last because it uses the map screen, the veil and its animation without checking
// for null. While `_chart` is being initialised the shell is not finished, so withPointTitle()
// only stores the pointer.
MainNavigationScreen::MainNavigationScreen(Dependencies deps, QWidget* parent)
    : QWidget(parent)
    , _chart(withPointTitle(std::move(deps.chart), this), this)
    , _attribution(std::move(deps.attribution))
    , _deployment(std::move(deps.deployment))
{
    setObjectName(QStringLiteral("MainNavigationScreen"));
    setAcceptDrops(true);
    MainNavigationViewModel& navigation = _chart.navigation();
    connect(&navigation, &MainNavigationViewModel::changed, this, &MainNavigationScreen::sync);
    connect(&navigation, &MainNavigationViewModel::closeDrawerRequested, this, &MainNavigationScreen::closeDrawer);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, &navigation,
                &MainNavigationViewModel::didChangeAppLifecycleState);

    // The callbacks below can be called after the shell is gone, for instance when a file dialog
    // or an import ends late. The guarded pointer is null by then, and they do nothing or give a
    // fallback.
    QPointer<MainNavigationScreen> self(this);
    ShareSink* share = deps.share;
    if (!share) {
        // Made only when the caller brought no sink. The title is looked up when the sink asks for
        // it, so it follows a language change.
        _ownShareSink = std::make_unique<DesktopShareSink>(this, [self] {
            const LocalizationScope* localization = self ? LocalizationScope::nearest(self) : nullptr;
            return localization && localization->catalogue() ? localization->catalogue()->settingsExport()
                                                             : QStringLiteral("Export");
        });
        share = _ownShareSink.get();
    }
    _chart.scope().provideExternal<ShareSink>(share);
    // The importer reaches the shell only through these members. isShown answers false both after
    // the shell's end and while the navigation is not mounted.
    _gpxImport = std::make_unique<GpxPathImport>(GpxPathImport::Screen{
        .store = _chart.services().preferences,
        .annotations = _chart.annotations(),
        .routes = _chart.routes(),
        .map = _chart.map(),
        .isShown = [self] { return self && self->navigation().isMounted(); },
        .showMapTab =
            [self] {
                if (self)
                    self->navigation().selectTab(MainNavigationViewModel::kMapTab);
            },
        .showTooManyPoints =
            [self] {
                const LocalizationScope* localization = self ? LocalizationScope::nearest(self) : nullptr;
                // Without a catalogue there is no fallback text here, and the message is left out.
                if (localization && localization->catalogue())
                    SnackBar::show(self, localization->catalogue()->gpxImportTooManyPoints(GpxImporter::kMaxPoints));
            },
    });

    _content = std::make_unique<QWidget>(this);
    _content->setObjectName(QStringLiteral("ShellContent"));
    // The map screen is made before the veil, so the veil, as the later child, starts above it. A
    // later rebuild gets the same order through lower().
    rebuildMapScreen();
    _veil = new Veil(_content.get());
    _veil->setObjectName(QStringLiteral("SpeciesVeil"));
    _veilAnimation = new QVariantAnimation(_veil);
    _veilAnimation->setEasingCurve(Curves::easeInOut());
    // The opacity is a plain member of Veil, so changing it repaints nothing by itself; the
    // update() is needed for each step of the fade.
    connect(_veilAnimation, &QVariantAnimation::valueChanged, _veil, [this](const QVariant& value) {
        static_cast<Veil*>(_veil)->opacity = value.toDouble();
        _veil->update();
    });

    _scrim = std::make_unique<Scrim>(this, [this] { closeDrawer(); });
    _scrim->hide();
    _drawer = std::make_unique<DrawerPanel>(this);
    _drawer->setObjectName(QStringLiteral("NavigationDrawer"));
    _drawer->hide();
    buildDrawer();
    // The end drawer of a right-to-left layout keeps the toolkit's edge swipe: presses anywhere
    // in the window are looked at before the view under them takes them.
    QCoreApplication::instance()->installEventFilter(this);

    // The drawer's texts follow the language.
    if (const LocalizationScope* localization = LocalizationScope::nearest(this))
        connect(localization, &LocalizationScope::catalogueChanged, this, &MainNavigationScreen::retranslate);

    connect(&_chart.annotations(), &AnnotationViewModel::changed, this, &MainNavigationScreen::syncBanner);
    syncBanner();

    navigation.start([this, self, &deps] {
        if (!deps.gpxIntake)
            return;
        _intake = deps.gpxIntake([self](const QString& path) {
            if (self)
                detach(self->_gpxImport->importPath(path), QStringLiteral("importing a GPX file"));
        });
    });
    // Shows the starting state even if start() has not signalled a change.
    sync();
}

// The members go in reverse order: the views, the GPX intake and import, then the view models.
MainNavigationScreen::~MainNavigationScreen() = default;

bool MainNavigationScreen::drawerOpen() const
{
    // True from the first moment of a slide or pull, not only at its end. It is also false while
    // the shell itself is not shown, because isVisible() takes the parents into account.
    return _drawer && _drawer->isVisible();
}

double MainNavigationScreen::veilOpacity() const
{
    return veilShown() ? static_cast<Veil*>(_veil)->opacity : 0;
}

bool MainNavigationScreen::veilShown() const
{
    // isHidden() looks at the veil's own flag only, so the answer follows sync() even before the
    // window is on the screen.
    return _veil && !_veil->isHidden();
}

// layoutChildren() has to run before the move, because it gives the drawer the width from which
// the start position is taken: a width of 300 starts it at x -300, just outside the window, and
// the slide ends at 0. The raises put the drawer over the scrim and the banner over both.
void MainNavigationScreen::openStartDrawer()
{
    _scrim->show();
    _scrim->raise();
    _drawer->show();
    _drawer->raise();
    if (_banner)
        _banner->raise();
    layoutChildren();
    _drawer->move(-_drawer->width(), 0);
    settleDrawerOpen();
}

// Slides from wherever the drawer stands, so it serves a full opening as well as the end of a
// pull: let go at x -100, the drawer covers the last 100 pixels in the same 250 ms.
void MainNavigationScreen::settleDrawerOpen()
{
    auto* slide = new QPropertyAnimation(_drawer.get(), "pos", _drawer.get());
    slide->setDuration(250);
    slide->setEasingCurve(Curves::easeOutCubic());
    slide->setStartValue(_drawer->pos());
    slide->setEndValue(QPoint(0, 0));
    connect(slide, &QAbstractAnimation::finished, this, &MainNavigationScreen::reportOpenDrawer);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainNavigationScreen::reportOpenDrawer()
{
    // Where the open drawer and each entry's icon and title stand on the screen, for tests of the
    // running program (mirrored in a right-to-left language).
    const QRect drawer(_drawer->mapToGlobal(QPoint(0, 0)), _drawer->size());
    // QRect::right() is the last pixel inside, so a drawer at x 0 with width 300 is logged as
    // 0-299. The lower y of an entry below is taken the same way, with height() - 1.
    qCDebug(lcShell).noquote() << QStringLiteral("Drawer: open at x %1-%2").arg(drawer.left()).arg(drawer.right());
    for (SidebarNavItem* entry : std::as_const(_entries)) {
        const QWidget* icon = entry->findChild<IconView*>();
        const QWidget* title = entry->titleText();
        if (!icon || !title)
            continue;
        const QRect i(icon->mapToGlobal(QPoint(0, 0)), icon->size());
        const QRect t(title->mapToGlobal(QPoint(0, 0)), title->size());
        qCDebug(lcShell).noquote() << QStringLiteral("Drawer: entry \"%1\" icon at x %2-%3, title at x %4-%5, y %6-%7")
                                          .arg(entry->titleText()->text())
                                          .arg(i.left())
                                          .arg(i.right())
                                          .arg(t.left())
                                          .arg(t.right())
                                          .arg(entry->mapToGlobal(QPoint(0, 0)).y())
                                          .arg(entry->mapToGlobal(QPoint(0, entry->height() - 1)).y());
    }
}

// Places the drawer for an openness from 0, fully outside, to 1, fully open. With a width of 300,
// an openness of 0.25 gives x -225, so 75 pixels show. Only the first step of a pull shows and
// raises the widgets; the later ones find the drawer open and just move it.
void MainNavigationScreen::pullDrawer(double openness)
{
    if (!drawerOpen()) {
        _scrim->show();
        _scrim->raise();
        _drawer->show();
        _drawer->raise();
        if (_banner)
            _banner->raise();
        layoutChildren();
    }
    _drawer->move(qRound(-_drawer->width() * (1 - openness)), 0);
}

// Follows the edge swipe: a press arms it, moves pull the drawer as soon as move() gives an
// openness, and the release settles or closes it. The press itself is passed on, so a plain click
// near the edge still reaches the view under it.
bool MainNavigationScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The filter sits on the application and sees the events of all its objects, so the cheap
    // check of the type comes first.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    // Qt also delivers mouse events to the native window object, which is not a QWidget and drops
    // out here. Widgets of other windows, such as dialogs, are left alone by the window
    // comparison.
    auto* target = qobject_cast<QWidget*>(watched);
    // An event a view ignores is offered to its parents and reaches the filter again: the
    // gesture's steps are the same for each offer.
    if (!target || target->window() != window() || !isVisible())
        return QWidget::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A mouse event's own position is relative to the widget it goes to. Mapping the global one
    // gives the swipe the shell's coordinates, whichever view is under the pointer.
    const QPointF at = mapFromGlobal(mouse->globalPosition());
    _edgeSwipe.setDrawerWidth(AppScale::navDrawerWidth(this));
    if (type == QEvent::MouseButtonPress) {
        // Only the end drawer (a right-to-left layout) has the swipe, and only while it is shut.
        if (mouse->button() == Qt::LeftButton && layoutDirection() == Qt::RightToLeft && !drawerOpen())
            _edgeSwipe.press(at);
        return QWidget::eventFilter(watched, event);
    }
    if (type == QEvent::MouseMove) {
        // A move without the left button held is mere hovering and must not pull the drawer.
        if (!(mouse->buttons() & Qt::LeftButton))
            return QWidget::eventFilter(watched, event);
        const std::optional<double> openness = _edgeSwipe.move(at);
        if (!openness)
            return QWidget::eventFilter(watched, event);
        pullDrawer(*openness);
        return true; // the pull is the swipe's, not the map's
    }
    // Read before release(), so that the answer is about the gesture now ending. A release that
    // ends a swipe is kept from the view below, as its moves were; an empty result leaves the
    // drawer as it is.
    const bool wasSwiping = _edgeSwipe.isSwiping();
    const std::optional<bool> open = _edgeSwipe.release(at);
    if (open) {
        if (*open)
            settleDrawerOpen();
        else
            closeDrawer();
    }
    return wasSwiping || QWidget::eventFilter(watched, event);
}

void MainNavigationScreen::openEndDrawer()
{
    // In a right-to-left layout too the drawer comes in from the left edge of the window.
    openStartDrawer();
}

// Hides both at once, without a slide. Calling it with the drawer already shut changes nothing, so
// callers need not check.
void MainNavigationScreen::closeDrawer()
{
    _drawer->hide();
    _scrim->hide();
}

void MainNavigationScreen::buildDrawer()
{
    qDeleteAll(_drawer->children());
    _entries.clear();
    // Before the shell stands below a localization scope there is no catalogue, and the entries
    // get the English titles of tabTitle().
    const LocalizationScope* localization = LocalizationScope::nearest(this);
    const AppLocalizations* texts = localization ? localization->catalogue() : nullptr;
    auto* list = new QVBoxLayout(_drawer.get());
    const int side = qRound(AppScale::navIconGap(this));
    list->setContentsMargins(side, qRound(AppScale::of(this, 10)), side, qRound(AppScale::of(this, 8)));
    list->setSpacing(qRound(AppScale::navItemGap(this)));
    // Not selected: the outlined icon; selected: the filled one.
    const AppIcon icons[4][2] = {{AppIcons::kExploreOutlined, AppIcons::kExplore},
                                 {AppIcons::kMenuBookOutlined, AppIcons::kMenuBook},
                                 {AppIcons::kInfoOutline, AppIcons::kInfo},
                                 {AppIcons::kSettingsOutlined, AppIcons::kSettings}};
    // The entries are added in tab order, which sync() relies on when it reads `_entries[tab]`.
    // Their action only selects the tab; the page change follows from the view model's signal.
    for (int tab = 0; tab < MainNavigationViewModel::kTabCount; ++tab) {
        const bool selected = tab == navigation().selectedTab();
        auto* entry = new SidebarNavItem(
            tabTitle(texts, tab), std::nullopt, icons[tab][selected ? 1 : 0], selected,
            [this, tab] { navigation().selectTab(tab); }, _drawer.get());
        list->addWidget(entry);
        _entries << entry;
    }
    list->addStretch(1);
}

void MainNavigationScreen::rebuildMapScreen()
{
    // A remount can come while another tab is open. The new map must then stay hidden, or it would
    // show behind the page.
    const bool visible = navigation().selectedTab() == MainNavigationViewModel::kMapTab;
    // A new key: the map screen, its container and its page are made anew.
    delete _mapScreen;
    _mapScreen = new MapScreen(MapScreen::Inputs{_chart.services().inFlightTileCount, _attribution,
                                                 &_chart.services().clock},
                               _content.get());
    _mapScreen->lower();
    _mapScreen->setGeometry(_content->rect());
    _mapScreen->setVisible(visible);
    // Remembers which remount this screen belongs to: with the key at 1 and the count at 2, sync()
    // rebuilds once, and the key is 2 from then on.
    _mapScreenKey = navigation().mapRemountCount();
}

void MainNavigationScreen::showPage(int tab)
{
    // The outgoing page is dropped and a picture of it fades out; the incoming one fades in
    // above it. The picture, not the page under an opacity effect: fully opaque, such an effect
    // paints the page straight onto the window, where the cards' own rounded-clip effects then
    // try to open a second painter on the same device.
    if (QWidget* old = _page) {
        // The picture is a separate child of the content widget, so it can outlast the page. It
        // takes over the page's place and deletes itself when its fade has ended.
        auto* picture = new FadingPicture(old->grab(), _content.get());
        picture->setObjectName(QStringLiteral("OutgoingPage"));
        picture->setGeometry(old->geometry());
        picture->show();
        auto* fade = new QVariantAnimation(picture);
        fade->setDuration(kPageFadeMs);
        fade->setEasingCurve(QEasingCurve::InCubic);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QVariantAnimation::valueChanged, picture,
                [picture](const QVariant& value) { picture->setOpacity(value.toDouble()); });
        connect(fade, &QAbstractAnimation::finished, picture, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        // Not deleted here: this may run inside one of the page's own handlers.
        old->hide();
        old->deleteLater();
        if (_banner)
            _banner->raise();
    }
    _page = nullptr;
    _pageTab = tab;
    // The map tab has no page of its own: the map screen already lies below, and the old page's
    // picture simply fades off it.
    if (tab == MainNavigationViewModel::kMapTab)
        return;
    QWidget* page = nullptr;
    if (tab == MainNavigationViewModel::kFishGuideTab) {
        page = new FishGuideScreen(
            _deployment,
            [self = QPointer<MainNavigationScreen>(this)](const SpeciesMapTransition& transition) {
                if (self)
                    detach(self->navigation().handleSpeciesShowOnMap(transition), QStringLiteral("species map"));
            },
            _content.get());
    } else if (tab == MainNavigationViewModel::kInfoTab) {
        page = new DesktopAppInfoScreen(_deployment, _content.get());
    } else {
        page = new SettingsScreen(settingsSections(_content.get()), _content.get());
    }
    page->setObjectName(QStringLiteral("TabPage%1").arg(tab));
    page->setGeometry(_content->rect());
    // Effect and animation belong to the page, so a tab change in the middle of the fade removes
    // them together with it.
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
    // The raise puts the page above the outgoing picture, which was added to the same parent
    // earlier.
    page->raise();
    if (_banner)
        _banner->raise();
    _page = page;
}

// Runs on each changed signal of the annotation model, whatever has changed there. A banner that
// already stands is therefore kept and only shown and raised again.
void MainNavigationScreen::syncBanner()
{
    const bool on = _chart.annotations().experimentalFeaturesEnabled();
    if (on && !_banner)
        _banner = new ExperimentalPreReleaseBanner(this);
    else if (!on && _banner)
        delete _banner;
    if (_banner) {
        _banner->show();
        _banner->raise();
    }
}

// Can be called for any change of the navigation and as often as needed: map, page and drawer are
// made anew only when they differ from the view model. The remount has to come first, because the
// lines after it use the map screen.
void MainNavigationScreen::sync()
{
    if (navigation().mapRemountCount() != _mapScreenKey)
        rebuildMapScreen();
    const int tab = navigation().selectedTab();
    const bool onMap = tab == MainNavigationViewModel::kMapTab;
    // Hidden, not destroyed: the map page and its state survive the other tabs.
    _mapScreen->setVisible(onMap);
    if (tab != _pageTab)
        showPage(tab);
    // The drawer needs new entries only when the one for the current tab is not marked as
    // selected. The size check keeps the index valid.
    if (_entries.size() == MainNavigationViewModel::kTabCount && !_entries[tab]->isSelected())
        buildDrawer();

    // The veil only over the map tab.
    _veil->setVisible(onMap);
    const double target = navigation().veil() ? kVeilOpacity : 0.0;
    // A running fade with the right target is left alone, so repeated signals do not start its
    // time again. Otherwise the fade begins at the opacity now on the screen: turned off at 0.3 on
    // its way in, the veil goes from 0.3 to 0 without a jump.
    if (_veilAnimation->endValue().toDouble() != target || _veilAnimation->state() == QAbstractAnimation::Stopped) {
        _veilAnimation->stop();
        _veilAnimation->setDuration(navigation().veil() ? kVeilInMs : kVeilOutMs);
        _veilAnimation->setStartValue(static_cast<Veil*>(_veil)->opacity);
        _veilAnimation->setEndValue(target);
        _veilAnimation->start();
    }
    // From bottom to top the order is map, veil, page, banner.
    _veil->raise();
    if (_page)
        _page->raise();
    if (_banner)
        _banner->raise();
    // The shell's own background colour depends on the tab, see paintEvent().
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
    // Keeps the drawer's current x and sets only its size, so that a resize during a slide or pull
    // does not throw it to another place.
    _drawer->setGeometry(_drawer->x(), 0, qRound(AppScale::navDrawerWidth(this)), height());
}

void MainNavigationScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// On the other tabs the map is hidden, so this paper colour is what a page is blended with while
// it fades in.
void MainNavigationScreen::paintEvent(QPaintEvent*)
{
    const bool onMap = navigation().selectedTab() == MainNavigationViewModel::kMapTab;
    QPainter(this).fillRect(rect(), QColor::fromRgba(onMap ? kMapBackground : kPaper));
}

void MainNavigationScreen::dragEnterEvent(QDragEnterEvent* event)
{
    // Takes a drag with URLs of whatever kind; the sorting out waits until the drop. Without
    // acceptance here Qt would deliver no drop at all.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainNavigationScreen::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // URLs that do not name a local file have no path to import and are left out.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    importDroppedPaths(paths);
    event->acceptProposedAction();
}

// Starts the imports one after the other without waiting for any to finish. Case does not matter
// in the ending: "Track.GPX" is imported, "track.gpx.zip" is not.
void MainNavigationScreen::importDroppedPaths(const QStringList& paths)
{
    for (const QString& path : paths) {
        // Other files are ignored without a message.
        if (path.toLower().endsWith(QLatin1String(".gpx")))
            detach(_gpxImport->importPath(path), QStringLiteral("importing a GPX file"));
    }
}

void MainNavigationScreen::changeEvent(QEvent* event)
{
    // Below a new parent another localization scope may be the nearest one, so the entries are
    // built again with its texts. The check covers a change that comes while there is no drawer.
    if (event->type() == QEvent::ParentChange && _drawer)
        buildDrawer();
    QWidget::changeEvent(event);
}

// Of the texts this class looks up for lasting display, only the drawer's need renewing; the save
// dialog title, point titles and messages are looked up when they are used.
void MainNavigationScreen::retranslate()
{
    buildDrawer();
}
