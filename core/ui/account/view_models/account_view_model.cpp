/*
 * Runs the account actions as coroutines on top of the sign-in and membership services. Each
 * public action wraps its private counterpart in run(), which holds the busy flag, clears the old
 * error, awaits the action and stores a mapped error if it failed. The actions move the stage
 * themselves, and run() announces the result with changed(). Since the view model can be destroyed
 * during an await, the code checks a QPointer to itself before it touches a member again.
 */
#include "core/ui/account/view_models/account_view_model.h"

#include "core/data/services/account/auth_service.h"
#include "core/data/services/team/team_api_client.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/l10n/app_localizations.h"
#include "core/utils/async/await_started.h"
#include "core/utils/log_categories.h"
#include "core/utils/service_scope.h"

#include <QPointer>

#include <algorithm>

QString accountErrorName(AccountError error)
{
    switch (error) {
    case AccountError::signIn:
        return QStringLiteral("signIn");
    case AccountError::invalidEmail:
        return QStringLiteral("invalidEmail");
    case AccountError::verifyCode:
        return QStringLiteral("verifyCode");
    case AccountError::signOut:
        return QStringLiteral("signOut");
    case AccountError::switchTeam:
        return QStringLiteral("switchTeam");
    }
    // Reached only for a value outside the enumerators; the result is then an empty text.
    return {};
}

QString AccountErrorMessage::message(AccountError error, const AppLocalizations& localizations)
{
    switch (error) {
    case AccountError::signIn:
        return localizations.accountUnableToSignIn();
    case AccountError::invalidEmail:
        return localizations.accountInvalidEmail();
    case AccountError::verifyCode:
        return localizations.accountUnableToVerifyCode();
    case AccountError::signOut:
        return localizations.accountUnableToSignOut();
    case AccountError::switchTeam:
        return localizations.accountUnableToSwitchTeam();
    }
    return {};
}

AccountViewModel::AccountViewModel(TeamApiClient& client, AuthService& auth, TeamMembershipService& memberships,
                                   AccountChanged onAccountChanged, QObject* parent)
    : QObject(parent)
    , _client(client)
    , _auth(auth)
    , _memberships(memberships)
    , _onAccountChanged(std::move(onAccountChanged))
    , _stage(auth.isSignedIn() ? AccountStage::signedIn : AccountStage::signedOut)
{
    // Changes in either service are passed on as they are. They do not move _stage, which only the
    // actions, refresh() and cancelCodeEntry() set.
    connect(&_memberships, &TeamMembershipService::changed, this, &AccountViewModel::changed);
    connect(&_auth, &AuthService::sessionChanged, this, &AccountViewModel::changed);
}

bool AccountViewModel::isConfigured() const
{
    return _auth.isConfigured() && _client.isConfigured();
}

std::optional<QString> AccountViewModel::email() const
{
    return _auth.email();
}

std::optional<QString> AccountViewModel::orgId() const
{
    return _memberships.status().orgId;
}

bool AccountViewModel::isOwner() const
{
    return _memberships.isOwner();
}

std::optional<Membership> AccountViewModel::activeTeam() const
{
    return _memberships.activeMembership();
}

const QList<Membership>& AccountViewModel::memberships() const
{
    return _memberships.memberships();
}

std::optional<QString> AccountViewModel::planOwnerEmail() const
{
    const std::optional<Membership> active = _memberships.activeMembership();
    // A missing and an empty owner address count the same: both fall through to the signed-in
    // address.
    if (active && active->ownerEmail && !active->ownerEmail->isEmpty())
        return active->ownerEmail;
    return _auth.email();
}

QCoro::Task<> AccountViewModel::refresh()
{
    QPointer<AccountViewModel> guard(this);
    if (_auth.isSignedIn()) {
        // Set before the await, so a view that reads the stage while the memberships load already
        // sees the signed-in state.
        _stage = AccountStage::signedIn;
        co_await _memberships.refresh();
        if (!guard)
            co_return;
        // The callback comes after the memberships are renewed, so it works with the current team.
        co_await accountChanged();
        if (!guard)
            co_return;
    } else {
        _stage = AccountStage::signedOut;
    }
    emit changed();
}

QCoro::Task<> AccountViewModel::startSignIn(QString email)
{
    // The lambda holds its own copy of the address, and run() keeps the lambda in its coroutine
    // frame, so both last until the action ends. A QCoro task starts when it is called: busy() is
    // already true when this line is done, unless the action was dropped.
    QCoro::Task<> running = run([this, email] { return signInAction(email); }, AccountError::signIn);
    co_await Async::awaitStarted(running);
}

QCoro::Task<> AccountViewModel::submitCode(QString code)
{
    QCoro::Task<> running = run([this, code] { return submitCodeAction(code); }, AccountError::verifyCode);
    co_await Async::awaitStarted(running);
}

void AccountViewModel::cancelCodeEntry()
{
    // Takes effect at once, outside run() and without looking at _busy. A caller has to make sure
    // that no action is running, as SignInDialog::cancel() does.
    _stage = AccountStage::signedOut;
    _error.reset();
    emit changed();
}

QCoro::Task<> AccountViewModel::signOut()
{
    QCoro::Task<> running = run([this] { return signOutAction(); }, AccountError::signOut);
    co_await Async::awaitStarted(running);
}

