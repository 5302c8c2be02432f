// Two installations of two team members against one backend: a fixed-seed random run of a few
// hundred creates, renames, moves, deletes and route edits on both sides, with sync passes
// between them (some started while an edit is being made) and injected faults (500s before and
// after the backend applied a write, hangs past the client's time-out, broken-off answers).
// After the faults stop and both sync twice, both hold exactly the same shared points and
// routes, the backend holds exactly what their owners hold, nothing deleted came back and
// nothing created was lost. The seed is printed on failure; KELVARA_TEAM_SEED reruns one.
#include "core/data/services/team/team_share_service.h"

#include "tests/support/fake_team_backend.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/task_results.h"
#include "tests/support/team_installation.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMap>
#include <QThread>

#include <atomic>
#include <iostream>
#include <memory>
#include <random>

namespace {

using Json = FakeTeamBackend::Json;
using namespace std::chrono_literals;

const QString kOrg = QStringLiteral("org-7");
// Counts steps, not edits: some steps only sync, and an edit that finds nothing to work on returns
// without a change.
constexpr int kOperations = 300;
// Real time for the whole run, counted from the construction of the object; both the step loop and
// every wait check it.
constexpr auto kRunBudget = 45s;

struct PointModel {
    QString title;
    GeoPoint at;
};

// One member's installation and what its owner's items must be, whatever the faults did.
struct Side {
    QString name;
    QString email;
    // Keeps the members' points apart: own latitudes run from baseLat to baseLat + 0.99, so A
    // stays within 10 to 10.99 and B within 20 to 20.99.
    double baseLat = 0;
    std::unique_ptr<TeamInstallation> app;
    QMap<QString, PointModel> points;  // own points by id
    QMap<QString, QStringList> routes; // own routes by id
    // Holds points and routes together, and only those that had a share record when they were
    // deleted; others had no cloud id to look for.
    QSet<QString> deletedClouds;       // cloud ids of own items deleted here
    // Makes every title of a side unique ("A-1", "A-2"), so an older title that comes back is
    // noticed.
    int nextTitle = 1;
};

// Gives an empty string for a missing key and for a value that is not a string, instead of
// throwing.
QString text(const Json& json, const char* key)
{
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>())
                                                       : QString();
}

// Makes each random edit twice, in the real installation and in the plain model in Side, and
// compares the two after every step. The model is changed by user actions only, never by a sync,
// so anything a sync loses or revives in a member's own items shows up as a difference.
class Convergence {
public:
    // The fault generator gets its own seed derived from the first. One shared generator would be
    // used from two threads, and the edits drawn would depend on how many requests had arrived.
    explicit Convergence(quint32 seed) : _seed(seed), _rng(seed), _faultRng(seed ^ 0x5eedf00du)
    {
        _a.name = "A";
        _a.email = "a.diver@example.com";
        _a.baseLat = 10.0;
        _b.name = "B";
        _b.email = "b.diver@example.com";
        _b.baseLat = 20.0;
        for (Side* side : {&_a, &_b}) {
            _backend.setMemberships(AccountFixture::userIdFor(side->email),
                                    {Membership{.orgId = kOrg, .plan = "team", .role = "member", .active = true}});
            // Both installations share one timer source, so advancing it moves the timers of both.
            side->app = std::make_unique<TeamInstallation>(_backend.baseUrl(), _timers);
        }
    }

