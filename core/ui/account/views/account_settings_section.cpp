/*
 * Builds the account card from the view model's state and throws it away again on each change.
 * Notifications and placement events only schedule a rebuild; rebuild() empties the column and
 * fills it from the current stage, busy flag and memberships. The row's button leads back into the
 * view model, either through the sign-in dialog or through a detached sign-out, whose
 * notifications bring about the next rebuild.
 */
#include "core/ui/account/views/account_settings_section.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/account/views/account_error_toast.h"
#include "core/ui/account/views/sign_in_dialog.h"
#include "core/ui/account/views/team_settings_section.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/layout/deferred_rebuild.h"
#include "core/ui/widgets/settings/settings_card.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/utils/async/detach.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The section may be destroyed while the sign-out is awaited, hence the QPointer. The view model
// is held by reference and has to outlive the task.
QCoro::Task<> signOutThenReport(QPointer<AccountSettingsSection> section, AccountViewModel& viewModel)
{
    co_await viewModel.signOut();
    if (!section)
        co_return;
    // Looked up after the await, so the message uses the catalogue that applies by then.
    if (const AppLocalizations* texts = AppLocalizations::of(section))
        showAccountErrorToast(section, viewModel, *texts);
}

// The switcher belongs to the section only for an owner or a member of several teams.
bool offersTeams(const AccountViewModel& viewModel)
{
    // A member of one team owned by someone else gets no switcher; the owner of that team does,
    // and so does a member of two teams who owns neither.
    return viewModel.stage() == AccountStage::signedIn && !viewModel.memberships().isEmpty()
           && (viewModel.isOwner() || viewModel.memberships().size() >= 2);
}

} // namespace

AccountSettingsSection::AccountSettingsSection(AccountViewModel& viewModel, bool showHeader, QWidget* parent)
    : QWidget(parent), _viewModel(viewModel), _showHeader(showHeader)
{
    setObjectName(QStringLiteral("AccountSettingsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _rebuild = new DeferredRebuild(this, [this] { rebuild(); });
    connect(&_viewModel, &AccountViewModel::changed, _rebuild, &DeferredRebuild::schedule);
    // Fills the section at once if the parent already leads to a catalogue; otherwise it stays
    // empty until event() schedules another try.
    rebuild();
}

SettingsButton* AccountSettingsSection::actionButton() const
{
    // The search goes through all descendants, so the team switcher's buttons turn up too and are
    // skipped.
    for (SettingsButton* button : findChildren<SettingsButton*>()) {
        if (!teamSection() || !teamSection()->isAncestorOf(button))
            return button;
    }
    return nullptr;
}

TeamSettingsSection* AccountSettingsSection::teamSection() const
{
    return findChild<TeamSettingsSection*>();
}

SignInDialog* AccountSettingsSection::openSignInDialog()
{
    return SignInDialog::open(this, _viewModel);
}

void AccountSettingsSection::signOut()
{
    // A button handler cannot await, so the task is detached and runs on by itself.
    detach(signOutThenReport(this, _viewModel), QStringLiteral("sign-out"));
}

bool AccountSettingsSection::event(QEvent* event)
{
    // The catalogue and the theme are found through the parents: look again once placed or shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _rebuild->schedule();
    return QWidget::event(event);
}

void AccountSettingsSection::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Cleared before the tests below, so that each early return leaves an empty section and no
    // stale row.
    DeferredRebuild::clear(column);
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts)
        return; // not placed yet
    // Becoming visible sends a Show event, which schedules one more rebuild. That one finds the
    // section visible already, so the cycle ends there.
    setVisible(_viewModel.isConfigured());
    if (!_viewModel.isConfigured())
        return;

    const bool signedIn = _viewModel.stage() == AccountStage::signedIn;
    if (_showHeader) {
        // planOwnerEmail() can fall back to the session's address, so it is asked only while
        // signed in.
        const std::optional<QString> owner = signedIn ? _viewModel.planOwnerEmail() : std::nullopt;
        column->addWidget(buildSettingsSectionHeader(this, texts->settingsAccountSection(), owner));
    }
    SettingsActionRowOptions options;
    options.isDestructive = false;
    options.isDisabled = _viewModel.busy();
    QWidget* row = nullptr;
    if (signedIn) {
        options.icon = AppIcons::kLogout;
        row = buildSettingsActionRow(
            this, texts->accountSignOutLabel(), [this] { signOut(); }, options);
    } else {
        options.icon = AppIcons::kVerifiedUser;
        row = buildSettingsActionRow(
            this, texts->accountSignIn(), [this] { openSignInDialog(); }, options);
    }
    column->addWidget(new SettingsCard(row, this));

    if (offersTeams(_viewModel)) {
        // The gap belongs to the switcher and is added only with it, so a section without teams
        // ends at the card.
        column->addSpacing(static_cast<int>(std::lround(AppScale::of(this, 16))));
        column->addWidget(new TeamSettingsSection(_viewModel, this));
    }
}
