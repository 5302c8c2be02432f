// The team backend client against the in-process backend: the exact wire form of every call,
// statuses and failures, both forms of a route's waypoint ids, lenient and strict record
// reading, the id check before a path is built, and the time-out against a hanging backend.
#include "core/data/services/team/team_api_client.h"

#include "tests/support/account_fixture.h"
#include "tests/support/fake_team_backend.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Json = FakeTeamBackend::Json;

const QString kOrg = QStringLiteral("org-7");
const QString kDevice = QStringLiteral("3f0c2a9e-1b7d-4c55-9a3e-0d6b8f2e4a11");
const QString kPointId = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString kRouteId = QStringLiteral("9f8e7d6c-5b4a-4392-a817-263544536271");

// 2026-03-14T09:26:53.589793Z
constexpr qint64 kWhenMicros = 1'773'480'413'589'793;

// A signed-in member of kOrg, the backend and a client over them.
struct TeamApiFixture {
    // The same timer source goes to the account and the client, so a test with fake timers
    // controls both. Nobody is signed in yet: a test calls account.signIn() itself, or leaves it
    // out to try the signed-out case.
    explicit TeamApiFixture(TimerSource& timers = QtTimerSource::instance())
        : account(timers), client(backend.baseUrl(), account.auth(), account.clock, timers)
    {
        backend.setMemberships(AccountFixture::userIdFor(), {Membership{.orgId = kOrg,
                                                                        .plan = QStringLiteral("team"),
                                                                        .role = QStringLiteral("member"),
                                                                        .active = true}});
    }

    // A task that did not finish and a missing token both come out as an empty text, so tests that
    // need a token check that it isn't empty.
    QString token() { return finishTask(account.auth().validIdToken()).value_or(std::nullopt).value_or(QString()); }

    // The order of these members matters. The client is built from the backend's address and the
    // account's auth and clock, so it has to come last, and it is then destroyed first.
    AccountFixture account;
    FakeTeamBackend backend;
    TeamApiClient client;
};

// One call of each kind, with nothing to say about its result but whether it worked.
struct NamedCall {
    const char* name;
    std::function<QCoro::Task<QString>(TeamApiClient&)> run; // answers the error text; empty on success
};

// Drops the result type, so that calls with different results fit the one function type in
// NamedCall. The task is taken by value and so lives in this coroutine's frame until it has been
// awaited.
template <typename T>
QCoro::Task<QString> errorOf(QCoro::Task<TeamApiOutcome<T>> call)
{
    const TeamApiOutcome<T> outcome = co_await std::move(call);
    co_return outcome.ok() ? QString() : outcome.error();
}

// The table behind the signed-out test; a call that is missing from it is not covered there. It is
// built on first use, and its lambdas capture nothing, so they can be run at any time.
const std::vector<NamedCall>& everyCall()
{
    static const std::vector<NamedCall> calls = {
        {"fetchShared", [](TeamApiClient& c) { return errorOf(c.fetchShared(kOrg, kDevice)); }},
        {"upsertSharedAnnotation",
         [](TeamApiClient& c) {
             // Watch the argument order: the calls for points take the point's id first, those for
             // routes take the device first and the route's id later. All of them are plain texts,
             // so a swap would still compile.
             return errorOf(c.upsertSharedAnnotation(kPointId, kDevice, kOrg, QStringLiteral("Reef"),
                                                     UtcTime{kWhenMicros}, {.lat = 1, .lon = 2}));
         }},
        {"upsertSharedRoute",
         [](TeamApiClient& c) {
             return errorOf(c.upsertSharedRoute(kDevice, kOrg, kRouteId, QStringLiteral("Reef"), UtcTime{kWhenMicros},
                                                {kPointId, kPointId}));
         }},
        {"deleteSharedAnnotation",
         [](TeamApiClient& c) { return errorOf(c.deleteSharedAnnotation(kPointId, kDevice, kOrg)); }},
        {"deleteSharedRoute", [](TeamApiClient& c) { return errorOf(c.deleteSharedRoute(kDevice, kOrg, kRouteId)); }},
        {"fetchMemberships", [](TeamApiClient& c) { return errorOf(c.fetchMemberships(kDevice)); }},
    };
    return calls;
}

