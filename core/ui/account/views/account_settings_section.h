#pragma once

#include <QWidget>

class AccountViewModel;
class DeferredRebuild;
class SettingsButton;
class SignInDialog;
class TeamSettingsSection;

// The account card of the settings screen. Nothing at all while sign-in or the team backend
// is not configured. Otherwise, with its header when asked (the title and, while signed in,
// the team owner's e-mail at its end), a card with one row: "Sign in" (opens the sign-in
// dialog) while signed out or waiting for a code, "Sign out" while signed in, both disabled
// while an action runs. A failed sign-out shows in a snack bar. While signed in with
// memberships, and the user owns the active team or has at least two teams, the team switcher
// follows the card. Follows the view model (rebuilt on the next turn of the event loop after
// it notifies).
class AccountSettingsSection final : public QWidget {
    Q_OBJECT
public:
    // Does not take ownership of `viewModel`, which must outlive the section.
    AccountSettingsSection(AccountViewModel& viewModel, bool showHeader, QWidget* parent = nullptr);

    bool showHeader() const { return _showHeader; }
    // The button of the shown row (sign in or sign out), or nullptr when nothing is shown.
    SettingsButton* actionButton() const;
    // The team switcher below the card, or nullptr when it is not part of the section.
    TeamSettingsSection* teamSection() const;

    // What the sign-in row does: opens the dialog over the window.
    SignInDialog* openSignInDialog();
    // What the sign-out row does.
    void signOut();

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();

    AccountViewModel& _viewModel;
    bool _showHeader;
    DeferredRebuild* _rebuild;
};
