/*
 * Checks that a marked-point model keeps its table, its preference store, its selection and its
 * hooks in step while points are made, renamed, moved and deleted. Each test builds its own
 * in-memory store and then a model over it, so no state passes between tests and the store is
 * destroyed last. Table and store effects are checked straight after a call, because they happen
 * inside it. The coroutine hooks may run later, so tests that depend on them first wait on the
 * event loop or run the returned task to its end.
 */
#include "core/ui/marks/view_models/annotation_view_model.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/utils/one_event.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs a task that yields nothing to its end; answers whether it ended in time.
bool finished(QCoro::Task<> task)
{
    // finishTask reports the end of a task through its value, so a task without one is wrapped in
    // a coroutine that yields true. The task goes in as a parameter, not a capture: parameters are
    // moved into the coroutine frame and live as long as it does.
    return finishTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
               co_await std::move(t);
               co_return true;
           }(std::move(task)))
        .has_value();
}

// A missing key gives a marker text, so a failed comparison prints what was found and no empty
// optional is read.
QString stored(const PreferenceStore& store, const QString& key)
{
    return store.getString(key).value_or(QStringLiteral("<none>"));
}

// Records every team hook call as one line; every call waits at `gate` until the test opens it,
// so the test sees which calls had started while earlier ones were still running.
struct HookLog {
    // Lines are in the order the calls started, since each hook writes its line before its first
    // wait.
    std::vector<QString> lines;
    // Each attached hook holds its own reference to the gate, so the event lives as long as any
    // hook that may wait on it.
    std::shared_ptr<OneEvent> gate = std::make_shared<OneEvent>();

    // The hooks write to `lines` through `this`, so the log must not be moved or copied once
    // attached, and must still exist whenever a hook starts.
    void attach(AnnotationViewModel& model)
    {
        model.onPersisted = [this, gate = gate](MapAnnotation p) -> QCoro::Task<> {
            lines.push_back(QStringLiteral("persisted ") + p.id + QStringLiteral(" ") + p.title);
            co_await gate->wait();
        };
        model.onRemoved = [this, gate = gate](QString id) -> QCoro::Task<> {
            lines.push_back(QStringLiteral("removed ") + id);
            co_await gate->wait();
        };
        // The old id comes as its own argument because `p` already carries the new one.
        model.onRelocated = [this, gate = gate](QString oldId, MapAnnotation p) -> QCoro::Task<> {
            lines.push_back(QStringLiteral("relocated ") + oldId + QStringLiteral(" -> ") + p.id);
            co_await gate->wait();
        };
    }
};

} // namespace

