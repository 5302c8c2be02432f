// The team event channel against an in-process AppSync Events websocket endpoint on loopback:
// the subprotocols and messages, which events start a sync and when, the silence rule, the
// reconnect delays and their reset, the generation guard across a team switch, sign-out, and a
// write of one installation reaching another through the backend and the channel.
#include "core/data/services/team/team_events_service.h"

#include "core/data/services/team/team_membership_service.h"
#include "core/utils/async/detach.h"
#include "core/utils/deployment_config.h"
#include "tests/support/account_fixture.h"
#include "tests/support/fake_events_server.h"
#include "tests/support/fake_team_backend.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"
#include "tests/support/team_installation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

// The service puts this host in the authorization it sends, but the tests never dial it: their
// realtimeUrl points at a loopback port instead. A name under .invalid cannot resolve, so a lost
// override fails rather than reaching a real host.
const QString kEventsHost = QStringLiteral("abc123.appsync-api.xx-test-1.example.invalid");
const QString kOrg = QStringLiteral("org-7");
const QString kOtherOrg = QStringLiteral("org-8");

Membership member(const QString& orgId)
{
    return Membership{.orgId = orgId, .plan = QStringLiteral("team"), .role = QStringLiteral("member"), .active = true};
}

// A signed-in member of org-7 and org-8, the endpoint, and the service on fake timers that move
// the account's clock.
struct EventsFixture {
    // An empty realtimeUrl means the fixture's own server; the retry test passes a URL with a
    // closed port. Memberships must be in the backend before the refresh reads them. A gtest
    // ASSERT cannot be used in a constructor, so the result is left in signedIn and the tests
    // check it first.
    explicit EventsFixture(QString realtimeUrl = {})
    {
        backend.setMemberships(AccountFixture::userIdFor(), {member(kOrg), member(kOtherOrg)});
        signedIn = account.signIn() && finishTask(memberships.refresh());
        events = std::make_unique<TeamEventsService>(
            TeamEventsSettings{.eventsHost = kEventsHost,
                               .realtimeUrl = realtimeUrl.isEmpty() ? server.url() : realtimeUrl},
            account.auth(), account.deviceIds, memberships, account.clock, timers);
        // Counts instead of syncing, so a test can tell how many syncs the events would have
        // started and at which fake time.
        events->setShareSyncHook([this] { ++syncs; });
        received = std::make_unique<SignalRecorder<>>(events.get(), &TeamEventsService::dataReceived);
    }

    // True means the refresh ran to its end, not that a channel is open: it is also true for an
    // endpoint that refuses connections. Use subscribed() when the test needs the channel.
    bool refresh() { return finishTask(events->refresh()); }
    // The confirmation arrives over a real loopback socket after refresh has returned, hence the
    // wait.
    bool subscribed()
    {
        return refresh() && waitUntil([this] { return events->isSubscribed(); });
    }
    // Unwraps two layers, the result of running the task and the token that may be absent; either
    // one missing gives an empty string.
    QString token() { return finishTask(account.auth().validIdToken()).value_or(std::nullopt).value_or(QString()); }
    // Publishes on org-7's channel and waits until the service has handled it.
    bool publish(const Json& event)
    {
        // Counted before publishing, so a signal that arrives at once is still seen. The signal
        // also comes for events that start no sync, such as this installation's own, which lets a
        // test wait for those too.
        const int before = received->count();
        server.publish("/teams/" + kOrg, event);
        return received->waitForCount(before + 1);
    }

    // Order matters here: memberships is built from backend and account, and the service in events
    // refers to account, memberships and timers. Members are destroyed in reverse, so received and
    // events go before what they use.
    AccountFixture account;
    FakeTimerSource timers{&account.clock};
    FakeTeamBackend backend;
    TeamMembershipService memberships{backend.baseUrl(), account.auth(), account.deviceIds, account.preferences,
                                      account.clock};
    FakeEventsServer server;
    std::unique_ptr<TeamEventsService> events;
    std::unique_ptr<SignalRecorder<>> received;
    int syncs = 0;
    bool signedIn = false;
};

// Gives the event as JSON text, for example {"deviceId":"a","kind":"annotation"}. Callers wrap
// that text in a Json string, so on the channel the event is a string holding JSON, not a nested
// object.
QString eventFrom(const QString& deviceId)
{
    return QString::fromStdString(Json{{"deviceId", deviceId.toStdString()}, {"kind", "annotation"}}.dump());
}

