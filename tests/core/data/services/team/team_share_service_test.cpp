// The team sharing sync against the in-process backend, with the real marked-point and route
// view models: the first pass, the merge by time, the outbox replay, removals and their guards,
// deletes, sign-out and team switch, coalesced passes, and the races between hooks and passes.
#include "core/data/services/team/team_share_service.h"

#include "core/ui/marks/view_models/team_share_binding.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"
#include "tests/support/team_installation.h"
#include "tests/support/team_sync_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace TeamSyncFixtures;

TEST(TeamShareServiceTest, TheFirstPassPushesEveryOwnItemAndEachRouteAfterFreshPushesOfItsPoints)
{
    SyncFixture f({member(kOrg)}, false);
    TeamInstallation& me = f.me;
    const MapAnnotation a = me.create({32.1, -117.1}, "A");
    const MapAnnotation b = me.create({32.2, -117.2}, "B");
    const MapAnnotation c = me.create({32.3, -117.3}, "C");
    me.routes->importRoute({a, b});
    const QString routeId = me.routes->routes().keys().first();
    ASSERT_TRUE(me.settle());
    EXPECT_EQ(f.backend.requestCount(), 0) << "nobody signed in: nothing is shared";

    ASSERT_TRUE(me.signIn());
    const qsizetype before = f.mark();
    ASSERT_TRUE(me.sync());

    QStringList titles;
    for (const Json& record : f.backend.annotations(kOrg))
        titles << text(record, "title");
    EXPECT_EQ(titles, (QStringList{"A", "B", "C"}));
    const QList<Json> routes = f.backend.routes(kOrg);
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(text(routes[0], "id"), f.routeCloudIdOf(routeId));
    EXPECT_EQ(text(routes[0], "title"), QStringLiteral("A → B"));
    EXPECT_EQ(routes[0]["waypoint_ids"], (Json{f.cloudIdOf(a.id).toStdString(), f.cloudIdOf(b.id).toStdString()}));

    // Every own point once, then the route preceded by fresh pushes of its two points.
    EXPECT_EQ(f.requestsSince(before, "PUT"),
              (QStringList{put(kPointsPath, f.cloudIdOf(a.id)), put(kPointsPath, f.cloudIdOf(b.id)),
                           put(kPointsPath, f.cloudIdOf(c.id)), put(kPointsPath, f.cloudIdOf(a.id)),
                           put(kPointsPath, f.cloudIdOf(b.id)), put(kRoutesPath, f.routeCloudIdOf(routeId))}));

    // Later passes push nothing that did not change.
    const qsizetype second = f.mark();
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(f.requestsSince(second), (QStringList{QStringLiteral("GET ") + QString::fromUtf8(kSharedPath)}));
}