TEST(AnnotationViewModel, SnapsByZoomRadiusAndFallsBackToTheCell)
{
    MemoryPreferenceStore store;
    AnnotationViewModel model(store);
    // Two points 1° either side of the origin (the earlier one wins a tie) and one far away.
    const MapAnnotation north = model.getOrCreateAnnotationAtPoint({1, 0}, {.title = QStringLiteral("North")});
    const MapAnnotation south = model.getOrCreateAnnotationAtPoint({-1, 0}, {.title = QStringLiteral("South")});
    model.getOrCreateAnnotationAtPoint({40, 40}, {.title = QStringLiteral("Far")});

    // The cases close in on the snap radius from both sides. At zoom 3 an offset of 1.85° is found
    // and 1.852° is not; at zoom 10 the limit lies between 0.0149° and 0.0151°. At zoom 2.9 even a
    // press exactly on a point finds nothing, so the cutoff depends on zoom and not on distance.
    const struct {
        const char* name;
        GeoPoint press;
        double zoom;
        const char* expected; // title of the point found; null: none
    } cases[] = {
        {"zoom2.9NeverSnaps", {1, 0}, 2.9, nullptr},
        {"zoom3Snaps", {1.5, 0}, 3, "North"},
        {"zoom3JustInside", {1 + 1.85, 0}, 3, "North"},
        {"zoom3JustOutside", {1 + 1.852, 0}, 3, nullptr},
        {"tieGoesToTheEarlierPoint", {0, 0}, 3, "North"},
        {"nearerLaterPointWins", {-0.5, 0}, 3, "South"},
        {"zoom10Radius", {1.0149, 0}, 10, "North"},
        {"zoom10Outside", {1.0151, 0}, 10, nullptr},
        {"planarNoLatitudeCorrection", {40, 40.0151}, 10, nullptr},
    };
    // The last case shows that degrees are compared as they are. At latitude 40°, 0.0151° of
    // longitude scaled by cos 40° would be about 0.0116° and fall inside the zoom 10 radius, yet
    // nothing is found.
    for (const auto& c : cases) {
        const std::optional<MapAnnotation> found = model.findNearestAnnotation(c.press, c.zoom);
        // A mismatch ends the test here, so the title check below runs only when a result was both
        // expected and found.
        ASSERT_EQ(found.has_value(), c.expected != nullptr) << c.name;
        if (found) {
            EXPECT_EQ(found->title, QString::fromLatin1(c.expected)) << c.name;
        }
    }

    // A snapped long press returns the point unchanged and makes nothing.
    const MapAnnotation snapped = model.getOrCreateAnnotationAtPoint({0.2, 0.1},
                                                                     {.defaultTitle = QStringLiteral("Point #4"),
                                                                      .zoom = 3.0});
    // Both points are in reach of the press: North is about 0.81° away and South about 1.20°, so
    // the nearer one is returned, with its own title and not the default.
    EXPECT_EQ(snapped, north);
    // Below zoom 3, two presses in one 0.001° cell give one point with the first title.
    const MapAnnotation first = model.getOrCreateAnnotationAtPoint({20.0001, 30.0001},
                                                                   {.defaultTitle = QStringLiteral("Point #4"),
                                                                    .zoom = 2.0});
    const MapAnnotation second = model.getOrCreateAnnotationAtPoint({20.0003, 30.0002},
                                                                    {.defaultTitle = QStringLiteral("Point #5"),
                                                                     .zoom = 2.0});
    EXPECT_EQ(second, first);
    EXPECT_EQ(first.title, QStringLiteral("Point #4"));
    // The id is latitude then longitude, each rounded to three decimals: 20.0001 and 20.0003 both
    // give 20.000, which is why the second press met the first point.
    EXPECT_EQ(first.id, QStringLiteral("20.000, 30.000"));
    // The position is kept as given, not moved to the cell's centre.
    EXPECT_EQ(first.point.lat, 20.0001);
    // Without title or default the id is the title; either side of the equator is another cell.
    EXPECT_EQ(model.getOrCreateAnnotationAtPoint({-0.0004, 5}).title, QStringLiteral("-0.000, 5.000"));
    // Both latitudes round to zero, but the sign stays in the text, so the ids differ. The points
    // are only 0.0008° apart and still do not snap together, because no zoom was given.
    EXPECT_EQ(model.getOrCreateAnnotationAtPoint({0.0004, 5}).title, QStringLiteral("0.000, 5.000"));
    // Keys keep the order of creation and are not sorted: 40 stands before 20. The snapped press
    // and the repeated press added no entry.
    EXPECT_EQ(model.annotations().keys(),
              (QStringList{north.id, south.id, QStringLiteral("40.000, 40.000"), QStringLiteral("20.000, 30.000"),
                           QStringLiteral("-0.000, 5.000"), QStringLiteral("0.000, 5.000")}));
    EXPECT_EQ(model.nextPointNumber(), 7);
    // The JSON holds longitude first, the reverse of GeoPoint and of the id.
    EXPECT_EQ(stored(store, QStringLiteral("-0.000, 5.000")),
              QStringLiteral(R"({"title":"-0.000, 5.000","coords":[5.0,-0.0004]})"));
}

TEST(AnnotationViewModel, TeamHooksRunInOperationOrderAndNeverForExternalEntries)
{
    MemoryPreferenceStore store;
    AnnotationViewModel model(store);
    HookLog log;
    log.attach(model);
    std::vector<QString> saved;
    // This hook is a plain function, so its calls are not held up by the gate.
    model.onSaved = [&saved](const MapAnnotation& p) { saved.push_back(p.id); };

    // Create, retitle, relocate and delete one point at once, while the first hook still runs.
    const MapAnnotation created = model.getOrCreateAnnotationAtPoint({10, 20},
                                                                     {.defaultTitle = QStringLiteral("Point #1")});
    model.selectAndShowSheet(created);
    model.updateSelectedTitle(QStringLiteral("Reef"));
    // The task is started but not awaited, so the deletion below is issued while the move still
    // waits for its hook.
    auto moved = startTask(model.updateSelectedLocation({10.5, 20.5}));
    // The selection already holds the moved point here, so it is the new id that gets deleted.
    model.deleteAnnotation(*model.selectedAnnotation());

    // Store writes happened in operation order, inside each operation.
    EXPECT_FALSE(store.contains(created.id));
    EXPECT_FALSE(store.contains(QStringLiteral("10.500, 20.500")));
    // One entry each for creating, retitling and moving; the deletion reports no save.
    EXPECT_EQ(saved, (std::vector<QString>{created.id, created.id, QStringLiteral("10.500, 20.500")}));
    // Only the first hook has started; the rest wait behind it.
    EXPECT_EQ(log.lines, (std::vector<QString>{QStringLiteral("persisted 10.000, 20.000 Point #1")}));
    EXPECT_FALSE(moved->has_value());

    log.gate->fire();
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() == 4; }));
    // Queued calls carry the point as it was at their own operation: the second line still has the
    // old id, although the point had been moved and deleted by then.
    EXPECT_EQ(log.lines, (std::vector<QString>{
                             QStringLiteral("persisted 10.000, 20.000 Point #1"),
                             QStringLiteral("persisted 10.000, 20.000 Reef"),
                             QStringLiteral("relocated 10.000, 20.000 -> 10.500, 20.500"),
                             QStringLiteral("removed 10.500, 20.500"),
                         }));
    ASSERT_TRUE(waitUntil([&] { return moved->has_value(); }));
    // The outer optional tells that the task ended, the inner one whether the move took place.
    ASSERT_TRUE(**moved);
    EXPECT_EQ((**moved)->title, QStringLiteral("Reef"));

    // The team sync's own entry points store and notify but call no hook.
    SignalRecorder<> changed(&model, &AnnotationViewModel::changed);
    // This id is not built from the coordinates, and it serves as the store key unchanged.
    const MapAnnotation shared{QStringLiteral("team:abc"), QStringLiteral("Shared"), {1, 2}};
    ASSERT_TRUE(finished(model.upsertExternal(shared)));
    EXPECT_EQ(stored(store, shared.id), QStringLiteral(R"({"title":"Shared","coords":[2.0,1.0]})"));
    ASSERT_TRUE(finished(model.removeExternal(shared.id)));
    EXPECT_FALSE(store.contains(shared.id));
    // Posted work gets its turn first, so a hook call queued by mistake would show in the count.
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(saved.back(), shared.id) << "telemetry also records external saves";
}

