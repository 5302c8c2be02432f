#pragma once

#include <QWidget>

class AccountViewModel;
class DeferredRebuild;
class SettingsMenuButton;

// The team switcher under the account card: while signed in with at least two memberships, a
// card with one drop-down row ("Active team") offering every membership by its plan with a
// capital first letter, the active team selected. Choosing another team switches to it and
// then reports a failed switch in a snack bar; choosing the active one does nothing. Shows
// nothing (and takes no room) otherwise. Follows the view model (rebuilt on the next turn of
// the event loop after it notifies).
class TeamSettingsSection final : public QWidget {
    Q_OBJECT
public:
    // Does not take ownership of `viewModel`, which must outlive the section.
    explicit TeamSettingsSection(AccountViewModel& viewModel, QWidget* parent = nullptr);

    // "team" -> "Team"; an empty plan stays empty.
    static QString planDisplayName(const QString& plan);

    // The drop-down of the shown switcher, or nullptr when nothing is shown.
    SettingsMenuButton* teamMenu() const;
    // What choosing a team in the menu does.
    void chooseTeam(const QString& orgId);

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();

    AccountViewModel& _viewModel;
    DeferredRebuild* _rebuild;
};