TEST(TeamShareServiceTest, APulledPointWinsWhenNotOlderAndALocalWinKeepsItsOwnTime)
{
    struct Case {
        const char* name;
        qint64 backendOffsetMicros; // the backend's time against the time recorded here
        QString pulledTitle;
        bool pulledWins;
    };
    const Case cases[] = {
        {"same time: the pulled point replaces title and position", 0, "Pulled", true},
        {"newer backend", 1'000'000, "Pulled", true},
        {"one microsecond newer", 1, "Pulled", true},
        {"older backend: the local point stays", -1, "Pulled", false},
        {"pulled without a title: named by its id", 1'000'000, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        ASSERT_TRUE(f.signedIn);
        TeamInstallation& me = f.me;
        const MapAnnotation local = me.create({10.0, 20.0}, "Local");
        ASSERT_TRUE(me.settle());
        const ShareRecord record = *me.share->pointRecord(local.id);
        const qint64 pulledAt = record.updatedAt.micros + c.backendOffsetMicros;
        f.backend.putAnnotationRecord(kOrg, pointJson(record.cloudId, AccountFixture::userIdFor(), c.pulledTitle,
                                                      {10.5, 20.5}, pulledAt));
        me.clock.advanceMillis(5000);

        ASSERT_TRUE(me.sync());
        const std::optional<MapAnnotation> after = me.points->annotation(local.id);
        ASSERT_TRUE(after) << "the pulled point keeps its local id";
        if (c.pulledWins) {
            EXPECT_EQ(after->title, c.pulledTitle.isEmpty() ? local.id : c.pulledTitle);
            EXPECT_EQ(after->point.lat, 10.5);
            EXPECT_EQ(after->point.lon, 20.5);
            EXPECT_EQ(me.share->pointRecord(local.id)->updatedAt.micros, pulledAt);
        } else {
            EXPECT_EQ(after->title, QStringLiteral("Local"));
            EXPECT_EQ(after->point.lat, 10.0);
            EXPECT_EQ(me.share->pointRecord(local.id)->updatedAt, record.updatedAt)
                << "a local win keeps the local time, not the older backend time";
            // The first pass pushes it back with that time.
            const Json stored = *f.backend.annotation(kOrg, record.cloudId);
            EXPECT_EQ(text(stored, "title"), QStringLiteral("Local"));
            EXPECT_EQ(text(stored, "updated_at"), record.updatedAt.toIsoString());
        }
        EXPECT_EQ(me.points->annotations().size(), 1);
    }
}

TEST(TeamShareServiceTest, NewPulledItemsGetTheIdsOfTheirOwnersAndRoutesNeedEveryPoint)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const qint64 t = me.clock.nowMicros();
    f.backend.putAnnotationRecord(kOrg, pointJson("m-1", mate(), "Reef", {1.5, 2.5}, t));
    f.backend.putAnnotationRecord(kOrg, pointJson("m-2", mate(), "Wreck", {1.6, 2.6}, t));
    // An own point from another installation of mine, never seen here.
    f.backend.putAnnotationRecord(kOrg, pointJson("o-1", AccountFixture::userIdFor(), "Mine", {1.23449, -5.6789}, t));
    f.backend.putRouteRecord(kOrg, routeJson("mr-1", mate(), {"m-1", "m-2"}, t));
    f.backend.putRouteRecord(kOrg, routeJson("mr-2", mate(), {"m-1", "unknown"}, t));
    f.backend.putRouteRecord(kOrg, routeJson("mr-3", mate(), {"m-1"}, t));
    f.backend.putRouteRecord(kOrg, routeJson("or-1", AccountFixture::userIdFor(), {"o-1", "m-1"}, t));

    SignalRecorder<> changes(me.share.get(), &TeamShareService::changed);
    ASSERT_TRUE(me.sync());
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(me.points->annotations().keys(), (QStringList{"team:m-1", "team:m-2", "1.234, -5.679"}));
    EXPECT_EQ(me.points->annotation("team:m-1")->title, QStringLiteral("Reef"));
    EXPECT_EQ(me.routes->routes().keys(), (QStringList{"teamroute:mr-1", "route-or-1"}));
    EXPECT_EQ(me.routes->route("teamroute:mr-1")->waypointIds, (QStringList{"team:m-1", "team:m-2"}));
    EXPECT_EQ(me.routes->route("route-or-1")->waypointIds, (QStringList{"1.234, -5.679", "team:m-1"}));
    // Routes whose points are not all known are left alone: no record, and not removed later.
    EXPECT_FALSE(me.share->routeRecord("teamroute:mr-2"));
    EXPECT_FALSE(me.share->routeRecord("teamroute:mr-3"));
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(f.backend.routes(kOrg).size(), 4);
    // Other members' items are never pushed.
    for (const RecordedRequest& request : f.backend.requests()) {
        EXPECT_FALSE(request.method == "PUT" && (request.path.endsWith("/m-1") || request.path.endsWith("/mr-1")))
            << request.path.constData();
    }
}

TEST(TeamShareServiceTest, ALocalEditThatKeepsFailingIsNeverRevertedAndIsReplayedWithItsOwnTime)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const MapAnnotation point = me.create({12.0, 34.0}, "Before");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    const QString cloudId = f.cloudIdOf(point.id);

    me.clock.advanceMillis(1000);
    f.backend.failNext("PUT", kPointsPath, HttpRoute{.status = 500});
    me.rename(point.id, "After");
    ASSERT_TRUE(me.settle());
    const UtcTime editedAt = me.share->pointRecord(point.id)->updatedAt;
    ASSERT_EQ(me.share->outbox().size(), 1);
    EXPECT_EQ(me.share->outbox()[0].updatedAt, editedAt);

    // Two passes in which every write fails: the pull must not take back the edit.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        me.clock.advanceMillis(60'000);
        f.backend.failNext("PUT", kPointsPath, HttpRoute{.status = 500}, 2);
        ASSERT_TRUE(me.sync());
        EXPECT_EQ(me.points->annotation(point.id)->title, QStringLiteral("After"));
        EXPECT_EQ(me.share->pointRecord(point.id)->updatedAt, editedAt);
        EXPECT_EQ(text(*f.backend.annotation(kOrg, cloudId), "title"), QStringLiteral("Before"));
    }

    // The backend answers again: one replay, carrying the time of the edit.
    me.clock.advanceMillis(60'000);
    const qsizetype before = f.mark();
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(f.requestsSince(before, "PUT"), (QStringList{put(kPointsPath, cloudId)}));
    const Json stored = *f.backend.annotation(kOrg, cloudId);
    EXPECT_EQ(text(stored, "title"), QStringLiteral("After"));
    EXPECT_EQ(text(stored, "updated_at"), editedAt.toIsoString());
    EXPECT_TRUE(me.share->outbox().isEmpty());
    EXPECT_FALSE(me.share->isPointDirty(point.id));
}

