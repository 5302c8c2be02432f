// E-mail sign-in against the in-process identity provider: the exact requests, the session
// kept across restarts in the stores, token expiry on a fake clock, one shared refresh for
// concurrent callers, and every way a call can fail.
#include "core/data/services/account/auth_service.h"

#include "tests/support/account_fixture.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Json is the ordered variant of nlohmann's type, so a parsed body keeps its fields in the order
// they were sent. The parse throws on a malformed body, which fails the calling test at once.
Json bodyOf(const RecordedRequest& request)
{
    return Json::parse(request.body.toStdString());
}

// Iteration follows insertion order because the type is ordered_json, so comparing the result with
// a list pins the order of the fields as well as their presence.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// A missing token and a missing claim both come back as an empty string, so a comparison with a
// real address or id fails cleanly and no empty optional is dereferenced.
QString claimOf(const std::optional<QString>& token, const char* claim)
{
    return AuthService::claimFromIdToken(token.value_or(QString()), QString::fromLatin1(claim)).value_or(QString());
}

TEST(AuthServiceTest, SignsInWithTheNormalisedEmailAndExactRequests)
{
    AccountFixture account;
    // The outer spaces and the capitals are deliberate: every later check uses the trimmed
    // lower-case form, so the address has to be normalised before the first request is built and
    // before it is stored.
    const auto started = finishTask(account.auth().startSignIn(QStringLiteral("  Ann.Diver@Example.COM ")));
    ASSERT_TRUE(started && started->ok()) << started->error().toStdString();
    // The space in front and the newline behind must be gone by the time the code is sent; the
    // third body below holds the bare 123456.
    const auto verified = finishTask(account.auth().submitCode(QStringLiteral(" 123456\n")));
    ASSERT_TRUE(verified && verified->ok()) << verified->error().toStdString();

    const QString email = QStringLiteral("ann.diver@example.com");
    const QList<RecordedRequest> requests = account.provider.server().requests();
    // startSignIn accounts for the first two requests and submitCode for the third. This is an
    // assertion that stops the test, because the loop and the body checks index the list.
    ASSERT_EQ(requests.size(), 3);
    const char* operations[] = {"SignUp", "InitiateAuth", "RespondToAuthChallenge"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(operations[i]);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].header("Content-Type"), "application/x-amz-json-1.1");
        EXPECT_EQ(requests[i].header("X-Amz-Target"), QByteArray("AWSCognitoIdentityProviderService.") + operations[i]);
    }
    const Json signUp = bodyOf(requests[0]);
    // The password differs from run to run, so this body cannot be compared as a whole. The key
    // order and the fixed values are checked one by one instead.
    EXPECT_EQ(keysOf(signUp), (std::vector<std::string>{"ClientId", "Username", "Password", "UserAttributes"}));
    EXPECT_EQ(signUp["Username"], email.toStdString());
    EXPECT_EQ(signUp["UserAttributes"].dump(), R"([{"Name":"email","Value":"ann.diver@example.com"}])");
    // With nothing random in it, this body is compared byte for byte, so a change in field order
    // or spacing fails here too.
    EXPECT_EQ(requests[1].body, QByteArray(R"({"AuthFlow":"USER_AUTH","ClientId":"abcdefghij0123456789klmnop",)"
                                           R"("AuthParameters":{"USERNAME":"ann.diver@example.com",)"
                                           R"("PREFERRED_CHALLENGE":"EMAIL_OTP"}})"));
    // Session ties this answer to the challenge that InitiateAuth opened, and USERNAME must repeat
    // the normalised address, so both have to be remembered between startSignIn and submitCode.
    EXPECT_EQ(requests[2].body, QByteArray(R"({"ChallengeName":"EMAIL_OTP","ClientId":"abcdefghij0123456789klmnop",)"
                                           R"("Session":"session-1","ChallengeResponses":)"
                                           R"({"USERNAME":"ann.diver@example.com","EMAIL_OTP_CODE":"123456"}})"));

    EXPECT_TRUE(account.auth().isSignedIn());
    EXPECT_EQ(account.auth().email(), email);
    EXPECT_EQ(account.auth().userId(), AccountFixture::userIdFor(email));
    // The address may lie in the plain preferences, but the refresh token may lie only in the
    // secure store. The same key is looked up in both places to prove that.
    EXPECT_EQ(account.preferences.getString(AuthService::kEmailKey), email);
    EXPECT_FALSE(account.preferences.contains(AuthService::kRefreshKey));
    EXPECT_TRUE(account.secureStore.contents().value(AuthService::kRefreshKey).startsWith(u"refresh-"));
    EXPECT_TRUE(account.provider.users().contains(email));

    // The next run is signed in from the stores alone, and fetches its identity token on demand.
    AuthService& next = account.restart();
    ASSERT_TRUE(finishTask(next.init()));
    EXPECT_TRUE(next.isSignedIn());
    EXPECT_EQ(next.email(), email);
    // With a stored token and a stored address, init has no reason to call the provider. The count
    // has to be read before validIdToken, which makes the one call expected further down.
    EXPECT_EQ(account.provider.callCount(QStringLiteral("GetTokensFromRefreshToken")), 0);
    const auto token = finishTask(next.validIdToken());
    ASSERT_TRUE(token && *token);
    EXPECT_EQ(claimOf(*token, "email"), email);
    EXPECT_EQ(account.provider.callCount(QStringLiteral("GetTokensFromRefreshToken")), 1);
}

