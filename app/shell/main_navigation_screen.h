#pragma once

#include "app/shell/map_screen.h"
#include "core/ui/widgets/layout/drawer_host.h"
#include "core/utils/observable_value.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AisVesselFeed;
class AnnotationViewModel;
class BreadcrumbTrackFeed;
class HeadsUpDisplayFeed;
class OwnLocationFeed;
class PlatformLocation;
class Clock;
class DesktopGpxIntake;
class GpxPathImport;
class MainNavigationViewModel;
class MapViewModel;
class PreferenceStore;
class QVariantAnimation;
class RasterLayerTable;
class ServiceScope;
class SidebarNavItem;
class TeamEventsFeed;
class TeamSyncFeed;
class TimerSource;

// The home of the window: the navigation drawer with its four destinations (chart, fish guide,
// information, settings), the content area with the chart always in place (hidden, never
// destroyed, while another tab shows; made anew only when the species transition remounts it),
// the veil of the species transition, and a drop zone for GPX files. It makes and owns, in a
// fixed order, the chart's services and view models and offers them by type to the views below.
class MainNavigationScreen final : public QWidget, public DrawerHost {
    Q_OBJECT
public:
    // The page of tabs 1 to 3 (fish guide, information, settings), made when the tab is selected.
    using PageBuilder = std::function<QWidget*(int tab, QWidget* parent)>;

    // None of it is owned; all must outlive the screen.
    struct Dependencies {
        const RasterLayerTable& layers;
        PreferenceStore& preferences;
        const Clock& clock;
        TimerSource& timers;
        ObservableValue<std::optional<int>>& proxyPort;
        ObservableValue<int>& inFlightTileCount;
        AttributionOverlay::Sites attribution;
        // The single-instance channel for GPX files handed over by later launches; none: off.
        QString gpxIntakeName;
        // Command-line arguments whose GPX files are imported at start.
        QStringList arguments;
        PageBuilder pages;
        // The platform's location service. When given (and `location` and `breadcrumbs` are not),
        // the screen makes and owns the real own location service over it, the instruments view
        // model (hub, AIS service, fusion, discovery; its fused fixes become the location
        // service's source; unless `ais` is given, its AIS service's vessels are the chart's) and
        // the breadcrumb track, in their places in the fixed order.
        std::function<std::unique_ptr<PlatformLocation>()> platformLocation;
        // The positioning, breadcrumb, heads-up display and AIS services; none (and no platform
        // location above): stand-ins owned by the screen.
        OwnLocationFeed* location = nullptr;
        BreadcrumbTrackFeed* breadcrumbs = nullptr;
        HeadsUpDisplayFeed* hud = nullptr;
        AisVesselFeed* ais = nullptr;
    };

    static constexpr QRgb kPaper = 0xFFF9F7EF;
    static constexpr QRgb kMapBackground = 0xFF00021D;
    static constexpr double kVeilOpacity = 0.82;
    static constexpr int kVeilInMs = 160;
    static constexpr int kVeilOutMs = 240;
    static constexpr int kPageFadeMs = 100;

    // `parent` must lie below the application scope (the settings model is looked up there).
    MainNavigationScreen(Dependencies dependencies, QWidget* parent);
    ~MainNavigationScreen() override;

    MainNavigationViewModel& navigation() const { return *_navigation; }
    MapViewModel& mapViewModel() const { return *_mapViewModel; }
    MapScreen* mapScreen() const { return _mapScreen; }
    QWidget* currentPage() const { return _page; }
    QWidget* drawer() const { return _drawer; }
    bool drawerOpen() const;
    QList<SidebarNavItem*> drawerEntries() const { return _entries; }
    // The veil's opacity now (0 when not drawn).
    double veilOpacity() const;
    bool veilShown() const;
    QWidget* veilWidget() const { return _veil; }

    void openStartDrawer() override;
    void openEndDrawer() override;
    void closeDrawer();

    // Imports the GPX files among the dropped paths (".gpx" in any case), in order.
    void importDroppedPaths(const QStringList& paths);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void buildDrawer();
    void retranslate();
    void rebuildMapScreen();
    void showPage(int tab);
    void layoutChildren();

    Dependencies _deps;
    ServiceScope* _scope;
    MainNavigationViewModel* _navigation = nullptr;
    MapViewModel* _mapViewModel = nullptr;
    AnnotationViewModel* _annotations = nullptr;
    std::unique_ptr<GpxPathImport> _gpxImport;
    std::unique_ptr<TeamSyncFeed> _teamSync;
    std::unique_ptr<TeamEventsFeed> _teamEvents;
    DesktopGpxIntake* _intake = nullptr;

    QWidget* _content = nullptr;
    MapScreen* _mapScreen = nullptr;
    int _mapScreenKey = -1;
    QPointer<QWidget> _page;
    int _pageTab = 0;
    QWidget* _veil = nullptr;
    QVariantAnimation* _veilAnimation = nullptr;
    QWidget* _scrim = nullptr;
    QWidget* _drawer = nullptr;
    QList<SidebarNavItem*> _entries;
};