TEST(TeamApiClientTest, SendsTheExactWireForm)
{
    // Local time far from UTC: the wire carries UTC with "Z" all the same.
    ScopedTimeZone newYork(TestZones::kNewYork);
    TeamApiFixture f;
    ASSERT_TRUE(f.account.signIn());
    // Fetched up front, to be compared with the Authorization header of each recorded request.
    const QByteArray token = f.token().toUtf8();
    ASSERT_FALSE(token.isEmpty());

    // The quotes must be escaped in the JSON body, while Æ goes out as plain UTF-8.
    const QString title = QStringLiteral("Wreck \"Ægir\" 7");
    ASSERT_EQ(finishTask(f.client.upsertSharedAnnotation(kPointId, kDevice, kOrg, title, UtcTime{kWhenMicros},
                                                         {.lat = -33.5, .lon = 151}))
                  .value_or(Failure{})
                  .error(),
              QString());
    // Taking off 793 microseconds leaves a fraction of .589000 s, which must be written as .589Z,
    // with three digits and not six. The id "b-2" shows that a waypoint id need not be a UUID.
    ASSERT_EQ(finishTask(f.client.upsertSharedRoute(kDevice, kOrg, kRouteId, QStringLiteral("Out"),
                                                    UtcTime{kWhenMicros - 793}, {kPointId, QStringLiteral("b-2")}))
                  .value_or(Failure{})
                  .error(),
              QString());
    // The backend kept what was sent, under the writer as owner.
    const std::optional<Json> stored = f.backend.annotation(kOrg, kPointId);
    ASSERT_TRUE(stored);
    // Comparing the dumps as text also checks how numbers are written: the longitude was given as
    // the integer 151 and must be 151.0 here.
    EXPECT_EQ(stored->dump(), Json({{"id", kPointId.toStdString()},
                                    {"owner_user_id", AccountFixture::userIdFor().toStdString()},
                                    {"title", title.toStdString()},
                                    {"lng", 151.0},
                                    {"lat", -33.5},
                                    {"updated_at", "2026-03-14T09:26:53.589793Z"}})
                                  .dump());
    // The deletions come after the look at the stored record, which would otherwise be gone.
    ASSERT_EQ(finishTask(f.client.deleteSharedAnnotation(kPointId, kDevice, kOrg)).value_or(Failure{}).error(),
              QString());
    ASSERT_EQ(finishTask(f.client.deleteSharedRoute(kDevice, kOrg, kRouteId)).value_or(Failure{}).error(), QString());
    ASSERT_TRUE(finishTask(f.client.fetchShared(kOrg, kDevice)).value_or(Failure{}).ok());
    ASSERT_TRUE(finishTask(f.client.fetchMemberships(kDevice)).value_or(Failure{}).ok());

    struct Expected {
        QByteArray method;
        QByteArray path;
        QByteArray body; // empty: none and no content type
    };
    // One row for each call above, in the same order. The bodies are compared as exact text, so
    // the order of the keys and the form of numbers and times are part of the check. Note the
    // spelling: the client sends updatedAt, while the stored record has updated_at.
    const Expected expected[] = {
        {"PUT", "/orgs/org-7/shared/annotations/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
         R"({"title":"Wreck \"Ægir\" 7","lng":151.0,"lat":-33.5,"updatedAt":"2026-03-14T09:26:53.589793Z"})"},
        {"PUT", "/orgs/org-7/shared/routes/9f8e7d6c-5b4a-4392-a817-263544536271",
         R"({"title":"Out","waypointIds":["0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","b-2"],"updatedAt":"2026-03-14T09:26:53.589Z"})"},
        {"DELETE", "/orgs/org-7/shared/annotations/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", ""},
        {"DELETE", "/orgs/org-7/shared/routes/9f8e7d6c-5b4a-4392-a817-263544536271", ""},
        {"GET", "/orgs/org-7/shared", ""},
        {"GET", "/me/memberships", ""},
    };
    const QList<RecordedRequest> requests = f.backend.requests();
    // An exact count, so a repeated or extra request fails the test, and the indexing below stays
    // in range.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].method.toStdString() + " " + expected[i].path.toStdString());
        const RecordedRequest& request = requests[qsizetype(i)];
        EXPECT_EQ(request.method, expected[i].method);
        EXPECT_EQ(request.target, expected[i].path);
        EXPECT_EQ(request.header("Authorization"), token) << "the bare token, no scheme word";
        EXPECT_EQ(request.header("X-Device-Id"), kDevice.toUtf8());
        // Compared as texts, so that a mismatch prints readably.
        EXPECT_EQ(QString::fromUtf8(request.body), QString::fromUtf8(expected[i].body));
        EXPECT_EQ(request.header("Content-Type"),
                  expected[i].body.isEmpty() ? QByteArray() : QByteArray("application/json; charset=utf-8"));
    }
}