TEST(TeamShareServiceTest, APullAnswerThatDoesNotListBothPointsAndRoutesEndsThePass)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool merged;
    };
    const Case cases[] = {
        {"empty body", "", false},
        {"empty object", "{}", false},
        {"points only", R"({"annotations":[]})", false},
        {"routes only", R"({"routes":[]})", false},
        {"null points", R"({"annotations":null,"routes":[]})", false},
        {"both lists, empty: the team shares nothing", R"({"annotations":[],"routes":[]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        ASSERT_TRUE(f.signedIn);
        TeamInstallation& me = f.me;
        f.backend.putAnnotationRecord(kOrg, pointJson("m-1", mate(), "Reef", {1.5, 2.5}, me.clock.nowMicros()));
        const MapAnnotation own = me.create({3.0, 4.0}, "Own");
        ASSERT_TRUE(me.settle());
        ASSERT_TRUE(me.sync());
        ASSERT_TRUE(me.points->annotation("team:m-1"));
        // A local edit waiting to go out.
        f.backend.failNext("PUT", kPointsPath, HttpRoute{.status = 500});
        me.rename(own.id, "Edited");
        ASSERT_TRUE(me.settle());

        f.backend.failNext("PUT", kPointsPath, HttpRoute{.status = 500}); // the replay
        f.backend.failNext("GET", kSharedPath,
                           HttpRoute{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = c.body});
        const qsizetype before = f.mark();
        ASSERT_TRUE(me.sync());
        const QStringList sent = f.requestsSince(before);
        ASSERT_GE(sent.size(), 2);
        EXPECT_EQ(sent[1], QStringLiteral("GET ") + QString::fromUtf8(kSharedPath));
        EXPECT_TRUE(me.points->annotation(own.id));
        EXPECT_EQ(me.points->annotation(own.id)->title, QStringLiteral("Edited"));
        if (c.merged) {
            EXPECT_FALSE(me.points->annotation("team:m-1")) << "the team no longer shares it";
            EXPECT_EQ(sent.size(), 3) << "the pass went on to push the edit";
        } else {
            EXPECT_TRUE(me.points->annotation("team:m-1")) << "nothing is removed on such an answer";
            EXPECT_EQ(sent.size(), 2) << "the pass ended at the pull";
            EXPECT_TRUE(me.share->isPointDirty(own.id));
        }
    }
}