    void run()
    {
        ASSERT_TRUE(_a.app->signIn(_a.email));
        ASSERT_TRUE(_b.app->signIn(_b.email));
        // Signing in and the first sync happen before the fault policy is set, so they can be
        // required to succeed.
        ASSERT_TRUE(syncBoth());
        _backend.setFaultPolicy([this](const RecordedRequest& request) { return fault(request); });

        for (int step = 0; step < kOperations; ++step) {
            ASSERT_FALSE(_deadline.hasExpired()) << "the run took longer than its budget at step " << step;
            Side& side = std::uniform_int_distribution<int>(0, 1)(_rng) == 0 ? _a : _b;
            // Each side has its own clock. It moves by at least 1 ms per step, and since only the
            // acting side's clock moves, the two drift apart.
            side.app->clock.advanceMillis(std::uniform_int_distribution<int>(1, 2000)(_rng));
            operate(side, step);
            // The hooks of an edit outlive the call that started them, so both sides have to be
            // idle before they are compared with their models.
            ASSERT_TRUE(settle()) << "hooks or passes did not end at step " << step;
            // A fatal assertion only leaves the function it stands in; this wrapper ends the run
            // at the first step that went wrong.
            ASSERT_NO_FATAL_FAILURE(checkOwnItems(_a));
            ASSERT_NO_FATAL_FAILURE(checkOwnItems(_b));
        }

        // The policy stays installed but answers with no fault from here on, so the final rounds
        // must get through.
        _faultsOn = false;
        // The run is only worth something if the faults really happened, time-outs included.
        EXPECT_GE(_faultsInjected.load(), 100);
        // Hangs are counted apart because only they take the client through its time-out.
        EXPECT_GE(_backend.hangCount(), 10);
        ::testing::Test::RecordProperty("faults", _faultsInjected.load());
        ::testing::Test::RecordProperty("requests", _backend.requestCount());
        // One round is not enough: A syncs before B, so what B sends in the first round can reach
        // A only in the second.
        for (int round = 0; round < 2; ++round)
            ASSERT_TRUE(syncBoth()) << "final sync round " << round;
        checkConverged();
    }

    void printJournal() const
    {
        std::cerr << "Last operations (seed " << _seed << "):\n";
        // Shows the last 40 entries at most; with fewer, such as 12, the start is held at 0.
        const qsizetype from = std::max<qsizetype>(0, _journal.size() - 40);
        for (qsizetype i = from; i < _journal.size(); ++i)
            std::cerr << "  " << _journal[i].toStdString() << '\n';
    }

private:
    // --- faults (asked on the backend's thread, with a generator of their own) ---------------

    std::optional<FakeTeamBackend::InjectedFault> fault(const RecordedRequest& request)
    {
        // Returns before drawing a number, so requests made while faults are off do not advance
        // the generator.
        if (!_faultsOn)
            return std::nullopt;
        // Draws 0 to 21 of 0 to 99 go on to a fault, which is 22 requests in 100 on average.
        if (std::uniform_int_distribution<int>(0, 99)(_faultRng) >= 22)
            return std::nullopt;
        ++_faultsInjected;
        const bool write = request.method != "GET";
        // Reads draw from cases 0 to 2 and writes from 0 to 4, because the last two are about a
        // write that was applied although its answer failed.
        switch (std::uniform_int_distribution<int>(0, write ? 4 : 2)(_faultRng)) {
        case 0:
            return FakeTeamBackend::InjectedFault{HttpRoute{.status = 500}};
        case 1:
            return FakeTeamBackend::InjectedFault{HttpRoute{.hang = true}};
        case 2:
            // The second value is true for writes only: the backend has applied the write, but the
            // client gets 5 bytes of the answer and cannot read it.
            return FakeTeamBackend::InjectedFault{
                HttpRoute{.status = 200, .body = R"({"annotations":[],"routes":[]})", .truncateBodyAt = 5}, write};
        case 3:
            return FakeTeamBackend::InjectedFault{HttpRoute{.status = 500}, true};
        default:
            // Reached with 4 only. To the client it looks the same as case 1, yet the write has
            // taken effect, so repeating it must do no harm.
            return FakeTeamBackend::InjectedFault{HttpRoute{.hang = true}, true};
        }
    }

    // --- driving -------------------------------------------------------------------------------