TEST(TeamApiClientTest, StatusesBecomeResultsOrTeamApiExceptions)
{
    struct Case {
        const char* name;
        HttpRoute answer;
        QString expectedError;  // empty: success
        int expectedStatus = 0; // 0: not a TeamApiException
    };
    // Two rules show here. An empty body is fine at any status: 200 and 204 succeed, 500 becomes
    // an exception with the stock message. A body that is there must be a JSON object, whatever
    // the status, or the call fails with a plain error that has no status code, as with 200 and
    // 502 below. A message that is not a text counts as no message. In the charset case the byte
    // fc is ü in ISO-8859-1 and would not be valid UTF-8.
    const Case cases[] = {
        {"204 without a body", {.status = 204}, ""},
        {"200 with an empty body", {.status = 200}, ""},
        {"404 with a message",
         {.status = 404, .body = R"({"message":"Shared point not found"})"},
         "TeamApiException(404): Shared point not found",
         404},
        {"409 whose message is not a text",
         {.status = 409, .body = R"({"message":["conflict"]})"},
         "TeamApiException(409): Request failed",
         409},
        {"500 with an empty body", {.status = 500}, "TeamApiException(500): Request failed", 500},
        {"message in the declared charset",
         {.status = 400,
          .headers = {{"Content-Type", "application/json; charset=ISO-8859-1"}},
          .body = QByteArray("{\"message\":\"Geb\xfchr f\xe4llig\"}")},
         QStringLiteral("TeamApiException(400): Gebühr fällig"),
         400},
        {"2xx body that is not an object",
         {.status = 200, .body = "[]"},
         "the team backend's answer to DELETE /orgs/org-7/shared/annotations/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d "
         "(status 200) is not a JSON object"},
        {"error body that is not JSON",
         {.status = 502, .body = "<html>Bad gateway</html>"},
         "the team backend's answer to DELETE /orgs/org-7/shared/annotations/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d "
         "(status 502) is not a JSON object"},
    };
    TeamApiFixture f;
    ASSERT_TRUE(f.account.signIn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each call, so that the deletion gets this answer in place of the backend's
        // usual one.
        f.backend.failNext("DELETE", "/orgs/", c.answer);
        const auto deleted = finishTask(f.client.deleteSharedAnnotation(kPointId, kDevice, kOrg));
        ASSERT_TRUE(deleted);
        EXPECT_EQ(deleted->error(), c.expectedError);
        // Checks two things at once: 0 stands for an error that is no TeamApiException, or for no
        // error, and another number for the exception's status.
        EXPECT_EQ(deleted->typedError() ? deleted->typedError()->statusCode : 0, c.expectedStatus);
    }
}

TEST(TeamApiClientTest, SignedOutCallsFailWithoutARequest)
{
    // No sign-in here, on purpose.
    TeamApiFixture f;
    for (const NamedCall& call : everyCall()) {
        SCOPED_TRACE(call.name);
        // The 401 is made up by the client: as the count below shows, the backend never saw a
        // request.
        EXPECT_EQ(finishTask(call.run(f.client)), QStringLiteral("TeamApiException(401): Not signed in"));
    }
    EXPECT_EQ(f.backend.requestCount(), 0);
}

