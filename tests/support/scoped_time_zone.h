#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// POSIX rule strings for the zones tests use: no tz database needed.
namespace TestZones {
inline constexpr const char* kUtc = "UTC0";
inline constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";    // 2026: summer time 8 Mar to 1 Nov
inline constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3"; // 2026: summer time 29 Mar to 25 Oct
inline constexpr const char* kKolkata = "IST-5:30";
} // namespace TestZones

// Sets the process's local time zone for one test and restores the previous one after it.
// Prefer POSIX rule strings ("EST5EDT,M3.2.0,M11.1.0") to zone names: they need no tz
// database, so they behave the same on every machine.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) : _hadPrevious(qEnvironmentVariableIsSet("TZ")), _previous(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }

    ~ScopedTimeZone()
    {
        if (_hadPrevious)
            qputenv("TZ", _previous);
        else
            qunsetenv("TZ");
        tzset();
    }

    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool _hadPrevious;
    QByteArray _previous;
};
