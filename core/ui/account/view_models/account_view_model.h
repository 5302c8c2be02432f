#pragma once

#include "core/data/models/membership.h"
#include "core/data/services/account/auth_exception.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class AuthService;
class TeamApiClient;
class TeamMembershipService;

// Where the e-mail sign-in stands.
enum class AccountStage { signedOut, codeSent, signedIn };

// What failed, each with the message the account views show (AccountErrorMessage::message).
enum class AccountError { signIn, invalidEmail, verifyCode, signOut, switchTeam };

// "signIn", "invalidEmail" ...
QString accountErrorName(AccountError error);
namespace AccountErrorMessage {
// The localized message: accountUnableToSignIn, accountInvalidEmail, accountUnableToVerifyCode,
// accountUnableToSignOut, accountUnableToSwitchTeam.
QString message(AccountError error, const AppLocalizations& localizations);
} // namespace AccountErrorMessage

// Behind the account views: drives the e-mail sign-in through its stages, switches the active
// team and signs out, turns failures into an AccountError, and after every change of account or
// team awaits the account-changed callback (at start-up: a team sync, then the event channel's
// refresh).
//
// One action runs at a time: while one is busy, further actions are dropped (the views disable
// their controls). A failing step ends its action, leaves the stage as it was and sets the
// error; the next action or cancelCodeEntry() clears it.
//
// When the sign-in service signs out on its own (the provider rejected the refresh token), the
// stage stays signedIn until the next start or an explicit sign-out; sharing stops at once
// because AuthService::isSignedIn() is false.
//
// GUI thread only.
class AccountViewModel final : public QObject {
    Q_OBJECT
public:
    using AccountChanged = std::function<QCoro::Task<>()>;

    // The client, services and callback's captures must outlive the view model.
    AccountViewModel(TeamApiClient& client, AuthService& auth, TeamMembershipService& memberships,
                     AccountChanged onAccountChanged, QObject* parent = nullptr);

    // Both the sign-in and the team backend are configured.
    bool isConfigured() const;
    AccountStage stage() const { return _stage; }
    bool busy() const { return _busy; }
    std::optional<AccountError> error() const { return _error; }
    // The trimmed address a code was last sent to.
    const QString& pendingEmail() const { return _pendingEmail; }

    std::optional<QString> email() const;
    std::optional<QString> orgId() const;
    bool isOwner() const;
    std::optional<Membership> activeTeam() const;
    const QList<Membership>& memberships() const;
    // The active team owner's e-mail when the membership carries one, else the signed-in e-mail.
    std::optional<QString> planOwnerEmail() const;

    // Start-up (not through the busy guard): follows the stored session; when signed in renews
    // the memberships and awaits the account-changed callback.
    QCoro::Task<> refresh();
    QCoro::Task<> startSignIn(QString email);
    QCoro::Task<> submitCode(QString code);
    // Back to signedOut without an error; the pending e-mail stays for the next dialog.
    void cancelCodeEntry();
    QCoro::Task<> signOut();
    QCoro::Task<> setActiveTeam(QString orgId);

signals:
    // After every change of a member above (also when the memberships or the session changed).
    void changed();

private:
    using Action = std::function<QCoro::Task<AuthOutcome<>>()>;

    QCoro::Task<> run(Action action, AccountError errorKind);
    QCoro::Task<AuthOutcome<>> signInAction(QString email);
    QCoro::Task<AuthOutcome<>> submitCodeAction(QString code);
    QCoro::Task<AuthOutcome<>> signOutAction();
    QCoro::Task<AuthOutcome<>> switchTeamAction(QString orgId);
    QCoro::Task<> accountChanged();
    static AccountError mapError(const AuthOutcome<>& failure, AccountError errorKind);

    TeamApiClient& _client;
    AuthService& _auth;
    TeamMembershipService& _memberships;
    AccountChanged _onAccountChanged;

    AccountStage _stage = AccountStage::signedOut;
    bool _busy = false;
    std::optional<AccountError> _error;
    QString _pendingEmail;
};

// The account view model in the view scope above `context` when it is signed in, some
// membership is active and planOwnerEmail is a non-empty text; otherwise nullptr. The points and
// routes settings word their delete-all confirmations for a shared team with it.
AccountViewModel* sharedPlanAccount(const QObject* context);