TEST(TeamApiClientTest, IdsThatMayNotGoIntoAPathFailWithoutARequest)
{
    struct Case {
        QString orgId;
        QString cloudId;
        bool accepted;
    };
    // The first row is at the limit, with 128 characters and a capital letter; 129 characters are
    // one too many. The others would change the path's meaning or shape: a slash or dots move to
    // another resource, a question mark starts a query, an empty id leaves a gap, and %2F can be
    // decoded to a slash. A space and a letter outside ASCII are refused as well.
    const Case cases[] = {
        {QStringLiteral("Org-7"), QString(128, QLatin1Char('a')), true},
        {QStringLiteral("org 7"), kPointId, false},
        {QStringLiteral("../admin"), kPointId, false},
        {QStringLiteral("org-7"), QStringLiteral("a/b"), false},
        {QStringLiteral("org-7"), QStringLiteral("x?y=1"), false},
        {QString(), kPointId, false},
        {QStringLiteral("org-7"), QString(129, QLatin1Char('a')), false},
        {QStringLiteral("örg"), kPointId, false},
        {QStringLiteral("org%2F7"), kPointId, false},
    };
    TeamApiFixture f;
    ASSERT_TRUE(f.account.signIn());
    for (const Case& c : cases) {
        // Shortened, because two of the ids are over a hundred characters long.
        SCOPED_TRACE((c.orgId + QStringLiteral(" / ") + c.cloudId.left(20)).toStdString());
        // Makes the count below cover this case alone.
        f.backend.server().clearRequests();
        // Each case tries a deletion and an upsert, for a point and for a route, so the check is
        // seen to guard both kinds of call.
        const auto point = finishTask(f.client.deleteSharedAnnotation(c.cloudId, kDevice, c.orgId));
        const auto route = finishTask(
            f.client.upsertSharedRoute(kDevice, c.orgId, c.cloudId, QString(), UtcTime{}, {}));
        ASSERT_TRUE(point && route);
        if (c.accepted) {
            // Just the number of requests matters for a good pair of ids; what the backend
            // answered to them is not looked at.
            EXPECT_EQ(f.backend.requestCount(), 2);
            continue;
        }
        EXPECT_EQ(f.backend.requestCount(), 0);
        // A refused id gives a plain error and not a TeamApiException, as there was no answer to
        // take a status from.
        EXPECT_FALSE(point->typedError());
        EXPECT_TRUE(point->error().contains(u"may not go into a request path")) << point->error().toStdString();
        EXPECT_TRUE(route->error().contains(u"may not go into a request path"));
    }
    EXPECT_TRUE(TeamApiClient::isValidId(kPointId));
}

TEST(TeamApiClientTest, ReadsSharedRecordsLeniently)
{
    TeamApiFixture f;
    ASSERT_TRUE(f.account.signIn());
    // Read from the same clock that the client was given. Records without a usable time are
    // expected to carry exactly this value.
    const UtcTime readAt = UtcTime{f.account.clock.nowMicros()};
    const UtcTime when{kWhenMicros};
    // Makes a complete record without a title and lays extra over it. A null in extra removes the
    // key, so {"updated_at", nullptr} gives a record without a time. The title is the exception:
    // there the null is stored, to tell a null title from a missing one.
    auto point = [](const char* id, Json extra) {
        Json record{{"id", id},
                    {"owner_user_id", "user-a"},
                    {"lng", 10.5},
                    {"lat", -20.25},
                    {"updated_at", "2026-03-14T09:26:53.589793Z"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it->is_null() && std::string(it.key()) != "title")
                record.erase(it.key());
            else
                record[it.key()] = *it;
        }
        return record;
    };
    f.backend.putAnnotationRecord(kOrg, point("p-full", {{"title", "Reef"}}));
    f.backend.putAnnotationRecord(kOrg, point("p-no-title", Json::object()));
    f.backend.putAnnotationRecord(kOrg, point("p-null-title", {{"title", nullptr}}));
    // Whole numbers are accepted for coordinates and read as 11.0 and -3.0.
    f.backend.putAnnotationRecord(kOrg, point("p-int-lng", {{"lng", 11}, {"lat", -3}}));
    f.backend.putAnnotationRecord(kOrg, point("p-no-time", {{"updated_at", nullptr}}));
    f.backend.putAnnotationRecord(kOrg, point("p-bad-time", {{"updated_at", "yesterday"}}));
    // 11:26:53 at +02:00 is 09:26:53 UTC, so this is the same moment as in the other records.
    f.backend.putAnnotationRecord(kOrg, point("p-offset", {{"updated_at", "2026-03-14T11:26:53.589793+02:00"}}));
    // A time without an offset is taken as UTC, not as local time.
    f.backend.putAnnotationRecord(kOrg, point("p-no-offset", {{"updated_at", "2026-03-14T09:26:53.589793"}}));
    // The ids can be given as any JSON value, to try the forms in which waypoint_ids may arrive.
    // The title is there to show that it has no effect: the expected routes have none.
    auto route = [](const char* id, Json ids) {
        return Json{{"id", id},
                    {"owner_user_id", "user-b"},
                    {"title", "ignored"},
                    {"waypoint_ids", ids},
                    {"updated_at", "2026-03-14T09:26:53.589793Z"}};
    };
    f.backend.putRouteRecord(kOrg, route("r-array", Json::array({"a", "b"})));
    // The list as a text that holds a JSON array; it must read the same as the real array before
    // it.
    f.backend.putRouteRecord(kOrg, route("r-text", R"(["a","b"])"));
    f.backend.putRouteRecord(kOrg, route("r-empty-text", ""));
    // A number, like the text holding an object in the next record, is not a list and gives a
    // route without waypoints instead of an error.
    f.backend.putRouteRecord(kOrg, route("r-number", 5));
    f.backend.putRouteRecord(kOrg, route("r-text-object", R"({"a":1})"));
    // Elements that are not texts are kept in their written form, so the ids become "a", "7" and
    // "null", and the count and order stay the same.
    f.backend.putRouteRecord(kOrg, route("r-mixed", Json::array({"a", 7, nullptr})));
    // Without ids and time, the route comes out with no waypoints and the time of reading.
    f.backend.putRouteRecord(kOrg, Json{{"id", "r-bare"}, {"owner_user_id", "user-b"}});

    const auto fetched = finishTask(f.client.fetchShared(kOrg, kDevice));
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(fetched->ok()) << fetched->error().toStdString();
    // In the order in which the records were put, because the results are compared by index.
    const QList<SharedAnnotationRemote> expectedPoints = {
        {"p-full", "user-a", "Reef", 10.5, -20.25, when},   {"p-no-title", "user-a", "", 10.5, -20.25, when},
        {"p-null-title", "user-a", "", 10.5, -20.25, when}, {"p-int-lng", "user-a", "", 11.0, -3.0, when},
        {"p-no-time", "user-a", "", 10.5, -20.25, readAt},  {"p-bad-time", "user-a", "", 10.5, -20.25, readAt},
        {"p-offset", "user-a", "", 10.5, -20.25, when},     {"p-no-offset", "user-a", "", 10.5, -20.25, when},
    };
    const QList<SharedRouteRemote> expectedRoutes = {
        {"r-array", "user-b", {"a", "b"}, when}, {"r-text", "user-b", {"a", "b"}, when},
        {"r-empty-text", "user-b", {}, when},    {"r-number", "user-b", {}, when},
        {"r-text-object", "user-b", {}, when},   {"r-mixed", "user-b", {"a", "7", "null"}, when},
        {"r-bare", "user-b", {}, readAt},
    };
    // Fatal, since the loop below indexes the fetched list by the expected size.
    ASSERT_EQ(fetched->value().annotations.size(), expectedPoints.size());
    for (qsizetype i = 0; i < expectedPoints.size(); ++i) {
        SCOPED_TRACE(expectedPoints[i].id.toStdString());
        EXPECT_EQ(fetched->value().annotations[i], expectedPoints[i]);
    }
    ASSERT_EQ(fetched->value().routes.size(), expectedRoutes.size());
    for (qsizetype i = 0; i < expectedRoutes.size(); ++i) {
        SCOPED_TRACE(expectedRoutes[i].id.toStdString());
        EXPECT_EQ(fetched->value().routes[i], expectedRoutes[i]);
    }
    EXPECT_TRUE(fetched->value().annotationsListed && fetched->value().routesListed);
}

