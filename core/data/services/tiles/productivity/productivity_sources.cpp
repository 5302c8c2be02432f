/*
 * Condenses the templates and envelope into short hashes for the cache key.
 */
#include "core/data/services/tiles/productivity/productivity_sources.h"

QString ProductivitySources::hashOf(const QString& text)
{
    // "abc" runs 97, 97 × 31 + 98 = 3105, 3105 × 31 + 99 = 96354, hexadecimal 17862.
    quint32 h = 0;
    for (QChar c : text)
        h = h * 31u + c.unicode(); // unsigned arithmetic wraps modulo 2^32
    return QString::number(h, 16);
}

QString ProductivitySources::cacheSignature() const
{
    return QStringLiteral("v=39&sst=") + hashOf(sst) + QStringLiteral("&chl=") + hashOf(chl) + QStringLiteral("&agg=")
           + hashOf(agg) + QStringLiteral("&dem=") + (dem ? hashOf(*dem) : QStringLiteral("none"))
           + QStringLiteral("&fish=") + fish + QStringLiteral("&env=") + hashOf(envelope.cacheKey());
}
