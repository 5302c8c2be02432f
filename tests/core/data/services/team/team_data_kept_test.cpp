// What the team sync keeps: team items stay while the team backend cannot say the user has no
// team, a point that cannot be read here never becomes a delete, and queued writes go out only
// for the user who made them.
#include "core/data/services/account/auth_service.h"
#include "core/data/services/team/team_share_service.h"
#include "core/data/services/team/team_share_state.h"
#include "core/ui/marks/view_models/map_style_helper.h"
#include "tests/support/captured_log.h"
#include "tests/support/task_results.h"
#include "tests/support/team_sync_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace TeamSyncFixtures;

// Every request fails to connect, as when the team backend cannot be reached.
void goOffline(FakeTeamBackend& backend)
{
    backend.setFaultPolicy([](const RecordedRequest&) {
        return std::optional<FakeTeamBackend::InjectedFault>(
            FakeTeamBackend::InjectedFault{.answer = HttpRoute{.closeNoAnswer = true}});
    });
}

// The ids of the features the map draws for the marked points, sorted (the store keeps no order).
QStringList drawnPointIds(const AnnotationViewModel& points)
{
    QStringList ids;
    const Json drawn = MapStyleHelper::annotationGeoJson(points.annotations(), std::nullopt);
    for (const Json& feature : drawn["features"])
        ids << QString::fromStdString(feature["id"].get<std::string>());
    ids.sort();
    return ids;
}

// The stored point ids, as the next run reads them, sorted.
QStringList storedPointIds(PreferenceStore& preferences)
{
    QStringList ids = AnnotationViewModel(preferences).annotations().keys();
    ids.sort();
    return ids;
}

// The "sub" of the identity token a request carried.
QString callerOf(const RecordedRequest& request)
{
    return AuthService::claimFromIdToken(QString::fromUtf8(request.header("Authorization")), "sub").value_or("");
}

struct OfflineStart {
    const char* name;
    bool membershipsStored; // false: the first start since memberships were stored at all
};

class TeamItemsOfflineTest : public testing::TestWithParam<OfflineStart> {};

TEST_P(TeamItemsOfflineTest, StayStoredAndDrawnUntilTheBackendSaysThereIsNoTeam)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const qint64 t = me.clock.nowMicros();
    f.backend.putAnnotationRecord(kOrg, pointJson("m-1", mate(), "Reef", {1.5, 2.5}, t));
    f.backend.putAnnotationRecord(kOrg, pointJson("m-2", mate(), "Wreck", {1.6, 2.6}, t));
    f.backend.putRouteRecord(kOrg, routeJson("mr-1", mate(), {"m-1", "m-2"}, t));
    ASSERT_TRUE(me.sync());
    const QStringList teamPoints{"team:m-1", "team:m-2"};
    ASSERT_EQ(drawnPointIds(*me.points), teamPoints);

    if (!GetParam().membershipsStored)
        me.account.preferences.remove(TeamMembershipService::kMembershipsKey);
    goOffline(f.backend);
    me.restart();
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(drawnPointIds(*me.points), teamPoints);
    EXPECT_EQ(storedPointIds(me.account.preferences), teamPoints);
    EXPECT_EQ(me.routes->routes().keys(), (QStringList{"teamroute:mr-1"}));
    EXPECT_EQ(me.memberships->isSettled(), false);

    // Back online, the backend answers that the user has left every team: now they go.
    f.backend.setFaultPolicy(nullptr);
    f.backend.setMemberships(AccountFixture::userIdFor(), {});
    ASSERT_TRUE(finishTask(me.memberships->refresh()));
    ASSERT_TRUE(me.memberships->isSettled());
    ASSERT_TRUE(me.sync());
    EXPECT_TRUE(me.points->annotations().isEmpty());
    EXPECT_TRUE(storedPointIds(me.account.preferences).isEmpty());
    EXPECT_TRUE(me.routes->routes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Starts, TeamItemsOfflineTest,
                         testing::Values(OfflineStart{"MembershipsStored", true},
                                         OfflineStart{"NothingStoredYet", false}),
                         [](const testing::TestParamInfo<OfflineStart>& info) { return info.param.name; });

TEST(TeamDataKeptTest, MembershipsComeBackOnlyForTheAccountTheyWereStoredFor)
{
    SyncFixture f({member(kOrg), member(kOtherOrg)});
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const QList<Membership> mine = me.memberships->memberships();
    ASSERT_EQ(mine.size(), 2);

    goOffline(f.backend);
    me.restart();
    EXPECT_EQ(me.memberships->memberships(), mine);
    EXPECT_TRUE(me.share->canShare());

    // A list left by another account is not taken for this one's.
    PreferenceStore& preferences = me.account.preferences;
    Json stored = Json::parse(preferences.getString(TeamMembershipService::kMembershipsKey).value_or("").toStdString());
    stored["email"] = kMateEmail.toStdString();
    preferences.setString(TeamMembershipService::kMembershipsKey, QString::fromStdString(stored.dump()));
    me.restart();
    EXPECT_TRUE(me.memberships->memberships().isEmpty());
    EXPECT_FALSE(me.share->canShare());

    ASSERT_TRUE(me.signOut());
    EXPECT_FALSE(preferences.contains(TeamMembershipService::kMembershipsKey));
}