TEST(TeamShareServiceTest, AReplayedWriteMeetsEachAnswer)
{
    enum class Kind { upsert, remove };
    struct Case {
        const char* name;
        Kind kind;
        HttpRoute answer;
        bool stillQueued;
    };
    const Case cases[] = {
        {"upsert written", Kind::upsert, HttpRoute{.status = 200}, false},
        {"upsert 404", Kind::upsert, HttpRoute{.status = 404}, false},
        {"upsert 409", Kind::upsert, HttpRoute{.status = 409}, false},
        {"upsert 500", Kind::upsert, HttpRoute{.status = 500}, true},
        {"upsert answer broken off", Kind::upsert,
         HttpRoute{.status = 200, .body = R"({"ok":true})", .truncateBodyAt = 3}, true},
        {"delete written", Kind::remove, HttpRoute{.status = 204}, false},
        {"delete 404", Kind::remove, HttpRoute{.status = 404}, false},
        {"delete 500", Kind::remove, HttpRoute{.status = 500}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        ASSERT_TRUE(f.signedIn);
        TeamInstallation& me = f.me;
        const MapAnnotation point = me.create({5.0, 6.0}, "P");
        ASSERT_TRUE(me.settle());
        ASSERT_TRUE(me.sync());
        const QString cloudId = f.cloudIdOf(point.id);
        const QByteArray path = kPointsPath + cloudId.toUtf8();
        if (c.kind == Kind::upsert) {
            f.backend.failNext("PUT", path, HttpRoute{.status = 500});
            me.rename(point.id, "Q");
        } else {
            f.backend.failNext("DELETE", path, HttpRoute{.status = 500});
            me.remove(point.id);
        }
        ASSERT_TRUE(me.settle());
        ASSERT_EQ(me.share->outbox().size(), 1);

        f.backend.failNext(c.kind == Kind::upsert ? "PUT" : "DELETE", path, c.answer);
        f.backend.failNext("GET", kSharedPath, HttpRoute{.status = 500}); // the pass ends after the replay
        ASSERT_TRUE(me.sync());
        EXPECT_EQ(me.share->outbox().size(), c.stillQueued ? 1 : 0);
        if (c.kind == Kind::upsert) {
            EXPECT_EQ(me.share->isPointDirty(point.id), c.answer.status != 200 || c.answer.truncateBodyAt >= 0);
        }
    }

    // A queued route write with fewer than two points is dropped without a call.
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    f.me.account.preferences.setString(
        TeamShareState::kOutboxKey,
        R"([{"kind":"upsertRoute","cloudId":"r-1","orgId":"org-7","updatedAt":"2026-01-01T00:00:00Z","waypointCloudIds":["p-1"],"title":"A"}])");
    f.me.restart();
    ASSERT_EQ(f.me.share->outbox().size(), 1);
    f.backend.failNext("GET", kSharedPath, HttpRoute{.status = 500});
    const qsizetype before = f.mark();
    ASSERT_TRUE(f.me.sync());
    EXPECT_TRUE(f.requestsSince(before, "PUT").isEmpty());
    EXPECT_TRUE(f.me.share->outbox().isEmpty());
}

TEST(TeamShareServiceTest, WritesQueuedWhileTheOutboxIsReplayedSurviveTheReplay)
{
    struct Case {
        const char* name;
        int replayStatus;
        int expectedQueued; // the replayed operation when it failed, then the one queued meanwhile
    };
    const Case cases[] = {{"replay written", 200, 1}, {"replay failed", 500, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        ASSERT_TRUE(f.signedIn);
        TeamInstallation& me = f.me;
        f.backend.failNext("PUT", kPointsPath, HttpRoute{.status = 500});
        const MapAnnotation first = me.create({7.0, 8.0}, "First");
        const MapAnnotation a = me.create({7.1, 8.1}, "A");
        const MapAnnotation b = me.create({7.2, 8.2}, "B");
        const MapAnnotation c3 = me.create({7.3, 8.3}, "C");
        me.routes->importRoute({a, b, c3});
        ASSERT_TRUE(me.settle());
        ASSERT_EQ(me.share->outbox().size(), 1);
        const QString routeId = me.routes->routes().keys().first();
        const QByteArray firstPath = kPointsPath + f.cloudIdOf(first.id).toUtf8();

        // A route edit whose write is held keeps the backend writes busy.
        LoopbackRouteGate held = f.backend.server().gate(kRoutesPath + f.routeCloudIdOf(routeId).toUtf8());
        me.routes->removeWaypointFromRoutes(b.id);
        ASSERT_TRUE(held.waitForHeld());
        // Behind it: a new point's push (it will fail), then the pass's replay of the first point.
        f.backend.failNext("PUT", firstPath, HttpRoute{.status = c.replayStatus});
        f.backend.failNext("PUT", kPointsPath, HttpRoute{.status = 500});
        f.backend.failNext("GET", kSharedPath, HttpRoute{.status = 500});
        const MapAnnotation second = me.create({7.5, 8.5}, "Second");
        auto pass = startTask([](TeamShareService& share) -> QCoro::Task<bool> {
            co_await share.sync();
            co_return true;
        }(*me.share));
        EXPECT_FALSE(pass->has_value());
        held.release();
        ASSERT_TRUE(waitUntil([&] { return pass->has_value(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(me.settle());

        const QList<OutboxOperation> queued = me.share->outbox();
        ASSERT_EQ(queued.size(), c.expectedQueued);
        EXPECT_EQ(queued.last().localId, second.id);
        if (c.expectedQueued == 2) {
            EXPECT_EQ(queued.first().localId, first.id);
        }
    }
}

TEST(TeamShareServiceTest, RemovalsSpareItemsWithChangesWaitingToGoOut)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const qint64 t = me.clock.nowMicros();
    f.backend.putAnnotationRecord(kOrg, pointJson("m-1", mate(), "Reef", {1.5, 2.5}, t));
    const MapAnnotation clean = me.create({20.0, 30.0}, "Clean");
    const MapAnnotation edited = me.create({21.0, 31.0}, "Edited");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    ASSERT_TRUE(me.points->annotation("team:m-1"));

    // An edit whose push fails, then every item disappears from the backend (deleted elsewhere).
    f.backend.failNext("PUT", kPointsPath, HttpRoute{.status = 500});
    me.rename(edited.id, "Edited again");
    ASSERT_TRUE(me.settle());
    f.backend.removeAnnotationRecord(kOrg, "m-1");
    f.backend.removeAnnotationRecord(kOrg, f.cloudIdOf(clean.id));
    f.backend.removeAnnotationRecord(kOrg, f.cloudIdOf(edited.id));

    f.backend.failNext("PUT", kPointsPath, HttpRoute{.status = 500}); // the replay fails
    ASSERT_TRUE(me.sync());
    EXPECT_FALSE(me.points->annotation("team:m-1"));
    EXPECT_FALSE(me.points->annotation(clean.id));
    EXPECT_FALSE(me.share->pointRecord(clean.id));
    // The edit survives and goes out again in the same pass.
    ASSERT_TRUE(me.points->annotation(edited.id));
    const std::optional<Json> back = f.backend.annotation(kOrg, f.cloudIdOf(edited.id));
    ASSERT_TRUE(back);
    EXPECT_EQ(text(*back, "title"), QStringLiteral("Edited again"));
}

TEST(TeamShareServiceTest, SigningOutAndSwitchingTeamsRemoveOnlyTeamItemsWithRecords)
{
    SyncFixture f({member(kOrg), member(kOtherOrg)});
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const qint64 t = me.clock.nowMicros();
    f.backend.putAnnotationRecord(kOrg, pointJson("m-1", mate(), "Reef", {1.5, 2.5}, t));
    f.backend.putAnnotationRecord(kOrg, pointJson("m-2", mate(), "Wreck", {1.6, 2.6}, t));
    f.backend.putRouteRecord(kOrg, routeJson("mr-1", mate(), {"m-1", "m-2"}, t));
    const MapAnnotation own = me.create({40.0, 50.0}, "Own");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    // A team point that came some other way and has no record.
    ASSERT_TRUE(finishTask(me.points->upsertExternal(MapAnnotation{"team:stray", "Stray", {9.0, 9.0}})));
    const QString ownCloudId = f.cloudIdOf(own.id);
    const QStringList withTeam{own.id, "team:m-1", "team:m-2", "team:stray"};
    EXPECT_EQ(me.points->annotations().keys(), withTeam);
    EXPECT_EQ(me.routes->routes().keys(), (QStringList{"teamroute:mr-1"}));

    ASSERT_TRUE(me.signOut());
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.points->annotations().keys(), (QStringList{own.id, "team:stray"}));
    EXPECT_TRUE(me.routes->routes().isEmpty());
    EXPECT_EQ(f.cloudIdOf(own.id), ownCloudId) << "own items keep their records";

    ASSERT_TRUE(me.signIn());
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.points->annotations().size(), 4);

    // Another team: the first team's items of other members go; own items go to the new team
    // under their cloud ids.
    ASSERT_TRUE(me.memberships->setActiveOrg(kOtherOrg).ok());
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.points->annotations().keys(), (QStringList{own.id, "team:stray"}));
    EXPECT_TRUE(me.routes->routes().isEmpty());
    EXPECT_TRUE(f.backend.annotation(kOtherOrg, ownCloudId));
    EXPECT_EQ(me.share->syncedOrgId(), kOtherOrg);
    EXPECT_EQ(me.share->pointRecord(own.id)->orgId, kOtherOrg);
}

TEST(TeamShareServiceTest, DeletesReachEveryTeamAndTakeTheirQueuedWritesWithThem)
{
    SyncFixture f({member(kOrg), member(kOtherOrg)});
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    f.backend.putAnnotationRecord(kOrg, pointJson("m-1", mate(), "Reef", {1.5, 2.5}, me.clock.nowMicros()));
    const MapAnnotation a = me.create({60.0, 10.0}, "A");
    const MapAnnotation b = me.create({60.1, 10.1}, "B");
    const MapAnnotation c = me.create({60.2, 10.2}, "C");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());

    // An own point: one delete for its team, one for every other team of the user.
    const QString aCloud = f.cloudIdOf(a.id);
    qsizetype before = f.mark();
    me.remove(a.id);
    ASSERT_TRUE(me.settle());
    EXPECT_EQ(f.requestsSince(before), (QStringList{"DELETE /orgs/org-7/shared/annotations/" + aCloud,
                                                    "DELETE /orgs/org-8/shared/annotations/" + aCloud}));
    EXPECT_TRUE(me.share->outbox().isEmpty()) << "404 in the other team counts as done";

    // A delete that fails is queued and sent by the next pass.
    const QString bCloud = f.cloudIdOf(b.id);
    f.backend.failNext("DELETE", "/orgs/org-7/", HttpRoute{.status = 500});
    me.remove(b.id);
    ASSERT_TRUE(me.settle());
    ASSERT_EQ(me.share->outbox().size(), 1);
    EXPECT_EQ(me.share->outbox()[0].kind, OutboxKind::deleteAnnotation);
    ASSERT_TRUE(me.sync());
    EXPECT_TRUE(me.share->outbox().isEmpty());
    EXPECT_FALSE(f.backend.annotation(kOrg, bCloud));

    // A route whose push failed, deleted before it went out: its queued write goes with it and
    // nothing brings the route back.
    f.backend.failNext("PUT", kRoutesPath, HttpRoute{.status = 500});
    me.routes->importRoute({*me.points->annotation(c.id), *me.points->annotation("team:m-1")});
    ASSERT_TRUE(me.settle());
    ASSERT_EQ(me.share->outbox().size(), 1);
    ASSERT_TRUE(finishTask(me.routes->deleteAllRoutes()));
    ASSERT_TRUE(me.settle());
    EXPECT_TRUE(me.share->outbox().isEmpty());
    ASSERT_TRUE(me.sync());
    ASSERT_TRUE(me.sync());
    EXPECT_TRUE(f.backend.routes(kOrg).isEmpty());
    EXPECT_TRUE(me.routes->routes().isEmpty());

    // Another member's point: nothing is sent, and the next pull brings it back.
    before = f.mark();
    me.remove("team:m-1");
    ASSERT_TRUE(me.settle());
    EXPECT_TRUE(f.requestsSince(before).isEmpty());
    ASSERT_TRUE(me.sync());
    EXPECT_TRUE(me.points->annotation("team:m-1"));
}

TEST(TeamShareServiceTest, AWholeTeamIsPulledIntoThePointsABatchAtATime)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    constexpr int kShared = 1500;
    const qint64 t = me.clock.nowMicros();
    for (int i = 0; i < kShared; ++i)
        f.backend.putAnnotationRecord(kOrg, pointJson(QStringLiteral("m-%1").arg(i), mate(),
                                                      QStringLiteral("P%1").arg(i), {10 + i * 0.01, 20}, t));
    SignalRecorder<> pointChanges(me.points.get(), &AnnotationViewModel::changed);
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.points->annotations().size(), kShared);
    EXPECT_EQ(me.points->annotation("team:m-1499")->title, "P1499");
    // Each batch is one change of the points (and so one redraw of the map), not one per point.
    EXPECT_GE(pointChanges.count(), 2);
    EXPECT_LE(pointChanges.count(), kShared / 10);

    // The team drops most of them: they go a batch at a time too.
    for (int i = 0; i < kShared - 10; ++i)
        f.backend.removeAnnotationRecord(kOrg, QStringLiteral("m-%1").arg(i));
    pointChanges.clear();
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.points->annotations().size(), 10);
    EXPECT_LE(pointChanges.count(), kShared / 10);

    // And after a restart the records are read back.
    me.restart();
    EXPECT_EQ(me.share->pointRecord("team:m-1495")->cloudId, "m-1495");
}