    // Runs the event loop until `done`, firing the client's 30 s time-out for every hung request.
    bool pump(const std::function<bool()>& done)
    {
        // Limits a single wait to 20 s of real time, so a pass that never ends fails here and does
        // not use up the whole budget.
        QDeadlineTimer limit(20s);
        while (!done()) {
            if (limit.hasExpired() || _deadline.hasExpired())
                return false;
            // The count is read once and remembered before the timers move, so a request that
            // starts to hang during the advance is noticed on the next turn. Several hangs found
            // together need one advance only.
            const int hangs = _backend.hangCount();
            if (hangs > _hangsSeen) {
                _hangsSeen = hangs;
                _timers.advance(30'000);
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Gives the backend's thread time to answer and keeps the loop from spinning at full
            // load.
            QThread::usleep(100);
        }
        return true;
    }

    bool settle()
    {
        // Looks at both sides, although usually only one was acted on, since both have to be still
        // before the checks.
        return pump([this] {
            for (const Side* side : {&_a, &_b}) {
                if (side->app->share->hooksInFlight() > 0 || side->app->share->isSyncing())
                    return false;
            }
            return true;
        });
    }

    bool sync(Side& side)
    {
        // The service is passed as an argument, not captured: the lambda object is gone after this
        // statement, while the coroutine's parameters live on in its frame across the co_await.
        auto done = startTask([](TeamShareService& share) -> QCoro::Task<bool> {
            co_await share.sync();
            co_return true;
        }(*side.app->share));
        // After the pass itself has ended, hooks may still be running, so both sides are waited
        // for as well.
        return pump([&] { return done->has_value(); }) && settle();
    }

    // Always A first, and B not at all if A fails; the final rounds in run() count on this order.
    bool syncBoth() { return sync(_a) && sync(_b); }

    Side& other(const Side& side) { return &side == &_a ? _b : _a; }

    // The list must not be empty, since the upper bound would then be -1. Callers check this or
    // rely on the three points that edit() guarantees.
    template <typename T>
    T pick(const QList<T>& from)
    {
        return from[std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(_rng)];
    }

    // Draws from a grid of 100 by 100 cells 0.01 degrees apart: for A, the draws 25 and 40 give
    // about 10.25, 5.40. A point's id comes from its position, so a taken cell would mean a clash
    // of ids. After 50 taken cells it gives up, and the caller skips the edit.
    std::optional<GeoPoint> freeCell(const Side& side)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const GeoPoint at{side.baseLat + std::uniform_int_distribution<int>(0, 99)(_rng) * 0.01,
                              5.0 + std::uniform_int_distribution<int>(0, 99)(_rng) * 0.01};
            if (!side.app->points->annotation(MapAnnotation::idFor(at)))
                return at;
        }
        return std::nullopt;
    }

    QString newTitle(Side& side) { return QStringLiteral("%1-%2").arg(side.name).arg(side.nextTitle++); }

    void note(const Side& side, const QString& what) { _journal << side.name + ": " + what; }

    void operate(Side& side, int step)
    {
        // Of 100 rolls, 10 only sync, 5 sync with an edit during the pass and 85 only edit. The
        // kind of edit is drawn separately.
        const int roll = std::uniform_int_distribution<int>(0, 99)(_rng);
        if (roll < 10) {
            note(side, "sync");
            ASSERT_TRUE(sync(side)) << "sync at step " << step;
        } else if (roll < 15) {
            // A pass started, and an edit made while it runs.
            note(side, "sync with an edit during the pass");
            // The pass is started but not waited for, so the edit below falls between its start
            // and its end.
            auto done = startTask([](TeamShareService& share) -> QCoro::Task<bool> {
                co_await share.sync();
                co_return true;
            }(*side.app->share));
            edit(side, std::uniform_int_distribution<int>(0, 99)(_rng));
            // Waits for the pass only; the hooks of the edit are waited for by settle() in run().
            ASSERT_TRUE(pump([&] { return done->has_value(); })) << "sync at step " << step;
        } else {
            edit(side, std::uniform_int_distribution<int>(0, 99)(_rng));
        }
    }

