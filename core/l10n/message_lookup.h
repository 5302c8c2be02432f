#pragma once

#include "core/l10n/app_localizations_messages.h"

#include <QString>
#include <QStringView>

#include <functional>

// Reading a catalogue's texts by message key, for code that names its messages by key rather
// than by member: the species table holds each species' name and description key and cannot
// include the catalogue, so it takes a key-to-text function (FishMessageLookup) made here.

// The text of the message `key` in `catalogue`; an empty text when `key` is not a message
// without parameters.
QString plainMessageText(const AppLocalizations& catalogue, QStringView key);

// plainMessageText as a function object. It refers to `catalogue`, which must outlive it.
std::function<QString(const QString& messageKey)> messageLookup(const AppLocalizations& catalogue);
