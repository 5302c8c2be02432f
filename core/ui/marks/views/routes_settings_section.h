#pragma once

#include "core/ui/marks/views/marks_settings_section.h"

// The routes section of the settings screen: "Routes" with the number of routes, exporting every
// route of two or more points as one GPX document, and deleting every route (the points stay; in
// a shared team, only its owner may).
class RoutesSettingsSection final : public MarksSettingsSection {
    Q_OBJECT
public:
    RoutesSettingsSection(bool showHeader, QWidget* parent)
        : MarksSettingsSection(MarksSettingsViewModel::Kind::routes, showHeader, parent)
    {
    }
};
