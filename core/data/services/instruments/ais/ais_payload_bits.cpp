#include "core/data/services/instruments/ais/ais_payload_bits.h"

#include <algorithm>

void AisPayloadBits::assign(QStringView payload, int fillBits)
{
    const qsizetype bits = payload.size() * 6;
    // One spare word, so that a read of a field may always look at the word after its first.
    _words.assign(std::size_t(bits / 64 + 2), 0);
    quint64* word = _words.data();
    // Bits gather in `pending` (its low `pendingBits` bits) until a word is full.
    quint64 pending = 0;
    int pendingBits = 0;
    for (QChar c : payload) {
        const quint64 value = quint64(sixBitValue(c));
        if (pendingBits + 6 < 64) {
            pending = (pending << 6) | value;
            pendingBits += 6;
            continue;
        }
        const int spill = pendingBits + 6 - 64; // 0 to 5 bits go to the next word
        *word++ = (pending << (6 - spill)) | (value >> spill);
        pending = value & ((quint64(1) << spill) - 1);
        pendingBits = spill;
    }
    if (pendingBits > 0)
        *word = pending << (64 - pendingBits);
    _size = bits;
    if (fillBits > 0 && fillBits < _size)
        _size -= fillBits;
}

quint64 AisPayloadBits::unsignedAt(qsizetype start, int length) const
{
    if (start < 0 || start >= _size || length <= 0)
        return 0;
    const int n = int(std::min<qsizetype>(length, _size - start));
    const qsizetype word = start / 64;
    const int offset = int(start % 64);
    // The 64 bits from `start` on, then the top `n` of them.
    quint64 window = _words[std::size_t(word)] << offset;
    if (offset > 0)
        window |= _words[std::size_t(word) + 1] >> (64 - offset);
    return window >> (64 - n);
}

qint64 AisPayloadBits::signedAt(qsizetype start, int length) const
{
    const qint64 value = qint64(unsignedAt(start, length));
    if (start >= 0 && start < _size && (unsignedAt(start, 1) & 1) == 1)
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
