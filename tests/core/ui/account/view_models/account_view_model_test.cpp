// The account view model over the real sign-in, membership and backend client talking to the
// in-process identity provider and team backend: its stages, the busy guard, the error kinds,
// the account-changed callback, and what the logs never show.
#include "core/ui/account/view_models/account_view_model.h"

#include "core/data/services/team/team_api_client.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/l10n/app_localizations.h"
#include "core/utils/service_scope.h"
#include "tests/support/account_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_team_backend.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives one view model through complete user flows and compares its stage, error, busy flag and
// callback count after each step. A fixture wires the fake servers, the sign-in service, the
// membership service and the view model together, and makes the account-changed callback write the
// stored team choice into a list. Actions are coroutines, so a test runs each to its end before it
// looks at the result, or holds the provider's answer back to look while one is running. Failures
// are scripted into the fake provider or the preferences just before the step they should hit.
// Table tests build a new fixture for each row, so no session, scripted failure or callback count
// carries over.
const QList<Membership> kTeams = {
    {.orgId = "org-7", .plan = "team", .role = "member", .active = true, .ownerEmail = "skipper@example.com"},
    {.orgId = "org-8", .plan = "crew", .role = "owner", .active = true},
};

// Everything written to the Qt log while it lives.
struct AccountModelFixture {
    // The client takes the backend's address and the sign-in service, so both must be constructed
    // before it. Members are initialised in the order of their declaration, not in the order
    // written here.
    AccountModelFixture() : client(backend.baseUrl(), account.auth(), account.clock)
    {
        // The backend has to know the user's teams before a test signs in, because the memberships
        // are checked right after the sign-in ends.
        backend.setMemberships(AccountFixture::userIdFor(), kTeams);
        makeModel();
    }
    // Builds the membership service and a view model on top of it, and can be called again to
    // replace both over the same account and backend.
    AccountViewModel& makeModel()
    {
        // The old view model goes first: it was given the membership service that the next
        // statement destroys.
        model.reset();
        memberships = std::make_unique<TeamMembershipService>(backend.baseUrl(), account.auth(), account.deviceIds,
                                                              account.preferences, account.clock);
        // The callback holds the fixture's address, so a fixture must stay where it was built. It
        // asks the service at the moment of the call, and a user who has not chosen a team is
        // recorded as an empty string, which still counts as one call.
        model = std::make_unique<AccountViewModel>(client, account.auth(), *memberships, [this]() -> QCoro::Task<> {
            changedCalls.append(memberships->activeOrgId().value_or(QString()));
            co_return;
        });
        return *model;
    }

    // The order of these members matters. The client, the membership service and the view model
    // each use members declared above them, and destruction runs in reverse, so the view model
    // goes before the services it was given.
    AccountFixture account;
    FakeTeamBackend backend;
    TeamApiClient client;
    std::unique_ptr<TeamMembershipService> memberships;
    std::unique_ptr<AccountViewModel> model;
    // One entry per account-changed call: the active org id chosen at that moment.
    QStringList changedCalls;
};