TEST(AuthServiceTest, AnExistingAccountSignsInDespiteTheSignUpRefusal)
{
    AccountFixture account;
    // Registering the address first makes the provider refuse SignUp. That refusal must count as
    // "already known" and let the sign-in go on to request a code.
    account.provider.addUser(AccountFixture::kEmail);
    ASSERT_TRUE(account.signIn());
    EXPECT_TRUE(account.auth().isSignedIn());
    // The sign-up is still tried once: whether an account exists is learned from the refusal and
    // not asked beforehand.
    EXPECT_EQ(account.provider.callCount(QStringLiteral("SignUp")), 1);
}

TEST(AuthServiceTest, SignUpPasswordsAre24SecureCharactersOfEachClass)
{
    AccountFixture account;
    const QString upper = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
    const QString lower = QStringLiteral("abcdefghijkmnpqrstuvwxyz");
    const QString digits = QStringLiteral("23456789");
    const QString symbols = QStringLiteral("!@#$%^&*");
    QSet<QString> seen;
    // Sixteen different addresses give sixteen sign-ups, enough to notice a class that is only
    // sometimes present or a password that repeats. No code is submitted, since the password
    // already goes out with startSignIn.
    for (int i = 0; i < 16; ++i) {
        const auto started = finishTask(account.auth().startSignIn(QStringLiteral("user%1@example.com").arg(i)));
        ASSERT_TRUE(started && started->ok());
    }
    const QList<RecordedRequest> signUps = account.provider.calls(QStringLiteral("SignUp"));
    ASSERT_EQ(signUps.size(), 16);
    for (const RecordedRequest& request : signUps) {
        const QString password = QString::fromStdString(bodyOf(request)["Password"].get<std::string>());
        SCOPED_TRACE(password.toStdString());
        ASSERT_EQ(password.size(), 24);
        int counts[4] = {};
        for (const QChar c : password) {
            // Maps the character to the index of its class, or to -1 when it belongs to none of
            // them.
            const int set = upper.contains(c)     ? 0
                            : lower.contains(c)   ? 1
                            : digits.contains(c)  ? 2
                            : symbols.contains(c) ? 3
                                                  : -1;
            // This has to stop the test before the next line, where -1 would index in front of the
            // array.
            ASSERT_GE(set, 0) << "character outside the alphabet";
            ++counts[set];
        }
        for (int count : counts)
            EXPECT_GE(count, 1);
        seen.insert(password);
    }
    // A set drops duplicates, so 16 entries mean that no two sign-ups shared a password.
    EXPECT_EQ(seen.size(), 16);
}

