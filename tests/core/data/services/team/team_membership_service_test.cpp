// The account's teams from the in-process backend: renewed for the signed-in account, kept
// after a failed renewal, emptied after a sign-out, and the active team with its fallback.
#include "core/data/services/team/team_membership_service.h"

#include "tests/support/account_fixture.h"
#include "tests/support/fake_team_backend.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QList<Membership> kTeams = {
    {.orgId = "org-7", .plan = "team", .role = "member", .active = true, .ownerEmail = "skipper@example.com"},
    {.orgId = "org-8", .plan = "crew", .role = "owner", .active = false},
};

QCoro::Task<bool> refreshed(TeamMembershipService& teams)
{
    co_await teams.refresh();
    co_return true;
}

struct MembershipFixture {
    MembershipFixture()
    {
        backend.setMemberships(AccountFixture::userIdFor(), kTeams);
        make();
    }
    TeamMembershipService& make()
    {
        service = std::make_unique<TeamMembershipService>(backend.baseUrl(), account.auth(), account.deviceIds,
                                                          account.preferences, account.clock);
        return *service;
    }

    AccountFixture account;
    FakeTeamBackend backend;
    std::unique_ptr<TeamMembershipService> service;
};

TEST(TeamMembershipServiceTest, FollowsTheSignedInAccountAndKeepsTheLastListOnFailure)
{
    MembershipFixture f;
    TeamMembershipService& teams = *f.service;
    SignalRecorder<> changes(&teams, &TeamMembershipService::changed);

    ASSERT_TRUE(finishTask(teams.refresh()));
    EXPECT_TRUE(teams.memberships().isEmpty());
    EXPECT_EQ(f.backend.requestCount(), 0) << "nobody signed in: nothing to ask";

    ASSERT_TRUE(f.account.signIn());
    ASSERT_TRUE(finishTask(teams.refresh()));
    EXPECT_EQ(teams.memberships(), kTeams);
    EXPECT_EQ(changes.count(), 1);
    const RecordedRequest asked = f.backend.requests().last();
    EXPECT_EQ(asked.target, "/me/memberships");
    EXPECT_EQ(asked.header("X-Device-Id"), f.account.deviceIds.getOrCreate().toUtf8());

    const HttpRoute failures[] = {
        {.status = 500},
        {.status = 200, .body = R"({"memberships":[{"org_id":7}]})"},
        {.status = 200, .body = R"({"memberships":[]})", .truncateBodyAt = 4},
    };
    for (const HttpRoute& failure : failures) {
        f.backend.failNext("GET", "/me/", failure);
        ASSERT_TRUE(finishTask(teams.refresh()));
        EXPECT_EQ(teams.memberships(), kTeams);
    }
    EXPECT_EQ(changes.count(), 1);

    ASSERT_TRUE(finishTask(f.account.auth().signOut()));
    ASSERT_TRUE(finishTask(teams.refresh()));
    EXPECT_TRUE(teams.memberships().isEmpty());
    EXPECT_FALSE(teams.activeMembership());
    EXPECT_EQ(teams.status(), TeamStatus{});
}

TEST(TeamMembershipServiceTest, TheActiveTeamIsTheChosenOneOrElseTheFirst)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QString expectedOrg;
        bool expectedOwner;
    };
    const Case cases[] = {
        {"stored team in the list", QStringLiteral("org-8"), QStringLiteral("org-8"), true},
        {"stored team no longer in the list", QStringLiteral("org-gone"), QStringLiteral("org-7"), false},
        {"nothing stored", std::nullopt, QStringLiteral("org-7"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MembershipFixture f;
        ASSERT_TRUE(f.account.signIn());
        if (c.stored)
            f.account.preferences.setString(TeamMembershipService::kActiveOrgKey, *c.stored);
        TeamMembershipService& teams = f.make();
        EXPECT_EQ(teams.activeOrgId(), c.stored);
        ASSERT_TRUE(finishTask(teams.refresh()));
        ASSERT_TRUE(teams.activeMembership());
        EXPECT_EQ(teams.activeMembership()->orgId, c.expectedOrg);
        EXPECT_EQ(teams.status().orgId, c.expectedOrg);
        EXPECT_TRUE(teams.status().hasActiveMembership); // org-7's flag is set, whichever is chosen
        EXPECT_EQ(teams.isOwner(), c.expectedOwner);
    }
}

TEST(TeamMembershipServiceTest, ChoosingATeamIsStoredOrRefusedWhole)
{
    MembershipFixture f;
    ASSERT_TRUE(f.account.signIn());
    TeamMembershipService& teams = *f.service;
    ASSERT_TRUE(finishTask(teams.refresh()));
    SignalRecorder<> changes(&teams, &TeamMembershipService::changed);

    ASSERT_TRUE(teams.setActiveOrg(QStringLiteral("org-8")));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(f.account.preferences.getString(TeamMembershipService::kActiveOrgKey), QStringLiteral("org-8"));
    EXPECT_EQ(f.make().activeOrgId(), QStringLiteral("org-8")) << "read back by the next run";

    f.account.preferences.setFailWrites(true);
    EXPECT_FALSE(f.service->setActiveOrg(QStringLiteral("org-7")));
    EXPECT_EQ(f.service->activeOrgId(), QStringLiteral("org-8"));
}

TEST(TeamMembershipServiceTest, OnlyTheNewestOfOverlappingRefreshesApplies)
{
    MembershipFixture f;
    ASSERT_TRUE(f.account.signIn());
    TeamMembershipService& teams = *f.service;
    LoopbackRouteGate gate = f.backend.server().gate("/me/memberships");
    const auto first = startTask(refreshed(teams));
    ASSERT_TRUE(gate.waitForHeld(1));
    // The user signs out meanwhile: the late answer of the first refresh must not bring the
    // signed-out account's teams back.
    ASSERT_TRUE(finishTask(f.account.auth().signOut()));
    ASSERT_TRUE(finishTask(teams.refresh()));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_TRUE(teams.memberships().isEmpty());
}

} // namespace
