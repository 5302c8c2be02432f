#include "core/data/services/instruments/ais/ais_payload_bits.h"

int AisPayloadBits::sixBitValue(QChar armour)
{
    int value = int(armour.unicode()) - 48;
    if (value > 40)
        value -= 8;
    // Characters outside the armour alphabet are not rejected; masking keeps each one to six
    // bits, so a stray character can never spill into its neighbours' bits.
    return value & 0x3F;
}

void AisPayloadBits::assign(QStringView payload, int fillBits)
{
    _bits.resize(std::size_t(payload.size()) * 6);
    quint8* out = _bits.data();
    for (QChar c : payload) {
        const int value = sixBitValue(c);
        for (int shift = 5; shift >= 0; --shift)
            *out++ = quint8((value >> shift) & 1);
    }
    if (fillBits > 0 && std::size_t(fillBits) < _bits.size())
        _bits.resize(_bits.size() - std::size_t(fillBits));
}

quint64 AisPayloadBits::unsignedAt(qsizetype start, int length) const
{
    quint64 value = 0;
    const qsizetype end = std::min(start + length, size());
    for (qsizetype i = start; i < end; ++i)
        value = (value << 1) | _bits[std::size_t(i)];
    return value;
}

qint64 AisPayloadBits::signedAt(qsizetype start, int length) const
{
    const qint64 value = qint64(unsignedAt(start, length));
    if (start < size() && _bits[std::size_t(start)] == 1)
        return value - (qint64(1) << length);
    return value;
}

QString AisPayloadBits::textAt(qsizetype start, int chars) const
{
    QString text;
    text.reserve(chars);
    for (int i = 0; i < chars; ++i) {
        const int value = int(unsignedAt(start + qsizetype(i) * 6, 6));
        if (value == 0)
            break;
        text.append(QChar(value < 32 ? value + 64 : value));
    }
    return text.trimmed();
}