// Each pair of rows stands one second to either side of the 60 second margin. With a lifetime of
// 600 s, 539 s later 61 s remain and the token is reused; 541 s later 59 s remain and it is
// renewed. Exactly 60 s is not pinned by these rows.
TEST(AuthServiceTest, IdentityTokenIsRenewedOnlyWithin60SecondsOfItsExpiry)
{
    struct Case {
        const char* name;
        // Nothing here makes the provider leave ExpiresIn out of its answer; the service then has
        // to count with 3600 s, so the last two rows advance by 3539 s and 3541 s.
        std::optional<int> expiresIn;
        qint64 elapsedSeconds;
        bool refreshes;
    };
    const Case cases[] = {
        {"61 s left", 600, 600 - 61, false},
        {"59 s left", 600, 600 - 59, true},
        {"no ExpiresIn: an hour, 61 s left", std::nullopt, 3600 - 61, false},
        {"no ExpiresIn: an hour, 59 s left", std::nullopt, 3600 - 59, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountFixture account;
        account.provider.setExpiresIn(c.expiresIn);
        ASSERT_TRUE(account.signIn());
        const auto first = finishTask(account.auth().validIdToken());
        ASSERT_TRUE(first && *first);
        // Time passes only through this call, so the seconds left are exact however long the test
        // itself takes.
        account.clock.advanceMillis(c.elapsedSeconds * 1000);
        const auto later = finishTask(account.auth().validIdToken());
        ASSERT_TRUE(later && *later);
        EXPECT_EQ(account.provider.callCount(QStringLiteral("GetTokensFromRefreshToken")), c.refreshes ? 1 : 0);
        // The token text must agree with the call count: the same text when nothing was fetched,
        // another one after a refresh. A refresh whose result was not handed on would pass the
        // count but fail here.
        EXPECT_EQ(**later == **first, !c.refreshes);
    }
}

TEST(AuthServiceTest, StartUpRestoresTheSessionAndMovesALegacyRefreshToken)
{
    struct Case {
        const char* name;
        bool legacyInPreferences;
        bool emailStored;
        bool keychainWorks;
        // Counts the refreshes made by init alone; it is compared before validIdToken gets a
        // chance to add its own.
        int expectedRefreshes;
    };
    const Case cases[] = {
        {"legacy token moves into the secure store", true, true, true, 0},
        {"no stored e-mail: refreshes at once and stores it", false, false, true, 1},
        {"legacy token without e-mail", true, false, true, 1},
        {"keychain refuses: the token serves this run, never left in the clear", true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountFixture account;
        // The provider will honour this token although nobody signed in, so each row can lay out
        // the stores as an earlier run would have left them.
        const QString token = account.provider.issueRefreshToken(AccountFixture::kEmail);
        if (c.legacyInPreferences)
            account.preferences.setString(AuthService::kRefreshKey, token);
        else
            finishTask(account.secureStore.write(AuthService::kRefreshKey, token));
        if (c.emailStored)
            account.preferences.setString(AuthService::kEmailKey, AccountFixture::kEmail);
        // Failure is switched on only after the stores are laid out, so it affects what init does
        // and not the preparation.
        account.secureStore.setFailing(!c.keychainWorks);

        ASSERT_TRUE(finishTask(account.auth().init()));
        EXPECT_TRUE(account.auth().isSignedIn());
        // In the rows without a stored address it can only have come from the provider's answer to
        // the refresh, which is why those rows expect one call during init.
        EXPECT_EQ(account.auth().email(), AccountFixture::kEmail);
        EXPECT_EQ(account.preferences.getString(AuthService::kEmailKey), AccountFixture::kEmail);
        EXPECT_FALSE(account.preferences.contains(AuthService::kRefreshKey));
        // When the keychain refuses, nothing may be stored there, and value() yields a null string
        // for the missing key. Together with the check above it, this means the token is then in
        // neither store.
        EXPECT_EQ(account.secureStore.contents().value(AuthService::kRefreshKey), c.keychainWorks ? token : QString());
        EXPECT_EQ(account.provider.callCount(QStringLiteral("GetTokensFromRefreshToken")), c.expectedRefreshes);
        // Proves that the restored token really works. In the refusing row the copy in memory is
        // the only one left, so a service that had dropped it would yield no claim here.
        const auto valid = finishTask(account.auth().validIdToken());
        ASSERT_TRUE(valid);
        EXPECT_EQ(claimOf(*valid, "sub"), AccountFixture::userIdFor());
    }
}

TEST(AuthServiceTest, StartUpWithoutSignInConfiguredNeverTouchesTheSecureStore)
{
    AccountFixture account;
    // Whatever an earlier run left behind, a start without a client id asks no keychain.
    account.preferences.setString(AuthService::kRefreshKey, QStringLiteral("left over"));
    account.preferences.setString(AuthService::kEmailKey, AccountFixture::kEmail);
    AuthSettings unconfigured = account.settings();
    unconfigured.clientId.clear();
    // A second service over the same stores and clock, differing only in the empty client id, so
    // any difference in behaviour comes from that setting.
    AuthService auth(unconfigured, account.secureStore, account.preferences, account.clock);
    ASSERT_TRUE(finishTask(auth.init()));
    // The store logs its accesses as text, so an empty list rules out a read as well as a write or
    // a removal.
    EXPECT_EQ(account.secureStore.accesses(), QStringList());
    EXPECT_FALSE(auth.isSignedIn());

    // Configured, the same start reads it.
    ASSERT_TRUE(finishTask(account.auth().init()));
    // The counter-check: without it, the empty list above could also come from a store that logs
    // nothing.
    EXPECT_TRUE(account.secureStore.accesses().contains(QStringLiteral("read ") + AuthService::kRefreshKey));
}

// Only the provider's explicit refusal of the refresh token may end the session. A server error,
// an answer without tokens or a broken connection says nothing about the token, so the user must
// stay signed in and simply gets no token this time.
TEST(AuthServiceTest, ARejectedRefreshSignsOutAndOtherFailuresKeepTheSession)
{
    struct Case {
        const char* name;
        // Runs after the sign-in, so it spoils the refresh and leaves the earlier calls alone.
        std::function<void(FakeIdentityProvider&)> script;
        bool staysSignedIn;
    };
    const Case cases[] = {
        {"NotAuthorizedException", [](FakeIdentityProvider& p) { p.revokeRefreshTokens(); }, false},
        {"server error",
         [](FakeIdentityProvider& p) {
             p.failNext(QStringLiteral("GetTokensFromRefreshToken"), 500, QStringLiteral("InternalErrorException"),
                        QStringLiteral("boom"));
         },
         true},
        {"answer without a result",
         [](FakeIdentityProvider& p) {
             // Status 200 and valid JSON, but no AuthenticationResult: a success status alone must
             // be taken neither for new tokens nor for a refusal.
             p.answerNext(QStringLiteral("GetTokensFromRefreshToken"), HttpRoute{.status = 200, .body = "{}"});
         },
         true},
        {"answer broken off",
         [](FakeIdentityProvider& p) {
             // The body breaks off after five bytes, at {"Aut, so the client sees an incomplete
             // transfer even though the status was 200.
             p.answerNext(QStringLiteral("GetTokensFromRefreshToken"),
                          HttpRoute{.status = 200, .body = R"({"AuthenticationResult":{}})", .truncateBodyAt = 5});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountFixture account;
        ASSERT_TRUE(account.signIn());
        // Plants a clear-text copy, to show that signing out wipes the legacy place along with the
        // secure store.
        account.preferences.setString(AuthService::kRefreshKey, QStringLiteral("left over"));
        c.script(account.provider);
        account.clock.advanceMillis(3600 * 1000);

        const auto token = finishTask(account.auth().validIdToken());
        // The outer optional says that the task finished, the inner one whether it produced a
        // token. Every row must finish, and every row must come back without a token.
        ASSERT_TRUE(token);
        EXPECT_FALSE(token->has_value());
        // Memory, preferences and secure store have to change together. Were one of them left
        // behind on a refusal, the next start could restore half a session.
        EXPECT_EQ(account.auth().isSignedIn(), c.staysSignedIn);
        EXPECT_EQ(account.preferences.contains(AuthService::kEmailKey), c.staysSignedIn);
        EXPECT_EQ(account.secureStore.contents().contains(AuthService::kRefreshKey), c.staysSignedIn);
        EXPECT_EQ(account.auth().email().has_value(), c.staysSignedIn);
        if (!c.staysSignedIn) {
            EXPECT_FALSE(account.preferences.contains(AuthService::kRefreshKey));
        }
    }
}

TEST(AuthServiceTest, ConcurrentCallersShareOneRefresh)
{
    AccountFixture account;
    // With rotation each refresh replaces the refresh token, so a second refresh sent in parallel
    // would carry one that is already spent. That is why the callers have to share a single
    // request.
    account.provider.setRotateRefreshTokens(true);
    ASSERT_TRUE(account.signIn());
    account.clock.advanceMillis(3600 * 1000);

    // The gate holds the provider's answer until all three callers are waiting. Without it the
    // first refresh could finish early, and the others would just find a fresh token.
    LoopbackRouteGate gate = account.provider.server().gate("/");
    // Each entry is a slot that is filled later: the outer optional is set once the task finishes,
    // the inner one holds the token if there is one.
    std::vector<std::shared_ptr<std::optional<std::optional<QString>>>> callers;
    for (int i = 0; i < 3; ++i)
        callers.push_back(startTask(account.auth().validIdToken()));
    ASSERT_TRUE(gate.waitForHeld(1));
    gate.release();
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(callers.begin(), callers.end(), [](const auto& r) { return r->has_value(); }); }));

    EXPECT_EQ(account.provider.callCount(QStringLiteral("GetTokensFromRefreshToken")), 1);
    for (const auto& caller : callers) {
        ASSERT_TRUE(caller->value().has_value());
        EXPECT_EQ(*caller->value(), *callers.front()->value());
    }
    EXPECT_TRUE(account.auth().isSignedIn());
    // The rotated token is the one kept.
    const QString rotated = account.secureStore.contents().value(AuthService::kRefreshKey);
    // Another hour forces a second refresh, which has to send the token kept from the first. It
    // succeeds and rotates again, so the stored value must differ from the one noted above.
    account.clock.advanceMillis(3600 * 1000);
    ASSERT_TRUE(finishTask(account.auth().validIdToken()).value_or(std::nullopt).has_value());
    EXPECT_NE(account.secureStore.contents().value(AuthService::kRefreshKey), rotated);
}

TEST(AuthServiceTest, ARefreshAnsweredAfterSignOutDoesNotSignInAgain)
{
    AccountFixture account;
    ASSERT_TRUE(account.signIn());
    account.clock.advanceMillis(3600 * 1000);
    LoopbackRouteGate gate = account.provider.server().gate("/");
    const auto pending = startTask(account.auth().validIdToken());
    ASSERT_TRUE(gate.waitForHeld(1));
    // The sign-out completes while the refresh is still held at the gate, so it does not wait for
    // that request.
    ASSERT_TRUE(finishTask(account.auth().signOut()));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));

    // The provider's answer was good, yet the waiting caller gets nothing, because the session it
    // belonged to is gone by the time the answer arrives.
    EXPECT_FALSE(pending->value().has_value());
    EXPECT_FALSE(account.auth().isSignedIn());
    EXPECT_FALSE(account.auth().userId().has_value());
    // The late answer carries usable tokens; writing them to the stores would bring the session
    // back at the next start.
    EXPECT_TRUE(account.secureStore.contents().isEmpty());
    EXPECT_FALSE(account.preferences.contains(AuthService::kEmailKey));
}

