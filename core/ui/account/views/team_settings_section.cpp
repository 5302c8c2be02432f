/*
 * Fills the section from the view model and hands a choice back to it. The constructor runs
 * rebuild() directly, while a notification, a new parent or a show schedules it; it empties the
 * column and then hides the widget or adds one card. A choice in the row goes through chooseTeam()
 * into a detached coroutine, which waits for the switch and then has a failure shown.
 */
#include "core/ui/account/views/team_settings_section.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/account/views/account_error_toast.h"
#include "core/ui/widgets/layout/deferred_rebuild.h"
#include "core/ui/widgets/settings/settings_card.h"
#include "core/ui/widgets/settings/settings_menu_button.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/utils/async/detach.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Switches and then reports a failure, unless the section went meanwhile.
QCoro::Task<> switchTeam(QPointer<TeamSettingsSection> section, AccountViewModel& viewModel, QString orgId)
{
    // The section may be deleted during this wait, hence the QPointer and the check after it; the
    // view model is a plain reference and has to outlive the coroutine.
    co_await viewModel.setActiveTeam(orgId);
    if (!section)
        co_return;
    if (const AppLocalizations* texts = AppLocalizations::of(section))
        showAccountErrorToast(section, viewModel, *texts);
}

} // namespace

TeamSettingsSection::TeamSettingsSection(AccountViewModel& viewModel, QWidget* parent)
    : QWidget(parent), _viewModel(viewModel)
{
    setObjectName(QStringLiteral("TeamSettingsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // event() uses _rebuild without a null check, so it is created here, before the section can be
    // shown or moved.
    _rebuild = new DeferredRebuild(this, [this] { rebuild(); });
    connect(&_viewModel, &AccountViewModel::changed, _rebuild, &DeferredRebuild::schedule);
    rebuild();
}

QString TeamSettingsSection::planDisplayName(const QString& plan)
{
    if (plan.isEmpty())
        return plan;
    // "pro" becomes "P" + "ro"; the letters after the first keep their case.
    return plan.left(1).toUpper() + plan.mid(1);
}

SettingsMenuButton* TeamSettingsSection::teamMenu() const
{
    return findChild<SettingsMenuButton*>();
}

void TeamSettingsSection::chooseTeam(const QString& orgId)
{
    const std::optional<Membership> active = _viewModel.activeTeam();
    // Without an active team there is nothing to compare, so the switch starts for whatever id was
    // given.
    if (active && active->orgId == orgId)
        return;
    detach(switchTeam(this, _viewModel, orgId), QStringLiteral("team switch"));
}

bool TeamSettingsSection::event(QEvent* event)
{
    // The catalogue and the theme are found through the parents: look again once placed or shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _rebuild->schedule();
    return QWidget::event(event);
}

void TeamSettingsSection::rebuild()
{
    QLayout* column = layout();
    DeferredRebuild::clear(column);
    // With no catalogue the column stays empty and the visibility unchanged until a new parent or
    // a show brings the next rebuild.
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts)
        return; // not placed yet
    const std::optional<Membership> active = _viewModel.activeTeam();
    const QList<Membership>& memberships = _viewModel.memberships();
    const bool shown = _viewModel.isConfigured() && _viewModel.stage() == AccountStage::signedIn && active
                       && memberships.size() >= 2;
    // Becoming visible sends Show, which schedules one more rebuild; by then the section is
    // already visible, so no further Show follows.
    setVisible(shown);
    if (!shown)
        return;

    QList<SettingsMenuOption> options;
    for (const Membership& membership : memberships)
        options.append({QVariant(membership.orgId), planDisplayName(membership.plan)});
    auto* row = buildSettingsDropdownRowOfOptions(
        this, options, texts->accountActiveTeam(), planDisplayName(active->plan),
        [this](const QVariant& orgId) { chooseTeam(orgId.toString()); }, QVariant(active->orgId));
    column->addWidget(new SettingsCard(row, this));
}
