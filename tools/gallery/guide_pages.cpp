// The fish guide over the chart's view models: the narrow column with a species open, the wide
// list with a species chosen, both with experimental features on so that the live preview shows
// (here without a web view: its dark card and badge; scripts/run shows the real map).
#include "gallery.h"

#include "app/shell/chart_view_models.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/species/views/fish_guide_screen.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/layout/expandable_info_card.h"
#include "core/utils/clock.h"
#include "core/utils/service_scope.h"
#include "core/utils/timer_source.h"
#include "tests/support/standin_services.h"

#include <deque>

namespace {

// What a guide needs for the life of the gallery (a few pictures; freed at exit).
struct GuideInputs {
    RasterLayerTable layers{UpstreamTileUrls{}};
    MemoryPreferenceStore store;
    ObservableValue<std::optional<int>> port{47000};
    ObservableValue<int> inFlight{0};
    StandInOwnLocation location;
    StandInBreadcrumbs breadcrumbs;
    StandInAisVessels ais;
};

// The chart's view models and the guide over them; the guide goes first.
class GuideHost final : public QWidget {
public:
    GuideHost(GuideInputs& in, QWidget* page)
        : QWidget(page)
        , _chart(
              ChartViewModels::Services{
                  .layers = in.layers,
                  .preferences = in.store,
                  .clock = SystemClock::instance(),
                  .timers = QtTimerSource::instance(),
                  .proxyPort = in.port,
                  .inFlightTileCount = in.inFlight,
                  .settings = *ServiceScope::find<SettingsViewModel>(page),
                  .location = &in.location,
                  .breadcrumbs = &in.breadcrumbs,
                  .ais = &in.ais,
              },
              this)
    {
        setGeometry(page->rect());
        AnnotationViewModel& points = _chart.annotations();
        points.selectAndShowSheet(points.getOrCreateAnnotationAtPoint({.lat = 1, .lon = 1}));
        points.updateSelectedTitle(QStringLiteral("enable experimental features"));
        _screen = new FishGuideScreen(DeploymentConfig(), {}, this);
        _screen->setGeometry(rect());
    }
    ~GuideHost() override { delete _screen; }

private:
    ChartViewModels _chart;
    FishGuideScreen* _screen;
};

void buildGuide(QWidget* page)
{
    static std::deque<GuideInputs> inputs;
    GuideInputs& in = inputs.emplace_back();
    in.location.fixed = OwnPositionFix{.position = {.lat = 36.9, .lon = -75.4}};
    new GuideHost(in, page);
}

} // namespace

void addGuidePages(Gallery& gallery)
{
    gallery.add(
        QStringLiteral("guide-narrow"), {420, 900}, [](QWidget* page) { buildGuide(page); },
        [](QWidget* page) {
            for (auto* card : page->findChildren<ExpandableInfoCard*>(QStringLiteral("FishCard"))) {
                if (card->property("fishId").toString() == QLatin1String("bluefinAtlantic"))
                    emit card->surface()->toggled();
            }
        });
    gallery.add(
        QStringLiteral("guide-wide"), {1100, 760}, [](QWidget* page) { buildGuide(page); },
        [](QWidget* page) { page->findChild<FishGuideScreen*>()->choose(12); });
}
