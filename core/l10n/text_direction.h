#pragma once

#include "core/l10n/app_locale.h"

#include <Qt>

// Which way a catalogue language reads. The layout direction of the whole window follows the
// resolved language (the localization scope sets it); views keep what must read left to right
// (the map, coordinates, numbers, the pickers' row) by saying so themselves, and text inside
// follows BidiText's rules.
namespace TextDirection {

// Right to left for the languages written right to left (Arabic and Hebrew among the
// catalogue's), left to right otherwise; an empty or unknown language is left to right.
Qt::LayoutDirection of(const AppLocale& locale);

} // namespace TextDirection
