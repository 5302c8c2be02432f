#include "core/utils/locale_date_format.h"

#include "core/utils/numbering_system.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString LocaleDateFormat::formatUtc(const QDateTime& when, const QString& localeCode, const QStringList& skeletons)
{
    if (!when.isValid())
        return {};
    const icu::Locale locale = NumberingSystem::icuLocale(localeCode);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return {};
    const UDate instant = static_cast<UDate>(when.toMSecsSinceEpoch());
    QStringList parts;
    for (const QString& skeleton : skeletons) {
        status = U_ZERO_ERROR;
        const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
        if (U_FAILURE(status))
            return {};
        icu::SimpleDateFormat format(pattern, locale, status);
        if (U_FAILURE(status))
            return {};
        format.setTimeZone(*icu::TimeZone::getGMT());
        icu::UnicodeString text;
        format.format(instant, text);
        parts << fromIcu(text);
    }
    return parts.join(u' ');
}