TEST(AuthServiceTest, CodeErrorsKeepThePendingSignIn)
{
    AccountFixture account;
    const auto early = finishTask(account.auth().submitCode(QStringLiteral("123456")));
    ASSERT_TRUE(early && early->typedError());
    // The text form is fixed as AuthException(code): message, here for an error raised by the
    // service itself.
    EXPECT_EQ(early->error(), QStringLiteral("AuthException(NoPendingSignIn): Request a code first"));
    // The missing request for a code is noticed locally, before anything is sent.
    EXPECT_EQ(account.provider.server().requestCount(), 0);

    // An unfinished task is turned into a Failure, so one check covers both a timeout and a
    // refusal.
    ASSERT_TRUE(finishTask(account.auth().startSignIn(AccountFixture::kEmail)).value_or(Failure{}).ok());
    const auto wrong = finishTask(account.auth().submitCode(QStringLiteral("999999")));
    ASSERT_TRUE(wrong && wrong->typedError());
    EXPECT_EQ(wrong->typedError()->code, QStringLiteral("CodeMismatchException"));
    EXPECT_FALSE(account.auth().isSignedIn());
    // No new startSignIn comes in between, so the wrong code must have left the pending address
    // and session in place.
    const auto right = finishTask(account.auth().submitCode(QStringLiteral("123456")));
    ASSERT_TRUE(right && right->ok());
    EXPECT_TRUE(account.auth().isSignedIn());
    // A result without tokens is refused as such.
    ASSERT_TRUE(finishTask(account.auth().startSignIn(AccountFixture::kEmail)).value_or(Failure{}).ok());
    account.provider.answerNext(QStringLiteral("RespondToAuthChallenge"),
                                HttpRoute{.status = 200, .body = R"({"ChallengeParameters":{}})"});
    const auto empty = finishTask(account.auth().submitCode(QStringLiteral("123456")));
    ASSERT_TRUE(empty && empty->typedError());
    EXPECT_EQ(empty->error(), QStringLiteral("AuthException(NoAuthResult): Missing authentication result"));
}

