#include "app/shell/settings_sections.h"

#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/account/views/account_settings_section.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/instruments/views/instruments_settings_section.h"
#include "core/ui/marks/views/marked_points_settings_section.h"
#include "core/ui/marks/views/routes_settings_section.h"
#include "core/utils/service_scope.h"

SettingsScreen::Sections settingsSections(const QObject* context)
{
    SettingsScreen::Sections sections{
        .markedPoints = [](bool showHeader, QWidget* parent) -> QWidget* {
            return new MarkedPointsSettingsSection(showHeader, parent);
        },
        .routes = [](bool showHeader, QWidget* parent) -> QWidget* {
            return new RoutesSettingsSection(showHeader, parent);
        },
    };
    // Each over the view model the scopes above the screen hold, found again when it is made.
    if (ServiceScope::find<AccountViewModel>(context)) {
        sections.account = [](bool showHeader, QWidget* parent) -> QWidget* {
            auto* account = ServiceScope::find<AccountViewModel>(parent);
            return account ? new AccountSettingsSection(*account, showHeader, parent) : nullptr;
        };
    }
    if (ServiceScope::find<InstrumentsViewModel>(context)) {
        sections.instruments = [](bool showHeader, QWidget* parent) -> QWidget* {
            auto* instruments = ServiceScope::find<InstrumentsViewModel>(parent);
            return instruments ? new InstrumentsSettingsSection(*instruments, showHeader, parent) : nullptr;
        };
    }
    return sections;
}