TEST(TeamApiClientTest, OneMalformedRecordFailsTheWholeFetch)
{
    struct Case {
        const char* name;
        QByteArray body;
        const char* fault;
    };
    // A sound record, placed ahead of a faulty one to show that the message counts from 0 and
    // names the record at fault: the missing owner is in shared point 1.
    const char* good = R"({"id":"p","owner_user_id":"u","lng":1,"lat":2})";
    // Where leniency ends. A missing or null title is accepted, but a title of another type is
    // not. A route may lack its ids or give a number for them, but a text that isn't JSON fails.
    // In each case the whole fetch fails, with no partial list.
    const Case cases[] = {
        {"point id not a text", R"({"annotations":[{"id":7,"owner_user_id":"u","lng":1,"lat":2}]})",
         R"(shared point 0: "id" is not a text)"},
        {"owner missing", QByteArray(R"({"annotations":[)") + good + R"(,{"id":"q","lng":1,"lat":2}]})",
         R"(shared point 1: "owner_user_id" is not a text)"},
        {"lat as text", R"({"annotations":[{"id":"p","owner_user_id":"u","lng":1,"lat":"2"}]})",
         R"(shared point 0: "lat" is not a number)"},
        {"title a number", R"({"annotations":[{"id":"p","owner_user_id":"u","title":3,"lng":1,"lat":2}]})",
         R"(shared point 0: "title" is not a text)"},
        {"waypoint text not JSON", R"({"routes":[{"id":"r","owner_user_id":"u","waypoint_ids":"a,b"}]})",
         R"(shared route 0: "waypoint_ids" holds text that is not JSON)"},
        {"route title an object", R"({"routes":[{"id":"r","owner_user_id":"u","title":{}}]})",
         R"(shared route 0: "title" is not a text)"},
        {"annotations not an array", R"({"annotations":{"id":"p"}})", R"("annotations" is not an array)"},
        {"record not an object", R"({"routes":["r"]})", R"(an element of "routes" is not an object)"},
    };
    TeamApiFixture f;
    ASSERT_TRUE(f.account.signIn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.backend.failNext("GET", "/orgs/", HttpRoute{.status = 200, .body = c.body});
        const auto fetched = finishTask(f.client.fetchShared(kOrg, kDevice));
        ASSERT_TRUE(fetched);
        // The status was 200, so this is a plain error and no TeamApiException.
        EXPECT_FALSE(fetched->typedError());
        EXPECT_EQ(fetched->error(),
                  QStringLiteral("the team backend's shared items are malformed: ") + QString::fromUtf8(c.fault));
    }
    // Absent and null lists are empty, and marked as not listed.
    f.backend.failNext("GET", "/orgs/", HttpRoute{.status = 200, .body = R"({"annotations":null,"routes":[]})"});
    const auto empty = finishTask(f.client.fetchShared(kOrg, kDevice));
    ASSERT_TRUE(empty && empty->ok());
    // Both lists are empty here, though one was null and the other []; the two flags below are
    // what tells these cases apart.
    EXPECT_TRUE(empty->value().annotations.isEmpty() && empty->value().routes.isEmpty());
    EXPECT_FALSE(empty->value().annotationsListed);
    EXPECT_TRUE(empty->value().routesListed);
}