TEST(TeamEventsServiceTest, TheRealtimeEndpointFollowsTheEventsHostOrASafeOverride)
{
    struct Case {
        const char* name;
        QString eventsHost;
        QString override;
        QString expected; // empty: refused
    };
    const Case cases[] = {
        {"derived", "abc.appsync-api.eu-west-1.amazonaws.com", "",
         "wss://abc.appsync-realtime-api.eu-west-1.amazonaws.com/event/realtime"},
        {"only the first label", "appsync-api.appsync-api.example.com", "",
         "wss://appsync-realtime-api.appsync-api.example.com/event/realtime"},
        {"a label, not a part of one", "myappsync-api.example.com", "",
         "wss://myappsync-api.example.com/event/realtime"},
        {"custom domain serves both", "events.example.com", "", "wss://events.example.com/event/realtime"},
        {"no host", "", "", ""},
        {"wss override", "abc.appsync-api.x", "wss://events.example.com/event/realtime",
         "wss://events.example.com/event/realtime"},
        {"ws to loopback", "abc.appsync-api.x", "ws://127.0.0.1:9000/event/realtime",
         "ws://127.0.0.1:9000/event/realtime"},
        {"ws to localhost", "abc.appsync-api.x", "ws://localhost:9000/e", "ws://localhost:9000/e"},
        {"ws elsewhere", "abc.appsync-api.x", "ws://events.example.com/event/realtime", ""},
        {"http", "abc.appsync-api.x", "http://127.0.0.1:9000/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome<QUrl> endpoint =
            TeamEventsSettings{.eventsHost = c.eventsHost, .realtimeUrl = c.override}.realtimeEndpoint();
        if (c.expected.isEmpty()) {
            // The streamed text is evaluated only when the expectation fails, that is when there
            // is a value to print. The error() in the other branch likewise runs only when there
            // is an error.
            EXPECT_FALSE(endpoint.ok()) << endpoint->toString().toStdString();
        } else {
            ASSERT_TRUE(endpoint.ok()) << endpoint.error().toStdString();
            EXPECT_EQ(endpoint->toString(), c.expected);
        }
    }
    DeploymentConfig config;
    config.set(DeploymentKey::kTeamEventsHost, "h.appsync-api.r");
    config.set(DeploymentKey::kTeamRealtimeUrl, "ws://127.0.0.1:1/x");
    const TeamEventsSettings settings = TeamEventsSettings::fromDeployment(config);
    EXPECT_EQ(settings.eventsHost, QStringLiteral("h.appsync-api.r"));
    EXPECT_EQ(settings.realtimeUrl, QStringLiteral("ws://127.0.0.1:1/x"));
}

TEST(TeamEventsServiceTest, SubscribesToTheActiveTeamsChannelWithTheProtocolsMessages)
{
    EventsFixture f;
    ASSERT_TRUE(f.signedIn);
    ASSERT_TRUE(f.subscribed());
    EXPECT_EQ(f.events->connectedOrgId(), kOrg);
    ASSERT_EQ(f.server.connectionCount(), 1);
    const FakeEventsServer::Connection& connection = f.server.connection(0);
    // The fake clock has not moved since the connection was made, so this is expected to be the
    // same token the service sent.
    const QString token = f.token();
    // ordered_json keeps insertion order, so host must come before Authorization here for the
    // encoded bytes to match.
    const QByteArray header = QByteArray::fromStdString(
        Json{{"host", kEventsHost.toStdString()}, {"Authorization", token.toStdString()}}.dump());
    EXPECT_EQ(connection.path, QStringLiteral("/event/realtime"));
    EXPECT_EQ(connection.offeredProtocols,
              (QStringList{"aws-appsync-event-ws",
                           "header-"
                               + QString::fromLatin1(
                                   header.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))}));
    // A websocket subprotocol name must be an HTTP token, which may not contain '='. Base64
    // padding would therefore make the handshake invalid.
    EXPECT_FALSE(connection.offeredProtocols.last().contains('='));
    EXPECT_EQ(connection.acceptedProtocol, QStringLiteral("aws-appsync-event-ws"));
    EXPECT_EQ(QByteArray::fromStdString(connection.authorization.dump()), header);
    // Exactly two messages, init first and subscribe second. They are compared as raw text, so a
    // change in the order of their keys fails the test as well.
    ASSERT_EQ(connection.received.size(), 2);
    EXPECT_EQ(connection.received[0], QStringLiteral(R"({"type":"connection_init"})"));
    EXPECT_EQ(
        connection.received[1],
        QStringLiteral(
            R"({"type":"subscribe","id":"teams-org-7","channel":"/teams/org-7","authorization":{"host":"%1","Authorization":"%2"}})")
            .arg(kEventsHost, token));
    EXPECT_EQ(connection.channels, (QStringList{"/teams/org-7"}));

    // Switching teams closes the old channel and subscribes to the new team's.
    ASSERT_TRUE(f.memberships.setActiveOrg(kOtherOrg).ok());
    ASSERT_TRUE(f.subscribed());
    // The server learns of the close asynchronously. Closed connections keep their index, so 0 is
    // still the org-7 channel and 1 the org-8 one.
    ASSERT_TRUE(waitUntil([&] { return f.server.openCount() == 1 && !f.server.connection(0).open; }));
    EXPECT_EQ(f.server.connection(1).channels, (QStringList{"/teams/org-8"}));
    EXPECT_EQ(f.events->connectedOrgId(), kOtherOrg);
}

