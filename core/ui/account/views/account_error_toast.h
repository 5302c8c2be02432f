#pragma once

class AccountViewModel;
class AppLocalizations;
class QWidget;

// After a sign-out or a team switch: when the account view model holds an error, its message
// in a snack bar at the bottom of the window of `context` (it goes away by itself); otherwise
// nothing.
void showAccountErrorToast(QWidget* context, const AccountViewModel& viewModel, const AppLocalizations& localizations);