    // The roll picks the edit by bands: create below 28, rename below 44, move below 56, delete
    // below 68, new route below 80, extend below 92, the other member's point below 96, and
    // nothing for the rest. With no own routes, rolls 80 to 91 pass on to the branch for the other
    // member's points and delete one there.
    void edit(Side& side, int roll)
    {
        TeamInstallation& app = *side.app;
        const QList<QString> own = side.points.keys();
        const QList<QString> ownRoutes = side.routes.keys();
        // With fewer than three own points a create is forced whatever the roll, so the branches
        // below can pick from at least three.
        if (roll < 28 || own.size() < 3) {
            const std::optional<GeoPoint> at = freeCell(side);
            if (!at)
                return;
            const QString title = newTitle(side);
            const MapAnnotation made = app.create(*at, title);
            side.points.insert(made.id, PointModel{title, *at});
            note(side, "create " + made.id + " " + title);
        } else if (roll < 44) {
            const QString id = pick(own);
            const QString title = newTitle(side);
            app.rename(id, title);
            side.points[id].title = title;
            note(side, "rename " + id + " " + title);
        } else if (roll < 56) {
            const QString id = pick(own);
            const std::optional<GeoPoint> to = freeCell(side);
            if (!to)
                return;
            // Moving changes the id, as it is made from the position; the model has to go on under
            // the id the app returns.
            const std::optional<QString> moved = app.move(id, *to);
            if (!moved)
                return;
            // Taking the old entry out and inserting the new one keeps the title and leaves
            // nothing under the old id.
            const PointModel point{side.points.take(id).title, *to};
            side.points.insert(*moved, point);
            // The moved point keeps its place in each route. Replacing the first match is enough,
            // as these routes visit a point once.
            for (QStringList& waypoints : side.routes) {
                if (const qsizetype at = waypoints.indexOf(id); at >= 0)
                    waypoints[at] = *moved;
            }
            note(side, "move " + id + " to " + *moved);
        } else if (roll < 68) {
            const QString id = pick(own);
            // Looked up before the removal further down, while the record can still be read. A
            // point that was never shared has none and adds nothing.
            if (const std::optional<ShareRecord> record = app.share->pointRecord(id))
                side.deletedClouds.insert(record->cloudId);
            // Mirrors what deleting a point does to routes: one of three points goes on with two,
            // while one of two would be left with a single point and is removed whole, its cloud
            // id noted as deleted.
            for (auto it = side.routes.begin(); it != side.routes.end();) {
                if (const qsizetype at = it->indexOf(id); at >= 0)
                    it->removeAt(at);
                if (it->size() < 2) {
                    if (const std::optional<ShareRecord> record = app.share->routeRecord(it.key()))
                        side.deletedClouds.insert(record->cloudId);
                    it = side.routes.erase(it);
                } else {
                    ++it;
                }
            }
            side.points.remove(id);
            // Comes after the loop because that still asks the app for the records of the routes
            // about to vanish.
            app.remove(id);
            note(side, "delete " + id);
        } else if (roll < 80) {
            // Each point once: a route through a point twice keeps its second visit when the
            // point is deleted, and such a route is not the sync's to repair.
            std::vector<MapAnnotation> waypoints;
            // Chosen ids leave this list, so none is picked twice. With three own points and a
            // count of 4 the loop ends after three, and a route always gets at least two.
            QList<QString> left = own;
            const int count = std::uniform_int_distribution<int>(2, 4)(_rng);
            for (int i = 0; i < count && !left.isEmpty(); ++i) {
                const QString id = pick(left);
                left.removeOne(id);
                waypoints.push_back(*app.points->annotation(id));
            }
            app.routes->importRoute(waypoints);
            // The id of the new route is learned from the selection, which the import is expected
            // to set to the route it made.
            const std::optional<MapRoute> made = app.routes->selectedRoute();
            ASSERT_TRUE(made);
            side.routes.insert(made->id, made->waypointIds);
            note(side, "route " + made->id + " " + made->waypointIds.join('|'));
        } else if (roll < 92 && !ownRoutes.isEmpty()) {
            // Extends a route at one of its ends, through the route builder.
            const QString routeId = pick(ownRoutes);
            const QStringList& waypoints = side.routes[routeId];
            const bool front = std::uniform_int_distribution<int>(0, 1)(_rng) == 0;
            const QString end = front ? waypoints.first() : waypoints.last();
            // A point can lie on several routes, and the builder would extend the one the app
            // finds for it. If that is another route than the one picked, the edit is skipped, as
            // is a ring whose ends are the same point.
            const std::optional<MapRoute> owner = app.routes->routeForAnnotation(end);
            if (!owner || owner->id != routeId || waypoints.first() == waypoints.last())
                return;
            // Leaves only points the route does not visit yet, which keeps each point on it once.
            QList<QString> notOnRoute = own;
            for (const QString& id : waypoints)
                notOnRoute.removeOne(id);
            if (notOnRoute.isEmpty())
                return;
            const QString added = pick(notOnRoute);
            app.routes->beginFromAnnotation(*app.points->annotation(end));
            // The position is that of an existing point, and the model expects the route to take
            // that point's id, not a new point.
            app.routes->addWaypointAtCoordinates(app.points->annotation(added)->point);
            app.routes->finishRoute();
            // Starting from the first waypoint grows the route forwards: p, q extended by r at the
            // front becomes r, p, q.
            if (front)
                side.routes[routeId].prepend(added);
            else
                side.routes[routeId].append(added);
            note(side, "extend " + routeId + (front ? " front " : " back ") + added);
        } else if (roll < 96) {
            // The other member's point, deleted or renamed here: the next pull restores it.
            QStringList team;
            // The ids are gathered first and the change is made after the loop, so the annotations
            // are not altered while being walked.
            for (const QString& id : app.points->annotations().keys()) {
                if (id.startsWith(TeamShareService::kTeamPointPrefix))
                    team << id;
            }
            if (team.isEmpty())
                return;
            const QString id = pick(team);
            // Rolls 94 and 95 rename, lower ones delete. The model is left alone, as it holds own
            // items only; the final check compares the result with the other member's model.
            if (roll < 94) {
                app.remove(id);
                note(side, "delete the team's " + id);
            } else {
                app.rename(id, "renamed here");
                note(side, "rename the team's " + id);
            }
        }
    }

