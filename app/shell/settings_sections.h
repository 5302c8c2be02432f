#pragma once

#include "core/ui/settings/views/settings_screen.h"

// The sections of other areas that the settings screen places between its own cards, each made
// on demand with or without its own header. One place, so a new section is one line here.
SettingsScreen::Sections settingsSections();