TEST(AnnotationViewModel, RelocationRefusesAnOccupiedCellAndFollowsTheCell)
{
    MemoryPreferenceStore store;
    AnnotationViewModel model(store);
    std::vector<QString> relocations;
    model.onRelocated = [&relocations](QString oldId, MapAnnotation p) -> QCoro::Task<> {
        relocations.push_back(oldId + QStringLiteral(" -> ") + p.id);
        co_return;
    };
    const MapAnnotation a = model.getOrCreateAnnotationAtPoint({1, 1}, {.title = QStringLiteral("A")});
    const MapAnnotation b = model.getOrCreateAnnotationAtPoint({2, 2}, {.title = QStringLiteral("B")});

    // The task ends normally with an empty result; refusal is a value, not an error.
    const auto nothingSelected = finishTask(model.updateSelectedLocation({3, 3}));
    ASSERT_TRUE(nothingSelected.has_value());
    EXPECT_FALSE(*nothingSelected);

    model.selectAndShowSheet(a);
    const QString storedB = stored(store, b.id);
    // 2.0003 and 1.9998 both round to 2.000, which is b's id.
    const auto onto = finishTask(model.updateSelectedLocation({2.0003, 1.9998}));
    ASSERT_TRUE(onto.has_value());
    EXPECT_FALSE(*onto) << "b's cell is taken";
    EXPECT_EQ(model.annotations().keys(), (QStringList{a.id, b.id}));
    EXPECT_EQ(stored(store, b.id), storedB);
    EXPECT_EQ(model.selectedAnnotation(), a);

    // Inside its own cell: same id, new position.
    const auto within = finishTask(model.updateSelectedLocation({1.0004, 0.9996}));
    ASSERT_TRUE(within.has_value() && *within);
    EXPECT_EQ((*within)->id, a.id);
    EXPECT_EQ(stored(store, a.id), QStringLiteral(R"({"title":"A","coords":[0.9996,1.0004]})"));

    // To a free cell: the old key goes, the new one holds the title.
    const auto away = finishTask(model.updateSelectedLocation({-3, 4}));
    ASSERT_TRUE(away.has_value() && *away);
    EXPECT_FALSE(store.contains(a.id));
    EXPECT_EQ(stored(store, QStringLiteral("-3.000, 4.000")), QStringLiteral(R"({"title":"A","coords":[4.0,-3.0]})"));
    EXPECT_EQ(model.selectedAnnotation()->id, QStringLiteral("-3.000, 4.000"));
    // The moved point goes to the end of the table and does not keep its old place before b.
    EXPECT_EQ(model.annotations().keys(), (QStringList{b.id, QStringLiteral("-3.000, 4.000")}));
    // A move inside one cell is reported too, with the same id on both sides. The two refused
    // moves left no entry.
    EXPECT_EQ(relocations,
              (std::vector<QString>{a.id + QStringLiteral(" -> ") + a.id, a.id + QStringLiteral(" -> -3.000, 4.000")}));
}