    // --- checks --------------------------------------------------------------------------------

    // The owner's items are exactly what the user made of them: nothing lost, nothing back.
    void checkOwnItems(const Side& side)
    {
        // Names the member in every failure below, since both sides run through the same checks.
        SCOPED_TRACE(side.name.toStdString());
        QMap<QString, PointModel> points;
        for (const auto& [id, point] : side.app->points->annotations()) {
            if (!id.startsWith(TeamShareService::kTeamPointPrefix))
                points.insert(id, PointModel{point.title, point.point});
        }
        // The ids are compared first and fatally, so each lookup below finds an entry.
        ASSERT_EQ(points.keys(), side.points.keys());
        for (auto it = side.points.cbegin(); it != side.points.cend(); ++it) {
            ASSERT_EQ(points[it.key()].title, it->title) << it.key().toStdString();
            // Compared without a tolerance: a coordinate must come through storing and syncing
            // unchanged to the last bit.
            ASSERT_EQ(points[it.key()].at.lat, it->at.lat) << it.key().toStdString();
            ASSERT_EQ(points[it.key()].at.lon, it->at.lon) << it.key().toStdString();
        }
        QMap<QString, QStringList> routes;
        for (const auto& [id, route] : side.app->routes->routes()) {
            if (!id.startsWith(TeamShareService::kTeamRoutePrefix))
                routes.insert(id, route.waypointIds);
        }
        ASSERT_EQ(routes, side.routes);
    }