// One session from signed out to signed out again, with a rejected code on the way. The callback
// list grows only with the steps that change the account: nothing for the sent or the rejected
// code, then one entry each for sign-in, switch and sign-out.
TEST(AccountViewModelTest, WalksTheSignInStagesAndCallsBackAfterEachChange)
{
    // Declared before the fixture, so that lines written while the services are being built are
    // searched for secrets too.
    CapturedLog logs;
    AccountModelFixture f;
    AccountViewModel& model = *f.model;
    // The stage is read while the signal is being delivered, so a signal sent before the stage had
    // changed would record the old value and break the sequence checked at the end.
    SignalRecorder<AccountStage> stages(&model, &AccountViewModel::changed, [&model] { return model.stage(); });
    EXPECT_EQ(model.stage(), AccountStage::signedOut);
    EXPECT_TRUE(model.isConfigured());

    // The spaces around the address must be gone afterwards, while its capital letters stay as
    // typed.
    ASSERT_TRUE(finishTask(model.startSignIn(QStringLiteral("  Diver@Example.com "))));
    EXPECT_EQ(model.stage(), AccountStage::codeSent);
    EXPECT_EQ(model.pendingEmail(), QStringLiteral("Diver@Example.com"));
    EXPECT_FALSE(model.error());

    ASSERT_TRUE(finishTask(model.submitCode(QStringLiteral("000000"))));
    EXPECT_EQ(model.stage(), AccountStage::codeSent) << "a rejected code keeps the code entry open";
    EXPECT_EQ(model.error(), AccountError::verifyCode);
    EXPECT_TRUE(f.changedCalls.isEmpty());

    // The same code entry takes a second try: no new code is requested after the rejected one.
    ASSERT_TRUE(finishTask(model.submitCode(QStringLiteral("123456"))));
    EXPECT_EQ(model.stage(), AccountStage::signedIn);
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.email(), AccountFixture::kEmail);
    EXPECT_EQ(model.memberships(), kTeams);
    // No team has been chosen yet, so this comes from the view model's own default, the first team
    // in the list. The empty string recorded by the callback below shows that the default is not
    // stored as a choice.
    EXPECT_EQ(model.orgId(), QStringLiteral("org-7"));
    EXPECT_EQ(model.planOwnerEmail(), QStringLiteral("skipper@example.com"));
    EXPECT_EQ(f.changedCalls, QStringList{QString()});

    // org-8 is listed without an owner's address and with the role of owner, so this switch also
    // reaches the case where the plan's owner is the user.
    ASSERT_TRUE(finishTask(model.setActiveTeam(QStringLiteral("org-8"))));
    EXPECT_EQ(model.activeTeam()->orgId, QStringLiteral("org-8"));
    EXPECT_TRUE(model.isOwner());
    EXPECT_EQ(model.planOwnerEmail(), AccountFixture::kEmail) << "no owner e-mail: the user's own";
    EXPECT_EQ(f.changedCalls, (QStringList{QString(), QStringLiteral("org-8")}));

    ASSERT_TRUE(finishTask(model.signOut()));
    EXPECT_EQ(model.stage(), AccountStage::signedOut);
    EXPECT_TRUE(model.memberships().isEmpty());
    EXPECT_TRUE(model.pendingEmail().isEmpty());
    EXPECT_FALSE(model.email());
    EXPECT_FALSE(f.account.auth().isSignedIn());
    // Signing out is an account change as well: two entries before it, three after it.
    EXPECT_EQ(f.changedCalls.size(), 3);

    // Listeners saw every stage, each after its change.
    std::vector<AccountStage> seen = stages.values();
    // Stages repeat because the signal also reports other changes, such as busy or the error. Only
    // neighbours that are equal are merged: out, out, sent, sent, in, out becomes out, sent, in,
    // out, so the signed-out stage remains at both ends.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<AccountStage>{AccountStage::signedOut, AccountStage::codeSent, AccountStage::signedIn,
                                               AccountStage::signedOut}));

    // The rejected code was logged by its kind; no token, header or password ever was.
    const QStringList lines = logs.lines();
    // Exactly one line may match. A second would mean that the error was logged twice, or that a
    // later step failed the same way.
    EXPECT_TRUE(
        lines.filter(QStringLiteral("Account error (AccountError.verifyCode): AuthException(CodeMismatchException)"))
            .size()
        == 1)
        << lines.join(u'\n').toStdString();
    // The secrets are collected from what the two servers received, so the check covers the values
    // this run really used, including generated ones.
    QStringList secrets;
    for (const RecordedRequest& request : f.account.provider.server().requests()) {
        // The parser throws on text that is not JSON, so every request that reached the provider
        // must have a JSON body.
        const auto body = nlohmann::json::parse(request.body.toStdString());
        if (body.contains("Password"))
            secrets.append(QString::fromStdString(body["Password"].get<std::string>()));
        if (body.contains("RefreshToken"))
            secrets.append(QString::fromStdString(body["RefreshToken"].get<std::string>()));
    }
    // The whole header value is searched for. An empty value would fail the test, since
    // QString::contains finds an empty string in every line, so each backend request must carry
    // the header.
    for (const RecordedRequest& request : f.backend.requests())
        secrets.append(QString::fromUtf8(request.header("Authorization")));
    // Without this, an empty list would let the loops below pass without comparing anything.
    ASSERT_FALSE(secrets.isEmpty());
    for (const QString& secret : secrets) {
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

// Keeps the first action waiting for the provider while a second sign-in and a code are tried.
// Dropped means neither queued nor reported: no error appears, and neither attempt reaches the
// provider later.
TEST(AccountViewModelTest, ASecondActionWhileOneRunsIsDropped)
{
    AccountModelFixture f;
    AccountViewModel& model = *f.model;
    // Requests to this route are held without an answer until the gate is released, which keeps
    // the first action running for as long as the test needs.
    LoopbackRouteGate gate = f.account.provider.server().gate("/");
    // The model is passed as a parameter, not captured. The lambda object is gone after this
    // statement while its coroutine is still suspended, so a capture would dangle; the parameter
    // is kept in the coroutine's own frame.
    const auto first = startTask([](AccountViewModel& m) -> QCoro::Task<bool> {
        co_await m.startSignIn(QStringLiteral("first@example.com"));
        co_return true;
    }(model));
    // Once the request has arrived, the first action is certainly under way. Trying the second one
    // earlier could test an idle model.
    ASSERT_TRUE(gate.waitForHeld(1));
    EXPECT_TRUE(model.busy());

    // The short limit tells dropping from queueing: an action queued behind the held request could
    // not end before the gate opens.
    EXPECT_TRUE(finishTask(model.startSignIn(QStringLiteral("second@example.com")), std::chrono::milliseconds(1000)))
        << "the dropped action returns at once";
    EXPECT_TRUE(finishTask(model.submitCode(QStringLiteral("123456")), std::chrono::milliseconds(1000)));
    // The dropped actions must not clear the busy flag on their way out, as it belongs to the
    // first action.
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(model.error());

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.pendingEmail(), QStringLiteral("first@example.com"));
    // Counted after the release, so that an action which had merely been delayed would show up
    // here as a second sign-up or as a code answer.
    EXPECT_EQ(f.account.provider.callCount(QStringLiteral("SignUp")), 1);
    EXPECT_EQ(f.account.provider.callCount(QStringLiteral("RespondToAuthChallenge")), 0);
}

