#include "core/utils/numbering_system.h"

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace NumberingSystem {

icu::Locale icuLocale(const QString& localeName)
{
    icu::Locale locale(localeName.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("numbers", "latn", status);
    return locale;
}

QString groupedInteger(qint64 value, const QString& localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::number::FormattedNumber formatted =
        icu::number::NumberFormatter::withLocale(icuLocale(localeName)).formatInt(value, status);
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return QString::number(value);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace NumberingSystem
