/*
 * Builds a settings card whose rows export or delete all marks of one kind, points or routes,
 * chosen once in the constructor. The view model holds the count and the state after a deletion;
 * each change it signals makes the box throw its content away and call build() again, so the rows
 * need no updating in place. Taps start asynchronous flows on the model, and their outcome comes
 * back through that same signal.
 */
#include "core/ui/marks/views/marks_settings_section.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/widgets/layout/app_confirm_dialog.h"
#include "core/ui/widgets/layout/rebuilding_box.h"
#include "core/ui/widgets/settings/settings_card.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/utils/async/detach.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// The shared team of the signed-in account, when there is one (sharedPlanAccount).
std::optional<SharedPlan> sharedPlanOf(const QObject* context)
{
    // No account here means no shared plan at all, which is a different answer from a plan whose
    // isOwner is false.
    const AccountViewModel* account = sharedPlanAccount(context);
    if (!account)
        return std::nullopt;
    // Without an active team isOwner is false, as it is for a role other than exactly "owner". A
    // missing owner address becomes an empty string.
    const std::optional<Membership> active = account->activeTeam();
    return SharedPlan{.isOwner = active && active->role == QLatin1String("owner"),
                      .ownerEmail = account->planOwnerEmail().value_or(QString())};
}

} // namespace

MarksSettingsSection::MarksSettingsSection(MarksSettingsViewModel::Kind kind, bool showHeader, QWidget* parent)
    : QWidget(parent), _showHeader(showHeader)
{
    setObjectName(kind == MarksSettingsViewModel::Kind::points ? QStringLiteral("MarkedPointsSettingsSection")
                                                               : QStringLiteral("RoutesSettingsSection"));
    // The model keeps this callback, so it holds a guarded pointer and answers null once the
    // section is gone. The texts are looked up at each call instead of being stored.
    QPointer<MarksSettingsSection> self(this);
    _model = MarksSettingsViewModel::fromScope(kind, parent, [self]() -> const AppLocalizations* {
        return self ? AppLocalizations::of(self) : nullptr;
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a model the section stays an empty layout and _box stays null. The methods below are
    // reached only through the box, so they use _model without a check.
    if (!_model)
        return;
    _box = new RebuildingBox([this](QWidget* box) { return build(box); }, this);
    layout->addWidget(_box);
    connect(_model.get(), &MarksSettingsViewModel::changed, _box, &RebuildingBox::rebuild);
}

MarksSettingsSection::~MarksSettingsSection() = default;

QWidget* MarksSettingsSection::build(QWidget* parent)
{
    const AppLocalizations* texts = AppLocalizations::of(parent);
    if (!texts)
        return nullptr;
    const bool points = _model->kind() == MarksSettingsViewModel::Kind::points;
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_showHeader) {
        layout->addWidget(
            buildSettingsSectionHeader(column,
                                       points ? texts->settingsMarkedPointsSection() : texts->settingsRoutesSection(),
                                       QString::number(_model->count())));
    }
    // Read once per build, so the label and the disabled state of the delete row agree: after a
    // deletion it reads as deleted and can't be tapped again until a rebuild finds the flag
    // cleared.
    const bool done = _model->justDeleted();
    auto* rows = new QWidget;
    auto* rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addWidget(buildSettingsActionRow(
        column, points ? texts->settingsExportPoints() : texts->routeExportGpx(), [this] { exportAll(); },
        {.buttonLabel = texts->settingsExport(), .icon = AppIcons::kIosShare, .isDestructive = false}));
    rowLayout->addWidget(buildSettingsDivider());
    rowLayout->addWidget(
        buildSettingsActionRow(column, points ? texts->settingsMarkedPoints() : texts->settingsClearRoutes(),
                               [this] { deleteAll(); },
                               {.buttonLabel = done ? texts->settingsDeleted() : texts->settingsDeleteAll(),
                                .icon = AppIcons::kDeleteOutline,
                                .isDestructive = true,
                                .isDisabled = done}));
    layout->addWidget(new SettingsCard(rows));
    return column;
}

void MarksSettingsSection::exportAll()
{
    detach(_model->exportAll(), QStringLiteral("marks export"));
}

void MarksSettingsSection::deleteAll()
{
    // The plan is looked up at the tap, not when the row was built, so a change of team since the
    // last rebuild is taken into account.
    detach(_model->confirmDeleteAll(sharedPlanOf(this), askWithAppConfirmDialog(this)),
           QStringLiteral("marks delete-all"));
}
