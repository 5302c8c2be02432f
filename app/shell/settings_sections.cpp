#include "app/shell/settings_sections.h"

#include "core/ui/marks/views/marked_points_settings_section.h"
#include "core/ui/marks/views/routes_settings_section.h"

SettingsScreen::Sections settingsSections()
{
    return {
        .account = {},
        .instruments = {},
        .markedPoints = [](bool showHeader, QWidget* parent) -> QWidget* {
            return new MarkedPointsSettingsSection(showHeader, parent);
        },
        .routes = [](bool showHeader, QWidget* parent) -> QWidget* {
            return new RoutesSettingsSection(showHeader, parent);
        },
    };
}