QCoro::Task<> AccountViewModel::setActiveTeam(QString orgId)
{
    QCoro::Task<> running = run([this, orgId] { return switchTeamAction(orgId); }, AccountError::switchTeam);
    co_await Async::awaitStarted(running);
}

QCoro::Task<AuthOutcome<>> AccountViewModel::signInAction(QString email)
{
    QPointer<AccountViewModel> guard(this);
    const AuthOutcome<> started = co_await _auth.startSignIn(email);
    // After a failure the stage and the pending address stay untouched, so the views remain on the
    // e-mail step.
    if (!started || !guard)
        co_return started;
    // Address and stage change together before run() emits changed(), so the code step has its
    // address when it is first drawn.
    _pendingEmail = email.trimmed();
    _stage = AccountStage::codeSent;
    co_return AuthOutcome<>::success();
}

QCoro::Task<AuthOutcome<>> AccountViewModel::submitCodeAction(QString code)
{
    QPointer<AccountViewModel> guard(this);
    const AuthOutcome<> verified = co_await _auth.submitCode(code);
    if (!verified || !guard)
        co_return verified;
    // The memberships are renewed while the stage is still codeSent. Once it reads signedIn, views
    // that go on to ask for teams or the plan owner get the renewed list.
    co_await _memberships.refresh();
    if (!guard)
        co_return AuthOutcome<>::success();
    _stage = AccountStage::signedIn;
    // No member is used after this await, so it needs no check of the guard.
    co_await accountChanged();
    co_return AuthOutcome<>::success();
}

QCoro::Task<AuthOutcome<>> AccountViewModel::signOutAction()
{
    QPointer<AccountViewModel> guard(this);
    co_await _auth.signOut();
    if (!guard)
        co_return AuthOutcome<>::success();
    // Renewed after the session has ended and before the callback, which then sees the memberships
    // of the signed-out state. The stage follows last, so until then views still show the account
    // as signed in, with busy() true.
    co_await _memberships.refresh();
    if (!guard)
        co_return AuthOutcome<>::success();
    co_await accountChanged();
    if (!guard)
        co_return AuthOutcome<>::success();
    _stage = AccountStage::signedOut;
    _pendingEmail.clear();
    co_return AuthOutcome<>::success();
}

QCoro::Task<AuthOutcome<>> AccountViewModel::switchTeamAction(QString orgId)
{
    const Outcome<> chosen = _memberships.setActiveOrg(orgId);
    // A refused switch ends here, and the account-changed callback is not awaited.
    if (!chosen)
        co_return Failure{chosen.error()};
    co_await accountChanged();
    co_return AuthOutcome<>::success();
}

QCoro::Task<> AccountViewModel::run(Action action, AccountError errorKind)
{
    // There is no await between this test and setting the flag, so on the GUI thread a second
    // action cannot slip in between.
    if (_busy)
        co_return; // one action at a time: this one is dropped
    QPointer<AccountViewModel> guard(this);
    _busy = true;
    _error.reset();
    emit changed();

    const AuthOutcome<> outcome = co_await action();
    // If the view model is gone there is nobody to notify, and the outcome is dropped.
    if (!guard)
        co_return;
    if (!outcome) {
        const AuthException* rejected = outcome.typedError();
        // The log prefers the typed error's own loggable form and falls back to the plain error
        // text when there is none.
        qCDebug(lcAccount).noquote() << QStringLiteral("Account error (AccountError.%1): %2")
                                            .arg(accountErrorName(errorKind),
                                                 rejected ? rejected->loggable() : outcome.error());
        _error = mapError(outcome, errorKind);
    }
    // Cleared after _error is set, so the one signal below shows views the end of the action and
    // its error together.
    _busy = false;
    emit changed();
}

QCoro::Task<> AccountViewModel::accountChanged()
{
    // An empty callback is allowed; the task then completes at once.
    if (_onAccountChanged)
        co_await _onAccountChanged();
}

AccountError AccountViewModel::mapError(const AuthOutcome<>& failure, AccountError errorKind)
{
    const AuthException* rejected = failure.typedError();
    // Both the code and the word must match, in any letter case: InvalidParameterException with
    // "Invalid Email format" gives invalidEmail, while the same code with "Invalid session" keeps
    // the kind the action passed in.
    if (rejected && rejected->code == QLatin1String("InvalidParameterException")
        && rejected->message.toLower().contains(QLatin1String("email"))) {
        return AccountError::invalidEmail;
    }
    return errorKind;
}

AccountViewModel* sharedPlanAccount(const QObject* context)
{
    AccountViewModel* account = ServiceScope::find<AccountViewModel>(context);
    if (!account || account->stage() != AccountStage::signedIn)
        return nullptr;
    const QList<Membership>& memberships = account->memberships();
    // Asked separately because planOwnerEmail() falls back to the user's own address: a signed-in
    // user without an active team would otherwise pass the test below.
    const bool anyActive = std::any_of(memberships.begin(), memberships.end(),
                                       [](const Membership& membership) { return membership.active; });
    const std::optional<QString> owner = account->planOwnerEmail();
    if (!anyActive || !owner || owner->isEmpty())
        return nullptr;
    return account;
}