TEST(TeamEventsServiceTest, EventsOfOtherInstallationsStartOneSyncTwoSecondsAfterTheFirst)
{
    struct Case {
        const char* name;
        QList<Json> messages; // the "event" members of successive data messages
        int expectedSyncs;
    };
    const QString own = QStringLiteral("own-device"); // replaced below by this installation's id
    const Case cases[] = {
        {"this installation's own change", {Json(eventFrom(own).toStdString())}, 0},
        {"another installation's change", {Json(eventFrom("other-device").toStdString())}, 1},
        {"a list: own and another",
         {Json::array({eventFrom(own).toStdString(), eventFrom("other-device").toStdString()})},
         1},
        {"an event that is not JSON", {Json("not json at all")}, 1},
        {"JSON that is not an object", {Json("[1,2]")}, 0},
        {"an item that is not text", {Json::array({7, Json::object()})}, 0},
        {"a burst of three",
         {Json(eventFrom("a").toStdString()), Json(eventFrom("b").toStdString()), Json(eventFrom("c").toStdString())},
         1},
    };
    // One subscription serves all cases. The 10 seconds advanced at the end of a case also let any
    // sync still waiting run out before the next case resets the counter.
    EventsFixture f;
    ASSERT_TRUE(f.signedIn);
    ASSERT_TRUE(f.subscribed());
    const QString ownId = f.account.deviceIds.getOrCreate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.syncs = 0;
        for (qsizetype i = 0; i < c.messages.size(); ++i) {
            const std::string text = c.messages[i].dump();
            // Replacing in the serialized text reaches the id wherever it is nested, in a single
            // string or in a list of strings, without handling each shape.
            Json message = Json::parse(QString::fromStdString(text).replace(own, ownId).toStdString());
            ASSERT_TRUE(f.publish(message));
            if (i + 1 < c.messages.size())
                f.timers.advance(400); // within the two seconds of the first
        }
        // Time already used up by the gaps between messages. For the burst of three it is 800 ms,
        // so the next advance is 1199 ms and ends 1999 ms after the first event. A delay restarted
        // by later events would end 800 ms too late and fail.
        const qint64 spent = 400 * (c.messages.size() - 1);
        f.timers.advance(2000 - spent - 1);
        EXPECT_EQ(f.syncs, 0) << "nothing before two seconds after the first event";
        f.timers.advance(1);
        EXPECT_EQ(f.syncs, c.expectedSyncs);
        // Later events of a burst must not have queued a second sync of their own.
        f.timers.advance(10'000);
        EXPECT_EQ(f.syncs, c.expectedSyncs);
    }
}

