#pragma once

#include "core/l10n/app_localizations.h"
#include "core/l10n/catalogue_languages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Languages are built from the message files present. A language the build requires is always
// built (the build fails otherwise); a test that needs a language not yet supplied skips.
inline bool isRequiredLanguage(QStringView code)
{
    const auto required = requiredCatalogueLanguages();
    return std::find(required.begin(), required.end(), code) != required.end();
}

#define KELVARA_CATALOGUE_OR_SKIP(var, code)                                                                           \
    std::unique_ptr<AppLocalizations> var = createCatalogue(u"" code);                                                 \
    if (!var) {                                                                                                        \
        ASSERT_FALSE(isRequiredLanguage(u"" code)) << code << " is required but not built";                            \
        GTEST_SKIP() << "texts of " << code << " not supplied yet";                                                    \
    }
