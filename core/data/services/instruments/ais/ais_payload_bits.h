#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The bits of an AIS payload, most significant first, and the readers of its fields. Every
// read stops at the end of the bits, so no read goes out of range whatever the length; the
// decoders check the length they need before reading.
class AisPayloadBits {
public:
    // Unpacks `payload` (six bits per armour character; any character is masked to six bits)
    // and drops `fillBits` bits from the end when that leaves some.
    void assign(QStringView payload, int fillBits);

    qsizetype size() const { return _size; }

    // `length` bits from `start` as an unsigned number (length at most 57). Bits past the end
    // are not read: the value then has fewer bits.
    quint64 unsignedAt(qsizetype start, int length) const;
    // The same as a two's-complement number of `length` bits.
    qint64 signedAt(qsizetype start, int length) const;
    // `chars` six-bit characters from `start`: a "@" (0) ends the text; trimmed; empty when
    // nothing is left.
    QString textAt(qsizetype start, int chars) const;

    // The six-bit value of one armour character. Characters outside the armour alphabet are
    // not rejected; masking keeps each one to six bits, so a stray character can never spill
    // into its neighbours' bits.
    static int sixBitValue(QChar armour)
    {
        int value = int(armour.unicode()) - 48;
        if (value > 40)
            value -= 8;
        return value & 0x3F;
    }

private:
    // Packed 64 bits a word, the first bit in the top bit of the first word.
    std::vector<quint64> _words;
    qsizetype _size = 0;
};
