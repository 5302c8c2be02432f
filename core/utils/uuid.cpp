#include "core/utils/uuid.h"

#include <QRandomGenerator>

QString Uuid::v4()
{
    quint8 bytes[16];
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes), 4);
    bytes[6] = static_cast<quint8>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<quint8>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.append(QLatin1Char('-'));
        out.append(QLatin1Char(kHex[bytes[i] >> 4]));
        out.append(QLatin1Char(kHex[bytes[i] & 0xF]));
    }
    return out;
}