TEST(AnnotationViewModel, SelectionFlagsExperimentalSwitchAndDeleteAll)
{
    MemoryPreferenceStore store;
    AnnotationViewModel model(store);
    std::vector<QString> removed;
    SignalRecorder<> changed(&model, &AnnotationViewModel::changed);
    // The load notice arrives later from the event loop. Unless it is awaited here, it could be
    // counted among the changes of the deletion below.
    ASSERT_TRUE(changed.waitForCount(1)) << "the load is announced once";

    // Deleting all of nothing notifies once and calls no hook.
    model.onRemoved = [&removed](QString id) -> QCoro::Task<> {
        removed.push_back(id);
        co_return;
    };
    changed.clear();
    ASSERT_TRUE(finished(model.deleteAllAnnotations()));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(removed.empty());

    const MapAnnotation a = model.getOrCreateAnnotationAtPoint({1, 1}, {.title = QStringLiteral("A")});
    const MapAnnotation b = model.getOrCreateAnnotationAtPoint({2, 2}, {.title = QStringLiteral("B")});
    EXPECT_FALSE(model.experimentalFeaturesEnabled());
    model.selectAndShowSheet(b);
    // The switch is worked by a point's title, and blanks around the text do not matter.
    model.updateSelectedTitle(QStringLiteral(" Enable Experimental Features "));
    EXPECT_TRUE(model.experimentalFeaturesEnabled());
    model.dismissSheetAnimated();
    // An animated dismissal only raises a request; the sheet counts as shown until hideSheet is
    // called.
    EXPECT_TRUE(model.showSheet());
    EXPECT_TRUE(model.dismissSheetRequested());
    model.hideSheet();
    EXPECT_FALSE(model.showSheet());
    EXPECT_TRUE(model.selectedAnnotation().has_value()) << "hiding keeps the selection";
    model.deleteAnnotation(*model.selectedAnnotation());
    // The switch goes off again with the point that carried the title, although another point
    // remains.
    EXPECT_FALSE(model.experimentalFeaturesEnabled());
    EXPECT_FALSE(model.selectedAnnotation().has_value());
    model.deleteAnnotation(b); // already gone: nothing happens
    ASSERT_TRUE(waitUntil([&] { return removed.size() == 1; }));

    model.selectAndShowSheet(a);
    model.dismissSheetAnimated();
    ASSERT_TRUE(finished(model.deleteAllAnnotations()));
    EXPECT_TRUE(model.annotations().isEmpty());
    EXPECT_FALSE(model.selectedAnnotation().has_value());
    EXPECT_TRUE(model.showSheet()) << "deleting all leaves the sheet flags alone";
    EXPECT_TRUE(model.dismissSheetRequested());
    // No wait is needed: the task of deleteAllAnnotations ends after its hook calls have run. The
    // single entry for b also shows that its second deletion called no hook.
    EXPECT_EQ(removed, (std::vector<QString>{b.id, a.id}));
    EXPECT_FALSE(store.contains(a.id));

    // Clearing lowers both sheet flags even though nothing is selected any more.
    model.clearSelection();
    EXPECT_FALSE(model.showSheet());
    EXPECT_FALSE(model.dismissSheetRequested());
}

TEST(AnnotationViewModel, LoadsStoredPointsAndSurvivesAStoreThatRefusesWrites)
{
    MemoryPreferenceStore store;
    store.setString(QStringLiteral("12.5, 3.25"), QStringLiteral(R"({"title":"Old","coords":[3.25,12.5]})"));
    // An entry without coordinates still loads as a point, whereas the `routes` entry does not, so
    // three keys give two points.
    store.setString(QStringLiteral("team:x"), QStringLiteral(R"({"title":"Mate"})"));
    store.setString(QStringLiteral("routes"), QStringLiteral("[]"));
    AnnotationViewModel model(store);
    SignalRecorder<> changed(&model, &AnnotationViewModel::changed);
    EXPECT_EQ(model.annotations().size(), 2);
    EXPECT_EQ(changed.count(), 0) << "listeners hear of the load from the event loop";
    ASSERT_TRUE(changed.waitForCount(1));

    // Set after the load, so only writes from here on fail.
    store.setFailWrites(true);
    int persisted = 0;
    model.onPersisted = [&persisted](MapAnnotation) -> QCoro::Task<> {
        ++persisted;
        co_return;
    };
    const MapAnnotation kept = model.getOrCreateAnnotationAtPoint({5, 5}, {.title = QStringLiteral("Unsaved")});
    EXPECT_TRUE(model.annotations().contains(kept.id)) << "the table stays the truth of the running app";
    // A call that must not happen cannot be waited for, so the event loop is given a short while
    // in which it would have come.
    processEventsFor(20ms);
    EXPECT_EQ(persisted, 0) << "a point that was not stored is not shared";
}