TEST(TeamEventsServiceTest, SilenceOfMoreThanNinetySecondsMakesItReconnect)
{
    EventsFixture f;
    ASSERT_TRUE(f.signedIn);
    ASSERT_TRUE(f.subscribed());

    // 60 s without a message: refresh keeps the channel.
    f.timers.advance(60'000);
    ASSERT_TRUE(f.refresh());
    EXPECT_EQ(f.server.connectionCount(), 1);
    // A message at 80 s renews it; at 91 s refresh still keeps it.
    f.timers.advance(20'000);
    // This installation's own event starts no sync, yet it counts as a sign of life. Without it
    // the refresh at 91 s would find more than 90 s of silence and reconnect; with it the silence
    // is 11 s.
    ASSERT_TRUE(f.publish(Json(eventFrom(f.account.deviceIds.getOrCreate()).toStdString())));
    f.timers.advance(11'000);
    ASSERT_TRUE(f.refresh());
    EXPECT_EQ(f.server.connectionCount(), 1);
    // 91 s after that message: refresh reconnects at once.
    f.timers.advance(80'000);
    ASSERT_TRUE(f.subscribed());
    EXPECT_EQ(f.server.connectionCount(), 2);
    EXPECT_TRUE(waitUntil([&] { return !f.server.connection(0).open; }));

    // Left alone, the watchdog notices the silence (its tick after 90 s) and reconnects 5 s later.
    f.timers.advance(120'000);
    EXPECT_FALSE(f.events->isSubscribed());
    // The full 5 s are still ahead, so the watchdog acted at the end of the 120 s and not at an
    // earlier tick.
    EXPECT_EQ(f.timers.nextDueIn(), 5'000);
    f.timers.advance(5'000);
    ASSERT_TRUE(waitUntil([&] { return f.events->isSubscribed(); }));
    EXPECT_EQ(f.server.connectionCount(), 3);
}

TEST(TeamEventsServiceTest, FailuresAreRetriedWithGrowingDelaysAndASubscriptionStartsOver)
{
    // An endpoint that refuses every connection.
    {
        EventsFixture f(QStringLiteral("ws://127.0.0.1:%1/event/realtime").arg(closedLoopbackPort()));
        ASSERT_TRUE(f.signedIn);
        ASSERT_TRUE(f.refresh());
        // The delay doubles from 5 s; after 80 s it would be 160 s but is capped at 120 s, where
        // it stays. The refusal comes from a real socket, so each round waits until the next timer
        // is set before moving the fake time.
        for (const qint64 delay : {5'000, 10'000, 20'000, 40'000, 80'000, 120'000, 120'000, 120'000}) {
            SCOPED_TRACE(delay);
            ASSERT_TRUE(waitUntil([&] { return f.timers.nextDueIn() == delay; })) << f.timers.nextDueIn();
            f.timers.advance(delay);
        }
    }
    // An endpoint that refuses subscriptions, then confirms one.
    EventsFixture f;
    ASSERT_TRUE(f.signedIn);
    // The connection itself succeeds here and the subscription is refused. The delay still grows
    // from 5 s to 10 s, so opening a socket alone does not reset it; a confirmed subscription
    // does.
    f.server.setRefuseSubscriptions(true);
    ASSERT_TRUE(f.refresh());
    ASSERT_TRUE(waitUntil([&] { return f.timers.nextDueIn() == 5'000; }));
    f.timers.advance(5'000);
    ASSERT_TRUE(waitUntil([&] { return f.timers.nextDueIn() == 10'000; }));
    f.server.setRefuseSubscriptions(false);
    f.timers.advance(10'000);
    ASSERT_TRUE(waitUntil([&] { return f.events->isSubscribed(); }));
    EXPECT_EQ(f.events->reconnectDelay(), TeamEventsService::kInitialReconnectDelay);
    // The channel drops: the next wait is 5 s again.
    f.server.closeConnection(2);
    ASSERT_TRUE(waitUntil([&] { return f.timers.nextDueIn() == 5'000; }));
    f.timers.advance(5'000);
    ASSERT_TRUE(waitUntil([&] { return f.events->isSubscribed(); }));
    EXPECT_EQ(f.server.connectionCount(), 4);
}

TEST(TeamEventsServiceTest, AnAttemptOvertakenByATeamSwitchChangesNothing)
{
    EventsFixture f;
    ASSERT_TRUE(f.signedIn);
    // The token has run out: the first attempt waits for a refresh that is held.
    f.account.clock.advanceMillis(3600 * 1000);
    LoopbackRouteGate gate = f.account.provider.server().gate("/");
    // The wrapper returns a value so that the test can poll has_value(). The service is passed as
    // a parameter, not captured, because a coroutine does not keep the lambda's captures alive
    // once the temporary lambda is gone.
    auto first = startTask([](TeamEventsService& events) -> QCoro::Task<bool> {
        co_await events.refresh();
        co_return true;
    }(*f.events));
    ASSERT_TRUE(gate.waitForHeld());

    // The switch has to happen while the first attempt is held: it began for org-7 and must find
    // itself outdated when the token arrives.
    ASSERT_TRUE(f.memberships.setActiveOrg(kOtherOrg).ok());
    auto second = startTask([](TeamEventsService& events) -> QCoro::Task<bool> {
        co_await events.refresh();
        co_return true;
    }(*f.events));
    gate.release();
    // Both attempts must have ended before connections are counted; otherwise a late connection of
    // the first could be missed.
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return f.events->isSubscribed(); }));
    ASSERT_EQ(f.server.connectionCount(), 1) << "the overtaken attempt opened nothing";
    EXPECT_EQ(f.server.connection(0).channels, (QStringList{"/teams/org-8"}));
}

TEST(TeamEventsServiceTest, SigningOutClosesTheChannelAndNothingReconnects)
{
    EventsFixture f;
    ASSERT_TRUE(f.signedIn);
    ASSERT_TRUE(f.subscribed());
    ASSERT_TRUE(finishTask(f.account.auth().signOut()));
    // The memberships are refreshed after the sign-out and before the events service, which reads
    // the active team from them.
    ASSERT_TRUE(finishTask(f.memberships.refresh()));
    ASSERT_TRUE(f.refresh());
    ASSERT_TRUE(waitUntil([&] { return f.server.openCount() == 0; }));
    EXPECT_FALSE(f.events->connectedOrgId());
    // No timer of any kind may be left, neither a reconnect nor the watchdog. The long advance and
    // the short run of the event loop then confirm that no new connection follows.
    EXPECT_EQ(f.timers.pendingCount(), 0);
    f.timers.advance(600'000);
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(f.server.connectionCount(), 1);
}

TEST(TeamEventsServiceTest, AWriteOfOneInstallationReachesTheOtherThroughTheChannel)
{
    FakeTeamBackend backend;
    FakeEventsServer server;
    // Both services share these timers, so one advance moves both. No clock is attached: the
    // installations keep their own.
    FakeTimerSource timers;
    // Stands in for the backend's announcement of a write: it goes to the team's channel and names
    // the writing device, which is what lets the writer skip it.
    backend.setWriteListener([&server](const QString& orgId, const QString& deviceId) {
        server.publishFromAnyThread("/teams/" + orgId, Json(Json{{"deviceId", deviceId.toStdString()}}.dump()));
    });
    // The events service refers to parts of app, so it is declared after it and destroyed first.
    struct Member {
        QString email;
        std::unique_ptr<TeamInstallation> app;
        std::unique_ptr<TeamEventsService> events;
        int syncs = 0;
    };
    Member a{"a.diver@example.com"};
    Member b{"b.diver@example.com"};
    // Goes over pointers, not copies, because the hook keeps m and counts on it after the loop has
    // ended.
    for (Member* m : {&a, &b}) {
        backend.setMemberships(AccountFixture::userIdFor(m->email), {member(kOrg)});
        m->app = std::make_unique<TeamInstallation>(backend.baseUrl());
        ASSERT_TRUE(m->app->signIn(m->email));
        m->events = std::make_unique<TeamEventsService>(TeamEventsSettings{.eventsHost = kEventsHost,
                                                                           .realtimeUrl = server.url()},
                                                        m->app->account.auth(), m->app->account.deviceIds,
                                                        *m->app->memberships, m->app->clock, timers);
        m->events->setShareSyncHook([m] {
            ++m->syncs;
            // The hook does not wait for the sync; the test later calls settle() on the
            // installation to let it finish.
            detach(m->app->share->sync(), QStringLiteral("sync after a team event"));
        });
        ASSERT_TRUE(finishTask(m->events->refresh()));
        ASSERT_TRUE(waitUntil([m] { return m->events->isSubscribed(); }));
    }

    const MapAnnotation reef = a.app->create({12.5, 45.5}, "Reef");
    ASSERT_TRUE(a.app->settle());
    // On B the point is stored under the team prefix and its cloud id, not under A's local id. The
    // cloud id is read after settle(), once A's write has gone through.
    const QString teamId = TeamShareService::kTeamPointPrefix + a.app->share->pointRecord(reef.id)->cloudId;
    // B hears of it, waits two seconds and syncs; A skips its own event.
    ASSERT_TRUE(waitUntil([&] { return timers.nextDueIn() == 2'000; }));
    // The timer above shows that B has the event, not that A has. This gives A's copy time to
    // arrive, so that its count of 0 means skipped and not merely late.
    processEventsFor(std::chrono::milliseconds(20));
    timers.advance(2'000);
    EXPECT_EQ(a.syncs, 0);
    EXPECT_EQ(b.syncs, 1);
    ASSERT_TRUE(b.app->settle());
    ASSERT_TRUE(b.app->points->annotation(teamId));
    EXPECT_EQ(b.app->points->annotation(teamId)->title, QStringLiteral("Reef"));
}

} // namespace