TEST(TeamApiClientTest, AHangingBackendFailsTheCallAfter30Seconds)
{
    // Declared before the fixture, which keeps using it, so that it outlives the account and the
    // client.
    FakeTimerSource timers;
    TeamApiFixture f(timers);
    ASSERT_TRUE(f.account.signIn());
    // Makes sure that a token can be had, so the call below gets as far as the backend.
    ASSERT_FALSE(f.token().isEmpty());
    f.backend.failNext("GET", "/orgs/", HttpRoute{.hang = true});
    // Started without waiting for it, because it can't finish until the timers are moved on. The
    // result stays empty until then.
    const auto fetched = startTask(f.client.fetchShared(kOrg, kDevice));
    // Both conditions are needed: the request has to have arrived, and the time-out has to be
    // running. Time advanced before the timer was started would not count towards the 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return f.backend.requestCount() == 1 && timers.pendingCount() == 1; }));
    timers.advance(29'999);
    // Gives the event loop 20 ms of real time, so that a call failing too early would show up in
    // the next check.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(fetched->has_value());
    // 29,999 + 1 ms reaches the limit of 30,000 exactly.
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return fetched->has_value(); }));
    // No answer means no status, so the time-out is a plain error as well.
    EXPECT_FALSE(fetched->value().typedError());
    EXPECT_EQ(fetched->value().error(), QStringLiteral("no answer from the team backend within 30 s"));
}

TEST(TeamApiClientTest, ReadsMembershipsAndIsConfiguredByItsBaseUrl)
{
    TeamApiFixture f;
    ASSERT_TRUE(f.account.signIn());
    // The second team is inactive and has no owner address. It must still be listed, with the
    // address left at its default.
    const QList<Membership> teams = {
        {.orgId = "org-7", .plan = "team", .role = "owner", .active = true, .ownerEmail = "skipper@example.com"},
        {.orgId = "org-8", .plan = "crew", .role = "member", .active = false},
    };
    // Takes the place of the single membership set by the fixture.
    f.backend.setMemberships(AccountFixture::userIdFor(), teams);
    const auto fetched = finishTask(f.client.fetchMemberships(kDevice));
    ASSERT_TRUE(fetched && fetched->ok()) << fetched->error().toStdString();
    EXPECT_EQ(fetched->value(), teams);

    // As with shared items, one faulty record fails the whole call, and the message gives its
    // position counted from 0.
    f.backend.failNext("GET", "/me/", HttpRoute{.status = 200, .body = R"({"memberships":[{"plan":"team"}]})"});
    const auto malformed = finishTask(f.client.fetchMemberships(kDevice));
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->error(),
              QStringLiteral("the team backend's memberships are malformed: membership 0: \"org_id\" is not a text"));

    EXPECT_TRUE(f.client.isConfigured());
    // A base URL of nothing but blanks counts as none.
    EXPECT_FALSE(TeamApiClient(QStringLiteral("  "), f.account.auth()).isConfigured());
}

} // namespace
