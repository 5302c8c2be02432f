#pragma once

#include "core/ui/settings/views/settings_screen.h"

// The sections of other areas that the settings screen places between its own cards, each made
// on demand with or without its own header. One place, so a new section is one line here.
// A section whose view model the scopes at `context` do not hold is left out (no factory), so the
// screen neither lists it nor leaves room for it.
SettingsScreen::Sections settingsSections(const QObject* context);
