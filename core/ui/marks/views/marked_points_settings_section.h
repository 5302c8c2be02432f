#pragma once

#include "core/ui/marks/views/marks_settings_section.h"

// The marked-points section of the settings screen: "Marked Points" with the number of points,
// exporting every point as GPX waypoints, and deleting every point (in a shared team, only its
// owner may).
class MarkedPointsSettingsSection final : public MarksSettingsSection {
    Q_OBJECT
public:
    MarkedPointsSettingsSection(bool showHeader, QWidget* parent)
        : MarksSettingsSection(MarksSettingsViewModel::Kind::points, showHeader, parent)
    {
    }
};