TEST(TeamShareServiceTest, SigningOutStopsALongUploadAtOnce)
{
    SyncFixture f({member(kOrg)}, false);
    TeamInstallation& me = f.me;
    constexpr int kOwn = 400;
    QStringList ids;
    for (int i = 0; i < kOwn; ++i)
        ids << me.create({10 + i * 0.01, 30}, QStringLiteral("Own %1").arg(i)).id;
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.signIn());

    auto pass = startTask([](TeamShareService& share) -> QCoro::Task<bool> {
        co_await share.sync();
        co_return true;
    }(*me.share));
    ASSERT_TRUE(waitUntil([&] { return f.backend.annotations(kOrg).size() >= 5; }));
    ASSERT_TRUE(me.signOut());
    const qsizetype putsAtSignOut = f.requestsSince(0, "PUT").size();
    ASSERT_TRUE(waitUntil([&] { return pass->has_value(); }));
    ASSERT_TRUE(me.settle());

    // The pass stopped where it was: no point was taken up after sign-out (a point taken up
    // gets its share record before it is sent), and nothing went to the backend but the write
    // that was on its way.
    int withRecords = 0;
    for (const QString& id : ids)
        withRecords += me.share->pointRecord(id) ? 1 : 0;
    const int sent = int(f.backend.annotations(kOrg).size());
    EXPECT_LT(sent, kOwn);
    EXPECT_LE(withRecords, sent + 1);
    EXPECT_LE(f.requestsSince(0, "PUT").size(), putsAtSignOut + 1);
}

