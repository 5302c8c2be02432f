#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>

// The labels of the date picker's hourly slots, in a form that fits the slots in every language.
// The hour with its day period ("10 am", skeleton "ha") is the first choice; where that is wider
// than a slot in the locale (Japanese "午前10時", Korean "오전 10시") the locale's own preferred hour
// form (skeleton "j": "10時") is taken, and failing that the 24-hour form (skeleton "H"). Every
// form is ICU's pattern for its skeleton in the locale, never a hand-written one, and one form
// serves all slots so that neighbours read alike.
class HourlySlotLabels {
public:
    // Whether a label fits its slot (the caller measures it in the slot's font).
    using Fits = std::function<bool(const QString& label)>;

    static const QStringList& skeletons();

    // The labels of `hours` in `locale` (ICU's name: "ja", "zh_Hant_TW") in the first form of
    // skeletons() whose every label fits; the last form when none does.
    static QStringList labels(const QList<QDateTime>& hours, const QString& locale, const Fits& fits);
};