TEST(TeamDataKeptTest, AStoredPointThatCannotBeReadSendsNoDelete)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const MapAnnotation broken = me.create({10.0, 20.0}, "Broken");
    const MapAnnotation fine = me.create({10.1, 20.1}, "Fine");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    const QString brokenCloud = f.cloudIdOf(broken.id);
    ASSERT_TRUE(f.backend.annotation(kOrg, brokenCloud));

    me.account.preferences.setString(broken.id, QStringLiteral("{\"title\": \"Broken\", \"lat\": "));
    CapturedLog log;
    const qsizetype before = f.mark();
    me.restart();
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    ASSERT_TRUE(me.sync());

    EXPECT_EQ(f.requestsSince(before, "DELETE"), QStringList{});
    EXPECT_TRUE(f.backend.annotation(kOrg, brokenCloud));
    EXPECT_EQ(me.points->annotations().keys(), (QStringList{fine.id}));
    EXPECT_EQ(f.cloudIdOf(broken.id), brokenCloud) << "the record is kept";
    EXPECT_TRUE(log.lines("kelvara.team").join('\n').contains(broken.id));
}

TEST(TeamDataKeptTest, AQueuedWriteIsNeverSentWithAnotherUsersToken)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    const QString first = me.userId();
    const MapAnnotation point = me.create({30.0, 40.0}, "Mine");
    ASSERT_TRUE(me.settle());
    ASSERT_TRUE(me.sync());
    const QString cloudId = f.cloudIdOf(point.id);

    // The delete fails and waits in the outbox.
    f.backend.failNext("DELETE", kPointsPath, HttpRoute{.status = 503});
    me.remove(point.id);
    ASSERT_TRUE(me.settle());
    ASSERT_EQ(me.share->outbox().size(), 1);
    EXPECT_EQ(me.share->outbox().first().userId, first);

    ASSERT_TRUE(me.signOut());
    ASSERT_TRUE(me.signIn(kMateEmail));
    const qsizetype before = f.mark();
    ASSERT_TRUE(me.sync());
    ASSERT_TRUE(me.sync());
    const QList<RecordedRequest> all = f.backend.requests();
    for (qsizetype i = before; i < all.size(); ++i)
        EXPECT_NE(all[i].method, "DELETE") << "sent with " << callerOf(all[i]).toStdString();
    EXPECT_TRUE(f.backend.annotation(kOrg, cloudId));
    EXPECT_EQ(me.share->outbox().size(), 1) << "kept for the user who made it";
    EXPECT_FALSE(me.points->annotation(point.id)) << "and the pull does not bring the point back";

    // Its user back: it goes out, with that user's token.
    ASSERT_TRUE(me.signOut());
    ASSERT_TRUE(me.signIn());
    const qsizetype back = f.mark();
    ASSERT_TRUE(me.sync());
    EXPECT_FALSE(f.backend.annotation(kOrg, cloudId));
    EXPECT_TRUE(me.share->outbox().isEmpty());
    const QList<RecordedRequest> later = f.backend.requests();
    QStringList deleters;
    for (qsizetype i = back; i < later.size(); ++i) {
        if (later[i].method == "DELETE")
            deleters << callerOf(later[i]);
    }
    EXPECT_EQ(deleters, QStringList{first});
}

TEST(TeamDataKeptTest, AQueuedWriteThatNamesNoUserIsDroppedNotSent)
{
    SyncFixture f;
    ASSERT_TRUE(f.signedIn);
    TeamInstallation& me = f.me;
    // As an earlier version stored it: no user.
    f.backend.putAnnotationRecord(kOrg, pointJson("old-1", me.userId(), "Old", {5.0, 6.0}, me.clock.nowMicros()));
    const OutboxOperation queued{.kind = OutboxKind::deleteAnnotation,
                                 .cloudId = "old-1",
                                 .orgId = kOrg,
                                 .updatedAt = UtcTime::fromMicros(me.clock.nowMicros())};
    me.account.preferences.setString(TeamShareState::kOutboxKey,
                                     QString::fromStdString(Json::array({queued.toJson()}).dump()));
    me.restart();
    const qsizetype before = f.mark();
    ASSERT_TRUE(me.sync());
    EXPECT_EQ(f.requestsSince(before, "DELETE"), QStringList{});
    EXPECT_TRUE(me.share->outbox().isEmpty());
}

} // namespace
