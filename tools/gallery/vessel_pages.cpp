// The vessel sheet (a fully reported cargo ship, and a vessel heard only by its position) and the
// heads-up display switched on with a marked point selected, over the map backdrop, in English,
// Arabic and Japanese.
#include "gallery.h"
#include "gallery_support.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/ui/instruments/views/vessel_details_sheet.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/navigation/view_models/heads_up_display_view_model.h"
#include "core/ui/navigation/views/heads_up_display.h"
#include "core/ui/navigation/views/toggle_heads_up_display_button.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/clock.h"
#include "core/utils/service_scope.h"
#include "core/utils/timer_source.h"

#include <deque>

namespace {

// The vessels' update times are set relative to this moment, and the sheet's clock stands still at
// it, so the ages in the pictures do not change from run to run.
const QDateTime kNow(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);

class FixedClock final : public Clock {
public:
    // Milliseconds to microseconds.
    qint64 nowMicros() const override { return kNow.toMSecsSinceEpoch() * 1000; }
};

// A vessel table of one selected vessel.
class OneVessel final : public AisVesselFeed {
public:
    explicit OneVessel(VesselData vessel) : _vessel(std::move(vessel)) {}
    // The list has exactly one vessel and selectedMmsi() names that same one. Selecting and
    // clearing do nothing, so the sheet cannot lose its vessel.
    QList<VesselData> vesselList() const override { return {_vessel}; }
    std::optional<int> selectedMmsi() const override { return _vessel.mmsi; }
    void selectVessel(int) override {}
    void clearSelection() override {}
    void dispose() override {}

private:
    VesselData _vessel;
};

// Own ship steaming at 7.9 kn at a fixed place.
class SteadyOwnShip final : public OwnLocationFeed {
public:
    // The speed is in metres per second: 4.07 * 3600 / 1852 is about 7.9 knots.
    OwnPositionFix fix{.position = {25.70, -79.96}, .heading = 12, .speed = 4.07, .accuracy = 0};
    // The three ways of asking for a position give the same fix, so it does not matter which one a
    // view uses.
    std::optional<OwnPositionFix> lastPosition() const override { return fix; }
    QCoro::Task<std::optional<OwnPositionFix>> currentPosition() override { co_return fix; }
    QCoro::Task<std::optional<OwnPositionFix>> lastKnownPosition() override { co_return fix; }
    void startPositionUpdates() override {}
    QCoro::Task<bool> setBackgroundModeEnabled(bool) override { co_return false; }
    std::optional<GeoPoint> computeCourseDestination(std::optional<GeoPoint>, const OwnPositionFix&) const override
    {
        // No destination is computed, whatever the start and the fix.
        return std::nullopt;
    }
    bool instrumentPositionActive() const override { return true; }
    QCoro::Task<bool> ensureLocationPermission() override { co_return true; }
    void dispose() override {}
};

VesselData cargoShip()
{
    VesselData v;
    v.mmsi = 538001005;
    v.name = QStringLiteral("NORDIC STAR");
    v.latitude = 25.7423;
    v.longitude = -79.7812;
    v.speedOverGround = 13.5;
    v.courseOverGround = 354.8;
    v.heading = 356;
    v.navigationStatus = 0;
    v.rateOfTurn = 2.3;
    v.shipType = 70;
    v.callSign = QStringLiteral("V7AB5");
    v.imoNumber = 9321483;
    v.destination = QStringLiteral("SAVANNAH");
    // This is 50.5 hours after kNow, so the arrival lies ahead of the sheet's clock.
    v.eta = QDateTime(QDate(2025, 6, 3), QTime(14, 30), Qt::UTC);
    v.length = 182;
    v.beam = 28;
    v.draught = 9.6;
    // Four seconds before the fixed clock, a fresh report.
    v.lastUpdated = kNow.addSecs(-4);
    return v;
}

// Sets only the identity, position, speed, course and update time. The name, heading, type, voyage
// and size keep their defaults, which is what this picture is meant to show.
VesselData positionOnly()
{
    VesselData v;
    v.mmsi = 367100003;
    v.latitude = 25.6612;
    v.longitude = -79.9018;
    v.speedOverGround = 2.8;
    v.courseOverGround = 318;
    // Older than the cargo ship's report: 75 seconds, or a minute and a quarter.
    v.lastUpdated = kNow.addSecs(-75);
    return v;
}

// What a picture's views need for the life of the gallery.
struct HudInputs {
    // `points` is built from `store`, so the store comes first. `hud` comes last and is destroyed
    // before the points and the location it was built from.
    MemoryPreferenceStore store;
    AnnotationViewModel points{store};
    SteadyOwnShip location;
    std::unique_ptr<HeadsUpDisplayViewModel> hud;
};

} // namespace

void addVesselPages(Gallery& gallery)
{
    const QSize size(900, 760);
    // These three are static because the views made in the callbacks go on using them after this
    // function has returned. The deques keep earlier elements in place as pages are added.
    static FixedClock clock;
    static std::deque<OneVessel> feeds;
    static std::deque<HudInputs> huds;
    for (const bool full : {true, false}) {
        gallery.add(QStringLiteral("vessels-sheet-%1").arg(full ? "full" : "position-only"), size,
                    [full](QWidget* page) {
                        auto* map = new MapBackdrop(page);
                        map->setGeometry(page->rect());
                        // Each page gets its own feed, so the full and the position-only vessel
                        // never share one.
                        OneVessel& feed = feeds.emplace_back(full ? cargoShip() : positionOnly());
                        auto* settings = ServiceScope::find<SettingsViewModel>(page);
                        auto* view = new VesselDetailsSheet(
                            feed, *settings, clock, [] {}, map);
                        view->setGeometry(map->rect());
                    });
    }
    gallery.add(QStringLiteral("vessels-hud-point"), size, [](QWidget* page) {
        auto* map = new MapBackdrop(page);
        map->setGeometry(page->rect());
        HudInputs& in = huds.emplace_back();
        // Built here because it needs the points and the location of the same element, which exist
        // only after emplace_back().
        in.hud = std::make_unique<HeadsUpDisplayViewModel>(in.points, in.location, QtTimerSource::instance());
        // The store is new and empty, so this call creates the point, which is then selected for
        // the display to refer to.
        const MapAnnotation point = in.points.getOrCreateAnnotationAtPoint({25.80, -79.90});
        in.points.selectAndShowSheet(point);
        auto* settings = ServiceScope::find<SettingsViewModel>(page);
        // Both widgets belong to the map backdrop, which deletes them; the model they show stays
        // in `huds`.
        new HeadsUpDisplay(*in.hud, *settings, map);
        new ToggleHeadsUpDisplayButton(*in.hud, map);
        // The display starts switched off with a new store, so one toggle turns it on; a second
        // would turn it off again.
        in.hud->toggleEnabled();
    });
}