// Each row fails one step and checks that the error kind fits, that the stage stays where the user
// can try again, and that the callback is not called.
TEST(AccountViewModelTest, FailuresBecomeTheirErrorKind)
{
    enum class Step { signIn, code, switchTeam };
    // The step says which action should fail and also how far the session is taken beforehand:
    // nothing for signIn, a sent code for code, a full sign-in for switchTeam.
    struct Case {
        const char* name;
        Step step;
        std::function<void(AccountModelFixture&)> script;
        AccountError expected;
        AccountStage stageAfter;
    };
    // The invalidEmail kind needs both an InvalidParameterException and a message naming the
    // e-mail. The rows about the password policy and about too many emails have one half each and
    // stay signIn. The row with EMAIL in capitals shows that letter case does not matter and that
    // the code step can give this kind too.
    const Case cases[] = {
        {"provider rejects the e-mail", Step::signIn, [](AccountModelFixture&) {}, AccountError::invalidEmail,
         AccountStage::signedOut},
        {"invalid parameter about something else", Step::signIn,
         [](AccountModelFixture& f) {
             f.account.provider.failNext(QStringLiteral("SignUp"), 400, QStringLiteral("InvalidParameterException"),
                                         QStringLiteral("Password did not conform with policy"));
         },
         AccountError::signIn, AccountStage::signedOut},
        {"e-mail named in another error", Step::signIn,
         [](AccountModelFixture& f) {
             f.account.provider.failNext(QStringLiteral("InitiateAuth"), 400, QStringLiteral("LimitExceededException"),
                                         QStringLiteral("Too many emails sent"));
         },
         AccountError::signIn, AccountStage::signedOut},
        {"answer broken off", Step::signIn,
         [](AccountModelFixture& f) {
             // The status is a success, but the body stops after {"U, so the failure has to be
             // noticed from the unfinished body and not from the status.
             f.account.provider.answerNext(QStringLiteral("SignUp"),
                                           HttpRoute{.status = 200, .body = R"({"UserSub":"u"})", .truncateBodyAt = 3});
         },
         AccountError::signIn, AccountStage::signedOut},
        {"code step rejects an EMAIL parameter", Step::code,
         [](AccountModelFixture& f) {
             f.account.provider.failNext(QStringLiteral("RespondToAuthChallenge"), 400,
                                         QStringLiteral("InvalidParameterException"), QStringLiteral("Invalid EMAIL"));
         },
         AccountError::invalidEmail, AccountStage::codeSent},
        {"code expired", Step::code,
         [](AccountModelFixture& f) {
             f.account.provider.failNext(QStringLiteral("RespondToAuthChallenge"), 400,
                                         QStringLiteral("ExpiredCodeException"), QStringLiteral("Code expired"));
         },
         AccountError::verifyCode, AccountStage::codeSent},
        {"choice not stored", Step::switchTeam,
         [](AccountModelFixture& f) { f.account.preferences.setFailWrites(true); }, AccountError::switchTeam,
         AccountStage::signedIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountModelFixture f;
        AccountViewModel& model = *f.model;
        // Only the first row sends a malformed address, which the fake provider rejects without a
        // script. The others use a good one, so their failure can come only from the script.
        const QString email = c.step == Step::signIn && c.expected == AccountError::invalidEmail
                                  ? QStringLiteral("not-an-address")
                                  : AccountFixture::kEmail;
        if (c.step != Step::signIn) {
            ASSERT_TRUE(finishTask(model.startSignIn(email)));
        }
        // Runs after the block above, which has already sent the code for this step, so together
        // they end in a signed-in session.
        if (c.step == Step::switchTeam) {
            ASSERT_TRUE(finishTask(model.submitCode(QStringLiteral("123456"))));
        }
        // The switchTeam row has one callback from its sign-in by now, so the check compares with
        // this count and not with zero.
        const int callbacksBefore = static_cast<int>(f.changedCalls.size());
        // Comes after the preparation. Scripted earlier, the failure could hit one of the
        // preparing actions instead of the step under test.
        c.script(f);
        switch (c.step) {
        case Step::signIn:
            ASSERT_TRUE(finishTask(model.startSignIn(email)));
            break;
        // The code is the accepted one, so only the scripted answer can make this step fail.
        case Step::code:
            ASSERT_TRUE(finishTask(model.submitCode(QStringLiteral("123456"))));
            break;
        case Step::switchTeam:
            ASSERT_TRUE(finishTask(model.setActiveTeam(QStringLiteral("org-8"))));
            break;
        }
        EXPECT_EQ(model.error(), c.expected);
        EXPECT_EQ(model.stage(), c.stageAfter);
        EXPECT_FALSE(model.busy());
        EXPECT_EQ(f.changedCalls.size(), callbacksBefore) << "a failed action changes no account";
    }
}

// Cancelling returns to the signed-out stage but keeps the trimmed address, so the user can ask
// for another code without typing it again.
TEST(AccountViewModelTest, CancellingCodeEntryClearsTheErrorAndKeepsTheAddress)
{
    AccountModelFixture f;
    AccountViewModel& model = *f.model;
    ASSERT_TRUE(finishTask(model.startSignIn(QStringLiteral(" skipper@example.com"))));
    ASSERT_TRUE(finishTask(model.submitCode(QStringLiteral("1"))));
    ASSERT_EQ(model.error(), AccountError::verifyCode);
    // Attached after the preparation, so that it counts the cancel alone. Stage and error change
    // together under one signal, and no listener sees the one without the other.
    SignalRecorder<> changes(&model, &AccountViewModel::changed);
    model.cancelCodeEntry();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.stage(), AccountStage::signedOut);
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.pendingEmail(), QStringLiteral("skipper@example.com"));
    // The next action clears an error as it starts.
    ASSERT_TRUE(finishTask(model.startSignIn(model.pendingEmail())));
    EXPECT_EQ(model.stage(), AccountStage::codeSent);
}

