#pragma once

#include "core/l10n/app_localizations_messages.h"

#include <QStringView>

#include <memory>
#include <span>

// The languages whose texts are built into this program. The build generates this table from
// the message files core/l10n/texts/app_<code>.json; core/l10n/texts/catalogue.json names the languages the
// build requires, and the build fails when one of them is missing or incomplete.
struct CatalogueLanguage {
    QStringView code; // file code: "en", "fil", "zh_Hant"
    std::unique_ptr<AppLocalizations> (*create)();
};

// Built languages, English first, then in the order of catalogue.json.
std::span<const CatalogueLanguage> builtCatalogueLanguages();
// Languages the build requires.
std::span<const QStringView> requiredCatalogueLanguages();
// Every language of the catalogue, built or not.
std::span<const QStringView> allCatalogueLanguages();

// Every message without parameters, by key, in catalogue order: lets checks and tools read a
// catalogue's plain texts by key name.
struct PlainMessage {
    QStringView key;
    QString (AppLocalizations::*text)() const;
};
std::span<const PlainMessage> plainMessages();

bool isCatalogueBuilt(QStringView code);
// A new catalogue of the language with that file code, or nullptr when it is not built.
std::unique_ptr<AppLocalizations> createCatalogue(QStringView code);