// The code is what follows the last # in __type, or UnknownError without one. The message is the
// text under the lower-case key "message"; when that is missing or not a string, the whole body
// stands in, as with "Message" or the number 7. An empty error body still gives a typed error, but
// a body that is not a JSON object gives an untyped failure, even with status 200.
TEST(AuthServiceTest, ProviderAnswersMapToErrors)
{
    struct Case {
        const char* name;
        HttpRoute answer;
        std::optional<AuthException> expected; // nothing: a failure without a usable answer
        QString failureText = {};
    };
    const Case cases[] = {
        {"type after the last #",
         {.status = 400,
          .body = R"({"__type":"com.amazon#x#InvalidParameterException","message":"Invalid email address format."})"},
         AuthException{"InvalidParameterException", "Invalid email address format."}},
        {"no type: the whole body is the message",
         {.status = 400, .body = R"({"Message":"Rate exceeded"})"},
         AuthException{"UnknownError", R"({"Message":"Rate exceeded"})"}},
        {"message that is not a text",
         {.status = 403, .body = R"({"__type":"LimitExceededException","message":7})"},
         AuthException{"LimitExceededException", R"({"__type":"LimitExceededException","message":7})"}},
        {"empty error body", {.status = 500}, AuthException{"UnknownError", ""}},
        {"body not an object",
         {.status = 200, .body = "[1]"},
         std::nullopt,
         "the identity provider's answer to SignUp (status 200) is not a JSON object"},
        {"body not JSON",
         {.status = 502, .body = "<html>bad gateway</html>"},
         std::nullopt,
         "the identity provider's answer to SignUp (status 502) is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountFixture account;
        account.provider.answerNext(QStringLiteral("SignUp"), c.answer);
        const auto started = finishTask(account.auth().startSignIn(AccountFixture::kEmail));
        ASSERT_TRUE(started);
        ASSERT_FALSE(started->ok());
        if (c.expected) {
            ASSERT_TRUE(started->typedError());
            EXPECT_EQ(started->typedError()->code, c.expected->code);
            EXPECT_EQ(started->typedError()->message, c.expected->message);
        } else {
            EXPECT_FALSE(started->typedError());
            EXPECT_EQ(started->error(), c.failureText);
        }
        // Any failure of SignUp listed here ends the sign-in before a code is requested, unlike
        // the refusal for an address that already has an account.
        EXPECT_EQ(account.provider.callCount(QStringLiteral("InitiateAuth")), 0);
    }
}

TEST(AuthServiceTest, ACallWithoutAnAnswerFailsAfter15Seconds)
{
    FakeTimerSource timers;
    // The fixture takes its timers from this source, so the 15 seconds pass only when the test
    // advances them.
    AccountFixture account(timers);
    // SignUp is answered normally and only the second call hangs, so the limit is measured for
    // that call alone.
    account.provider.answerNext(QStringLiteral("InitiateAuth"), HttpRoute{.hang = true});
    const auto started = startTask(account.auth().startSignIn(AccountFixture::kEmail));
    ASSERT_TRUE(waitUntil([&] { return account.provider.callCount(QStringLiteral("InitiateAuth")) == 1; }));
    // Waits until the call's timer is armed. A single pending timer also shows that the one for
    // the answered SignUp is gone. Time advanced any earlier would not count towards the limit.
    ASSERT_TRUE(waitUntil([&] { return timers.pendingCount() == 1; }));
    timers.advance(14'999);
    // Lets the event loop run for a moment, so that a failure raised too early would show before
    // the next check.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(started->has_value());
    // 14,999 ms and this one make exactly 15,000 ms, the first moment at which the call may fail.
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return started->has_value(); }));
    EXPECT_FALSE(started->value().typedError());
    EXPECT_EQ(started->value().error(), QStringLiteral("no answer from the identity provider within 15 s"));
}

TEST(AuthServiceTest, EndpointFollowsTheRegionUnlessConfigured)
{
    EXPECT_EQ((AuthSettings{.region = QStringLiteral("eu-north-1")}.effectiveEndpoint()),
              QStringLiteral("https://cognito-idp.eu-north-1.amazonaws.com/"));
    // A configured endpoint wins over the region, and the spaces around it are trimmed.
    EXPECT_EQ((AuthSettings{.endpoint = QStringLiteral(" http://127.0.0.1:9/ "), .region = QStringLiteral("eu-north-1")}
                   .effectiveEndpoint()),
              QStringLiteral("http://127.0.0.1:9/"));
    // With neither setting the result is empty, not an address with a hole where the region
    // belongs.
    EXPECT_TRUE(AuthSettings{}.effectiveEndpoint().isEmpty());
}

} // namespace