TEST(TeamShareServiceTest, RouteTitlesJoinTheFirstAndLastNamedPoints)
{
    class Points final : public SharedPointsAccess {
    public:
        QStringList pointIds() const override { return {"a", "b", "c", "d"}; }
        std::optional<MapAnnotation> point(const QString& id) const override
        {
            static const QHash<QString, QString> titles{{"a", "A"}, {"b", ""}, {"c", "C"}, {"d", "  "}};
            if (!titles.contains(id))
                return std::nullopt;
            return MapAnnotation{id, titles.value(id), {}};
        }
        void upsertExternal(const std::vector<MapAnnotation>&) override {}
        void removeExternal(const QStringList&) override {}
        void installHooks(SharedPointHooks) override {}
    };
    const Points points;
    const std::pair<QStringList, QString> cases[] = {
        {{"a", "b", "c"}, "A → C"},
        {{"b", "d"}, "Route"},
        {{"b", "c", "d"}, "C"},
        {{"missing", "c", "a", "gone"}, "C → A"},
    };
    for (const auto& [waypoints, expected] : cases)
        EXPECT_EQ(TeamShareService::routeTitle(MapRoute{"route-1", waypoints}, points), expected)
            << waypoints.join(',').toStdString();
}

TEST(TeamShareServiceTest, SyncRequestsDuringAPassAreCoalescedIntoOneMorePass)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const auto syncTask = [](TeamShareService& share) -> QCoro::Task<bool> {
        co_await share.sync();
        co_return true;
    };
    LoopbackRouteGate gate = f.backend.server().gate(kSharedPath);
    auto first = startTask(syncTask(*me.share));
    ASSERT_TRUE(gate.waitForHeld());
    auto second = startTask(syncTask(*me.share));
    auto third = startTask(syncTask(*me.share));
    EXPECT_FALSE(second->has_value());

    gate.release();
    LoopbackRouteGate again = f.backend.server().gate(kSharedPath);
    ASSERT_TRUE(again.waitForHeld());
    EXPECT_TRUE(first->has_value());
    EXPECT_FALSE(second->has_value()) << "answered by the pass after the one it arrived in";
    EXPECT_FALSE(third->has_value());
    again.release();
    ASSERT_TRUE(waitUntil([&] { return second->has_value() && third->has_value(); }));
    EXPECT_EQ(f.backend.server().requestCount(kSharedPath), 2);
    EXPECT_FALSE(me.share->isSyncing());
}

