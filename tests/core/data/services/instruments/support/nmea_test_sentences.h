#pragma once

#include <QString>

namespace NmeaTestSentences {

// `body` ("$GPRMC,..." or "!AIVDM,...") with "*" and its checksum appended.
inline QString withChecksum(const QString& body)
{
    unsigned sum = 0;
    for (qsizetype i = 1; i < body.size(); ++i)
        sum ^= body[i].unicode();
    return body + QStringLiteral("*%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace NmeaTestSentences
