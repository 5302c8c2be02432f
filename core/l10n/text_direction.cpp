#include "core/l10n/text_direction.h"

#include <QLocale>

namespace TextDirection {

Qt::LayoutDirection of(const AppLocale& locale)
{
    const QString language = locale.languageCode();
    if (language.isEmpty())
        return Qt::LeftToRight;
    // The toolkit's locale data (from CLDR) know each language's usual script and its
    // direction; a script given with the locale wins over the language's usual one.
    const QString tag = locale.hasScript() ? language + QLatin1Char('_') + locale.scriptCode() : language;
    const QLocale known(tag);
    if (known.language() == QLocale::C || known.language() == QLocale::AnyLanguage)
        return Qt::LeftToRight;
    return known.textDirection();
}

} // namespace TextDirection