TEST(TeamShareServiceTest, ChangesMadeWhileSharingIsOffWinWhenItResumes)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const MapAnnotation renamed = me.create({30.0, 40.0}, "Old name");
    const MapAnnotation moved = me.create({31.0, 41.0}, "Moving");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    const QString renamedCloud = f.cloudIdOf(renamed.id);
    const QString movedCloud = f.cloudIdOf(moved.id);

    // Moving while sharing: the backend replaces the point in place.
    const std::optional<QString> firstMove = me.move(moved.id, {31.5, 41.5});
    ASSERT_TRUE(firstMove);
    ASSERT_TRUE(me.settle());
    EXPECT_EQ(f.cloudIdOf(*firstMove), movedCloud);
    EXPECT_EQ(f.backend.annotation(kOrg, movedCloud)->value("lat", 0.0), 31.5);

    ASSERT_TRUE(me.signOut());
    me.clock.advanceMillis(1000);
    me.rename(renamed.id, "New name");
    const std::optional<QString> secondMove = me.move(*firstMove, {32.5, 42.5});
    ASSERT_TRUE(secondMove);
    ASSERT_TRUE(me.settle());
    EXPECT_EQ(f.cloudIdOf(*secondMove), movedCloud) << "the record moves with the point";

    ASSERT_TRUE(me.signIn());
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.points->annotation(renamed.id)->title, QStringLiteral("New name"));
    EXPECT_EQ(text(*f.backend.annotation(kOrg, renamedCloud), "title"), QStringLiteral("New name"));
    const QList<Json> all = f.backend.annotations(kOrg);
    EXPECT_EQ(all.size(), 2) << "no second copy of the moved point";
    EXPECT_EQ(f.backend.annotation(kOrg, movedCloud)->value("lat", 0.0), 32.5);
    EXPECT_EQ(me.points->annotations().keys(), (QStringList{renamed.id, *secondMove}));
}

