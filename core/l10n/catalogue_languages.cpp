/*
 * Searches the generated table of built languages by exact file code, either to test for an entry
 * or to call its creation function.
 */
#include "core/l10n/catalogue_languages.h"

bool isCatalogueBuilt(QStringView code)
{
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        if (language.code == code)
            return true;
    }
    return false;
}

std::unique_ptr<AppLocalizations> createCatalogue(QStringView code)
{
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        if (language.code == code)
            return language.create();
    }
    return nullptr;
}
