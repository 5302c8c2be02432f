#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The bits of an AIS payload, one element per bit, most significant first, and the readers of
// its fields. Every read stops at the end of the bits, so no read goes out of range whatever
// the length; the decoders check the length they need before reading.
class AisPayloadBits {
public:
    // Unpacks `payload` (six bits per armour character; any character is masked to six bits)
    // and drops `fillBits` bits from the end when that leaves some.
    void assign(QStringView payload, int fillBits);

    qsizetype size() const { return qsizetype(_bits.size()); }

    // `length` bits from `start` as an unsigned number (length at most 63).
    quint64 unsignedAt(qsizetype start, int length) const;
    // The same as a two's-complement number of `length` bits.
    qint64 signedAt(qsizetype start, int length) const;
    // `chars` six-bit characters from `start`: a "@" (0) ends the text; trimmed; empty when
    // nothing is left.
    QString textAt(qsizetype start, int chars) const;

    // The six-bit value of one armour character.
    static int sixBitValue(QChar armour);

private:
    std::vector<quint8> _bits;
};
