#include "core/ui/map/view_models/hourly_slot_labels.h"

#include "core/l10n/skeleton_date_format.h"

#include <algorithm>

const QStringList& HourlySlotLabels::skeletons()
{
    static const QStringList kSkeletons{QStringLiteral("ha"), QStringLiteral("j"), QStringLiteral("H")};
    return kSkeletons;
}

QStringList HourlySlotLabels::labels(const QList<QDateTime>& hours, const QString& locale, const Fits& fits)
{
    QStringList shown;
    for (const QString& skeleton : skeletons()) {
        shown.clear();
        for (const QDateTime& hour : hours)
            shown << SkeletonDateFormat::formatLower(hour, skeleton, locale);
        if (!fits || std::all_of(shown.begin(), shown.end(), fits))
            break;
    }
    return shown;
}