// Compares a start with a stored session to one without. The stage is right from construction,
// before any request, while the memberships and the callback come with the refresh.
TEST(AccountViewModelTest, StartUpFollowsTheStoredSession)
{
    struct Case {
        const char* name;
        bool sessionStored;
        AccountStage stage;
        int callbacks;
        qsizetype memberships;
    };
    const Case cases[] = {
        {"session restored", true, AccountStage::signedIn, 1, kTeams.size()},
        {"no session", false, AccountStage::signedOut, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountModelFixture f;
        // The sign-in goes straight through the service, then the restart drops what was in
        // memory, so init can bring the session back only from storage.
        if (c.sessionStored) {
            ASSERT_TRUE(f.account.signIn());
            f.account.restart();
            ASSERT_TRUE(finishTask(f.account.auth().init()));
        }
        // A fresh run: the client holds the restarted service.
        TeamApiClient client(f.backend.baseUrl(), f.account.auth(), f.account.clock);
        // The fixture's own service and view model were built before the restart. These locals are
        // built after it and declared in the order in which they depend on each other.
        TeamMembershipService memberships(f.backend.baseUrl(), f.account.auth(), f.account.deviceIds,
                                          f.account.preferences, f.account.clock);
        int callbacks = 0;
        AccountViewModel model(client, f.account.auth(), memberships, [&callbacks]() -> QCoro::Task<> {
            ++callbacks;
            co_return;
        });
        // Checked before the refresh, so a restored session never shows as signed out first.
        EXPECT_EQ(model.stage(), c.stage) << "from construction";
        SignalRecorder<> changes(&model, &AccountViewModel::changed);
        ASSERT_TRUE(finishTask(model.refresh()));
        EXPECT_EQ(model.stage(), c.stage);
        // Without a session the refresh still ends normally and signals a change, but it must not
        // report an account change.
        EXPECT_EQ(callbacks, c.callbacks);
        EXPECT_EQ(model.memberships().size(), c.memberships);
        EXPECT_GE(changes.count(), 1);
    }
}

// The view model keeps its stage until one of its own actions changes it, so the service can be
// signed out while the view model still says signed in.
TEST(AccountViewModelTest, StaysSignedInWhenTheSessionEndsOnItsOwn)
{
    AccountModelFixture f;
    AccountViewModel& model = *f.model;
    ASSERT_TRUE(finishTask(model.startSignIn(AccountFixture::kEmail)));
    ASSERT_TRUE(finishTask(model.submitCode(QStringLiteral("123456"))));
    f.account.provider.revokeRefreshTokens();
    // 3600 * 1000 milliseconds is one hour. After it the token has to be renewed, and with the
    // refresh tokens revoked that attempt ends the session.
    f.account.clock.advanceMillis(3600 * 1000);
    // The result says only that the task ended, not that a token was obtained.
    ASSERT_TRUE(finishTask(f.account.auth().validIdToken()));
    EXPECT_FALSE(f.account.auth().isSignedIn());
    EXPECT_EQ(model.stage(), AccountStage::signedIn);
}

// Looks the view model up from a view through the service scope and expects null unless the plan
// can be shown with an owner's address. A view that uses the lookup must therefore handle null in
// several ordinary situations, not just when nobody is signed in.
TEST(AccountViewModelTest, SharedPlanAccountNeedsASignedInMemberOfAnActiveTeamWithAnOwnerEmail)
{
    struct Case {
        const char* name;
        bool signedIn;
        QList<Membership> teams;
        std::optional<QString> expectedOwner; // nothing: no shared plan account
    };
    // The second row has no owner's address and falls back to the user's own. The third has an
    // address but no active team, which is not enough.
    const Case cases[] = {
        {"member of a team with its owner's e-mail", true, kTeams, QStringLiteral("skipper@example.com")},
        {"own team without an owner e-mail",
         true,
         {{.orgId = "org-9", .role = "owner", .active = true}},
         AccountFixture::kEmail},
        {"no membership active",
         true,
         {{.orgId = "org-9", .active = false, .ownerEmail = "o@example.com"}},
         std::nullopt},
        {"no memberships", true, {}, std::nullopt},
        {"signed out", false, kTeams, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountModelFixture f;
        // Replaces the teams set by the fixture, and must do so before the sign-in that loads
        // them.
        f.backend.setMemberships(AccountFixture::userIdFor(), c.teams);
        AccountViewModel& model = *f.model;
        if (c.signedIn) {
            ASSERT_TRUE(finishTask(model.startSignIn(AccountFixture::kEmail)));
            ASSERT_TRUE(finishTask(model.submitCode(QStringLiteral("123456"))));
        }
        QObject root;
        QObject view(&root);
        // The scope is a sibling of the view, reachable only through their common parent, which
        // also deletes it.
        ServiceScope* scope = new ServiceScope(&root);
        EXPECT_EQ(sharedPlanAccount(&view), nullptr) << "no view model in scope";
        // The view model stays owned by the fixture. The root object is declared later and
        // therefore destroyed first, so the scope never outlives what it provides.
        scope->provideExternal(&model);
        AccountViewModel* found = sharedPlanAccount(&view);
        EXPECT_EQ(found != nullptr, c.expectedOwner.has_value());
        if (found) {
            EXPECT_EQ(found->planOwnerEmail(), c.expectedOwner);
        }
    }
}

TEST(AccountViewModelTest, ErrorMessagesComeFromTheCatalogue)
{
    const AppLocalizationsLookup english = lookupAppLocalizations(AppLocale::parse(u"en"));
    // Ends the test before the loop below dereferences a catalogue that was not found.
    ASSERT_TRUE(english);
    const std::pair<AccountError, const char*> cases[] = {
        {AccountError::signIn, "Unable to sign in"},         {AccountError::invalidEmail, "Invalid email address"},
        {AccountError::verifyCode, "Unable to verify code"}, {AccountError::signOut, "Unable to sign out"},
        {AccountError::switchTeam, "Unable to switch plan"},
    };
    // The message is compared as a full text, so rewording the English catalogue means changing
    // this table too.
    for (const auto& [error, text] : cases)
        EXPECT_EQ(AccountErrorMessage::message(error, *english.value()), QString::fromUtf8(text))
            << accountErrorName(error).toStdString();
}

} // namespace