    // Reports a missing record as a non-fatal failure and returns an empty id, because a fatal
    // assertion cannot be used in a function that returns a value.
    static QString cloudOf(const TeamShareService& share, const QString& pointId)
    {
        const std::optional<ShareRecord> record = share.pointRecord(pointId);
        if (!record)
            ADD_FAILURE() << "own point without a record: " << pointId.toStdString();
        return record ? record->cloudId : QString();
    }

    // Checks in two stages: the backend against both models, then each installation's team items
    // against the other member's model. Cloud ids link the two, since a local id changes with
    // every move.
    void checkConverged()
    {
        // The backend holds exactly every owner's items, under their cloud ids.
        QMap<QString, Json> expectedPoints;
        QMap<QString, QStringList> expectedRoutes;
        for (const Side* side : {&_a, &_b}) {
            SCOPED_TRACE(side->name.toStdString());
            ASSERT_NO_FATAL_FAILURE(checkOwnItems(*side));
            // Whatever the faults left queued has to be sent by the final rounds; a remaining
            // operation means a change the backend does not have.
            EXPECT_TRUE(side->app->share->outbox().isEmpty());
            const TeamShareService& share = *side->app->share;
            for (auto it = side->points.cbegin(); it != side->points.cend(); ++it) {
                const std::optional<ShareRecord> record = share.pointRecord(it.key());
                ASSERT_TRUE(record) << "own point without a record: " << it.key().toStdString();
                expectedPoints.insert(record->cloudId, Json{{"title", it->title.toStdString()},
                                                            {"lat", it->at.lat},
                                                            {"lng", it->at.lon},
                                                            {"owner", side->app->userId().toStdString()}});
            }
            for (auto it = side->routes.cbegin(); it != side->routes.cend(); ++it) {
                const std::optional<ShareRecord> record = share.routeRecord(it.key());
                ASSERT_TRUE(record) << "own route without a record: " << it.key().toStdString();
                // Keeps the order of the waypoints, so a route that holds the right points in the
                // wrong order fails too.
                QStringList clouds;
                for (const QString& waypoint : *it)
                    clouds << cloudOf(share, waypoint);
                expectedRoutes.insert(record->cloudId, clouds);
            }
        }
        QMap<QString, Json> backendPoints;
        for (const Json& record : _backend.annotations(kOrg)) {
            backendPoints.insert(text(record, "id"), Json{{"title", record["title"]},
                                                          {"lat", record["lat"]},
                                                          {"lng", record["lng"]},
                                                          {"owner", record["owner_user_id"]}});
        }
        // Comparing the ids first tells a missing or extra point from one with the wrong content,
        // which the loop below reports by id.
        EXPECT_EQ(backendPoints.keys(), expectedPoints.keys()) << "the backend holds other points than the owners";
        for (auto it = expectedPoints.cbegin(); it != expectedPoints.cend(); ++it)
            EXPECT_EQ(backendPoints.value(it.key()), *it) << it.key().toStdString();
        QMap<QString, QStringList> backendRoutes;
        for (const Json& record : _backend.routes(kOrg)) {
            QStringList clouds;
            for (const Json& id : record["waypoint_ids"])
                clouds << QString::fromStdString(id.get<std::string>());
            backendRoutes.insert(text(record, "id"), clouds);
        }
        EXPECT_EQ(backendRoutes, expectedRoutes);

        // Each side holds the other's items as team items, and nothing else of theirs.
        for (const Side* side : {&_a, &_b}) {
            SCOPED_TRACE(side->name.toStdString());
            // From here the roles are crossed: this side's team items are measured against what
            // the other side owns.
            const Side& owner = side == &_a ? _b : _a;
            const TeamShareService& ownerShare = *owner.app->share;
            QMap<QString, Json> team;
            for (const auto& [id, point] : side->app->points->annotations()) {
                if (id.startsWith(TeamShareService::kTeamPointPrefix)) {
                    team.insert(id, Json{{"title", point.title.toStdString()},
                                         {"lat", point.point.lat},
                                         {"lng", point.point.lon}});
                }
            }
            QMap<QString, Json> expected;
            QMap<QString, QStringList> expectedTeamRoutes;
            for (auto it = owner.points.cbegin(); it != owner.points.cend(); ++it) {
                // A team point's id is the prefix and the owner's cloud id, so it can be worked
                // out from the owner's record alone.
                expected.insert(TeamShareService::kTeamPointPrefix + cloudOf(ownerShare, it.key()),
                                Json{{"title", it->title.toStdString()}, {"lat", it->at.lat}, {"lng", it->at.lon}});
            }
            for (auto it = owner.routes.cbegin(); it != owner.routes.cend(); ++it) {
                QStringList waypoints;
                // A team route refers to the team copies of its points, so its waypoints carry the
                // point prefix as well.
                for (const QString& waypoint : *it)
                    waypoints << TeamShareService::kTeamPointPrefix + cloudOf(ownerShare, waypoint);
                const std::optional<ShareRecord> route = ownerShare.routeRecord(it.key());
                expectedTeamRoutes.insert(TeamShareService::kTeamRoutePrefix + (route ? route->cloudId : QString()),
                                          waypoints);
            }
            EXPECT_EQ(team.keys(), expected.keys());
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                EXPECT_EQ(team.value(it.key()), *it) << it.key().toStdString();
            QMap<QString, QStringList> teamRoutes;
            for (const auto& [id, route] : side->app->routes->routes()) {
                if (id.startsWith(TeamShareService::kTeamRoutePrefix))
                    teamRoutes.insert(id, route.waypointIds);
            }
            EXPECT_EQ(teamRoutes, expectedTeamRoutes);

            // Nothing the owner deleted is anywhere.
            for (const QString& cloud : owner.deletedClouds) {
                // The set does not say whether an id was a point or a route, so each is looked up
                // in both tables, here and on the device.
                EXPECT_FALSE(backendPoints.contains(cloud) || backendRoutes.contains(cloud))
                    << "back on the backend: " << cloud.toStdString();
                EXPECT_FALSE(side->app->points->annotation(TeamShareService::kTeamPointPrefix + cloud))
                    << cloud.toStdString();
                EXPECT_FALSE(side->app->routes->route(TeamShareService::kTeamRoutePrefix + cloud))
                    << cloud.toStdString();
            }
        }
    }