TEST(TeamShareServiceTest, AnOwnPointDeletedHereIsNotBroughtBackByAPullBeforeTheBackendHearsOfIt)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const MapAnnotation kept = me.create({50.0, 1.0}, "Kept");
    const MapAnnotation first = me.create({50.1, 1.1}, "First");
    const MapAnnotation second = me.create({50.2, 1.2}, "Second");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    const QString firstCloud = f.cloudIdOf(first.id);
    const QString secondCloud = f.cloudIdOf(second.id);

    // The first delete is held on its way; the second waits behind it, its hook not run yet.
    LoopbackRouteGate gate = f.backend.server().gate(kPointsPath + firstCloud.toUtf8());
    me.remove(first.id);
    ASSERT_TRUE(gate.waitForHeld());
    me.remove(second.id);
    // A pass whose answer still lists both points.
    auto pass = startTask([](TeamShareService& share) -> QCoro::Task<bool> {
        co_await share.sync();
        co_return true;
    }(*me.share));
    ASSERT_TRUE(waitUntil([&] { return f.backend.server().requestCount(kSharedPath) == 2; }));

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return pass->has_value(); }));
    ASSERT_TRUE(me.settle());
    EXPECT_EQ(me.points->annotations().keys(), (QStringList{kept.id}))
        << "the pull must not bring back a point deleted here";
    EXPECT_FALSE(f.backend.annotation(kOrg, firstCloud));
    EXPECT_FALSE(f.backend.annotation(kOrg, secondCloud));
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.points->annotations().keys(), (QStringList{kept.id}));
}

TEST(TeamShareServiceTest, ADeletionRecordedInAnEarlierRunIsSentWhenBinding)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const MapAnnotation kept = me.create({70.0, 1.0}, "Kept");
    const MapAnnotation lost = me.create({70.1, 1.1}, "Lost");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    const QString lostCloud = f.cloudIdOf(lost.id);

    // The run ends as the point goes: the deletion is on record, its hook never runs.
    me.points->onRemoved = nullptr;
    me.remove(lost.id);
    EXPECT_FALSE(me.share->pointRecord(lost.id));
    EXPECT_TRUE(f.backend.annotation(kOrg, lostCloud));

    me.restart();
    ASSERT_TRUE(me.settle());
    EXPECT_FALSE(f.backend.annotation(kOrg, lostCloud));
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.points->annotations().keys(), (QStringList{kept.id}));
    EXPECT_EQ(f.backend.annotations(kOrg).size(), 1);
}

TEST(TeamShareServiceTest, AnOwnRouteWithAChangeWaitingIsNotReplacedByAnOlderPulledCopy)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const MapAnnotation a = me.create({80.0, 1.0}, "A");
    const MapAnnotation b = me.create({80.1, 1.1}, "B");
    const MapAnnotation c = me.create({80.2, 1.2}, "C");
    me.routes->importRoute({a, b, c});
    const QString routeId = me.routes->routes().keys().first();
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    const QString routeCloud = f.routeCloudIdOf(routeId);
    const UtcTime sharedAt = me.share->routeRecord(routeId)->updatedAt;
    const auto olderCopy = [&](const QStringList& localIds) {
        QStringList clouds;
        for (const QString& id : localIds)
            clouds << f.cloudIdOf(id);
        f.backend.putRouteRecord(kOrg,
                                 routeJson(routeCloud, AccountFixture::userIdFor(), clouds, sharedAt.micros - 1000));
    };

    // No local change waiting: a differing pulled copy replaces the route even though older.
    olderCopy({c.id, a.id});
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.routes->route(routeId)->waypointIds, (QStringList{c.id, a.id}));

    // An edit whose push fails: the older pulled copy does not replace it.
    me.clock.advanceMillis(1000);
    f.backend.failNext("PUT", kRoutesPath, HttpRoute{.status = 500});
    me.routes->upsertExternal(MapRoute{routeId, {a.id, b.id, c.id}});
    me.routes->removeWaypointFromRoutes(b.id);
    ASSERT_TRUE(me.settle());
    ASSERT_EQ(me.routes->route(routeId)->waypointIds, (QStringList{a.id, c.id}));
    ASSERT_TRUE(me.share->isRouteDirty(routeId));
    olderCopy({c.id, b.id, a.id});
    f.backend.failNext("PUT", kRoutesPath, HttpRoute{.status = 500}); // the replay fails too
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(me.routes->route(routeId)->waypointIds, (QStringList{a.id, c.id}));
    EXPECT_EQ(f.backend.route(kOrg, routeCloud)->at("waypoint_ids"),
              (Json{f.cloudIdOf(a.id).toStdString(), f.cloudIdOf(c.id).toStdString()}))
        << "the pass pushed the edit";
}

} // namespace
