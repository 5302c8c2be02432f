#pragma once

#include "app/shell/chart_view_models.h"
#include "app/shell/map_screen.h"
#include "core/ui/widgets/layout/drawer_edge_swipe.h"
#include "core/ui/widgets/layout/drawer_host.h"
#include "core/utils/deployment_config.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class GpxPathImport;
class MainNavigationViewModel;
class MapViewModel;
class QVariantAnimation;
class ShareSink;
class SidebarNavItem;

// The home of the window: the navigation drawer with its four destinations (chart, fish guide,
// information, settings), the content area with the chart always in place (hidden, never
// destroyed, while another tab shows; made anew only when the species transition remounts it),
// the veil of the species transition, and a drop zone for GPX files. The chart's view models
// (ChartViewModels) are offered by type to the views below; the views go before them.
class MainNavigationScreen final : public QWidget, public DrawerHost {
    Q_OBJECT
public:
    static constexpr int kSettingsTab = 3;

    // None of it is owned; all must outlive the screen.
    struct Dependencies {
        // What the chart's view models are made from.
        ChartViewModels::Services chart;
        AttributionOverlay::Sites attribution;
        // Opens the way GPX files reach the running window (the command line's files, and those
        // later launches hand over) and hands each path to `onPath`; what it returns keeps that
        // way open for the screen's life. None: no intake.
        std::function<std::unique_ptr<QObject>(std::function<void(const QString& path)> onPath)> gpxIntake;
        // The deployment's settings the pages of tabs 1 and 2 read (the species previews' map
        // library and tile services, the support address and legal pages); empty: none.
        DeploymentConfig deployment;
        // Where exported files go, offered by type to the pages; none: the desktop's save dialog
        // over this screen.
        ShareSink* share = nullptr;
    };

    static constexpr QRgb kPaper = 0xFFF9F7EF;
    static constexpr QRgb kMapBackground = 0xFF00021D;
    static constexpr double kVeilOpacity = 0.82;
    static constexpr int kVeilInMs = 160;
    static constexpr int kVeilOutMs = 240;
    static constexpr int kPageFadeMs = 100;

    MainNavigationScreen(Dependencies dependencies, QWidget* parent);
    ~MainNavigationScreen() override;

    MainNavigationViewModel& navigation() const { return _chart.navigation(); }
    MapViewModel& mapViewModel() const { return _chart.map(); }
    const ChartViewModels& chart() const { return _chart; }
    MapScreen* mapScreen() const { return _mapScreen; }
    QWidget* currentPage() const { return _page; }
    QWidget* drawer() const { return _drawer.get(); }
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
    // The end drawer's edge swipe (right-to-left layouts): presses near the window's left edge.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the drawer `openness` (0 … 1) of its width in from the left edge.
    void pullDrawer(double openness);
    // Slides the drawer from where it is to fully open.
    void settleDrawerOpen();
    void reportOpenDrawer();
    void sync();
    void buildDrawer();
    void retranslate();
    void rebuildMapScreen();
    void showPage(int tab);
    void layoutChildren();
    // The pre-release banner over everything while experimental features are on.
    void syncBanner();

    // Declared in the order of their lifetimes: the view models first (destroyed last), then
    // what imports into them, then the views bound to them (destroyed first).
    ChartViewModels _chart;
    AttributionOverlay::Sites _attribution;
    DeploymentConfig _deployment;
    std::unique_ptr<ShareSink> _ownShareSink;
    std::unique_ptr<GpxPathImport> _gpxImport;
    std::unique_ptr<QObject> _intake;

    std::unique_ptr<QWidget> _content;
    MapScreen* _mapScreen = nullptr;
    int _mapScreenKey = -1;
    QPointer<QWidget> _page;
    QPointer<QWidget> _banner;
    int _pageTab = 0;
    QWidget* _veil = nullptr;
    QVariantAnimation* _veilAnimation = nullptr;
    std::unique_ptr<QWidget> _scrim;
    std::unique_ptr<QWidget> _drawer;
    QList<SidebarNavItem*> _entries;
    DrawerEdgeSwipe _edgeSwipe{0};
};
