#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <compare>
#include <optional>

// An instant in UTC to the microsecond (QDateTime stops at the millisecond), as the team
// backend's records carry it and compare it.
struct UtcTime {
    qint64 micros = 0; // since 1970-01-01 00:00 UTC

    static UtcTime fromMicros(qint64 micros) { return UtcTime{micros}; }
    // Milliseconds of `instant` (any time spec) as UTC.
    static UtcTime fromDateTime(const QDateTime& instant);
    QDateTime toDateTime() const;

    // ISO 8601 in UTC: "2026-03-14T09:26:53.589Z", with three more digits of microseconds only
    // when they are not zero ("2026-03-14T09:26:53.589793Z").
    QString toIsoString() const;
    // Reads ISO 8601 dates and date-times: "2026-03-14", "2026-03-14T09:26", seconds with any
    // number of fraction digits (cut to the microsecond), "T", "t" or a blank between date and time,
    // and the offsets "Z", "+02:00", "+0200" and "+02". A time without an offset is UTC. Nothing
    // for anything else, including dates that do not exist (2026-02-30) and out-of-range times.
    static std::optional<UtcTime> parseIso(const QString& text);

    auto operator<=>(const UtcTime&) const = default;
};
