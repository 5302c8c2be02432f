#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Sets the process's local time zone for one test and restores the previous one after it.
// Prefer POSIX rule strings ("EST5EDT,M3.2.0,M11.1.0") to zone names: they need no tz
// database, so they behave the same on every machine.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
        : _hadPrevious(qEnvironmentVariableIsSet("TZ")), _previous(qgetenv("TZ"))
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