    quint32 _seed;
    std::mt19937 _rng;
    std::mt19937 _faultRng; // used on the backend's thread only
    // Atomic because the test's thread clears it while the backend's thread reads it for each
    // request.
    std::atomic<bool> _faultsOn{true};
    std::atomic<int> _faultsInjected{0};
    // Members are destroyed in reverse order: the sides with their installations go first, then
    // the timers and the backend they were given, and last the generators and counters that the
    // fault policy uses. Keep this order when adding members.
    FakeTeamBackend _backend;
    FakeTimerSource _timers;
    Side _a;
    Side _b;
    // The number of hangs already answered with an advance of the timers; it is compared with the
    // backend's running count.
    int _hangsSeen = 0;
    QDeadlineTimer _deadline{kRunBudget};
    QStringList _journal;
};

TEST(TeamSyncConvergenceTest, TwoInstallationsConvergeUnderInjectedFaults)
{
    const QByteArray fromEnvironment = qgetenv("KELVARA_TEAM_SEED");
    // Unset or empty falls back to the fixed seed; a text that is not a number becomes seed 0.
    const quint32 seed = fromEnvironment.isEmpty() ? 20'260'314u : fromEnvironment.toUInt();
    SCOPED_TRACE(QStringLiteral("seed %1 (rerun with KELVARA_TEAM_SEED=%1)").arg(seed).toStdString());
    auto run = std::make_unique<Convergence>(seed);
    run->run();
    // A fatal failure inside run() only returns from there, so the journal can still be printed
    // here.
    if (HasFailure())
        run->printJournal();
}

} // namespace
