#pragma once

#include "tests/core/data/services/instruments/support/nmea_test_sentences.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

// Writes AIS messages bit by bit, as the standard's field tables list them, and wraps them in
// "!AIVDM" sentences: the test side of the decoder, so each edge case states only its fields.
class AisTestEncoder {
public:
    AisTestEncoder& put(quint64 value, int bits)
    {
        // Fields wider than the value: the bits above its 64 are zeros.
        for (int i = bits - 1; i >= 0; --i)
            _bits.push_back(i < 64 ? quint8((value >> i) & 1) : 0);
        return *this;
    }
    AisTestEncoder& putSigned(qint64 value, int bits)
    {
        return put(bits >= 64 ? quint64(value) : quint64(value) & ((quint64(1) << bits) - 1), bits);
    }
    // The first `bits` bits only, as a transmitter that cuts a message short sends it.
    AisTestEncoder truncated(int bits) const
    {
        AisTestEncoder cut = *this;
        cut._bits.resize(std::min(cut._bits.size(), std::size_t(std::max(bits, 0))));
        return cut;
    }
    // Six-bit text, padded with "@".
    AisTestEncoder& putText(const QString& text, int chars)
    {
        for (int i = 0; i < chars; ++i) {
            const int c = i < text.size() ? text[i].unicode() : '@';
            put(quint64(c >= 64 ? c - 64 : c), 6);
        }
        return *this;
    }
    int bitCount() const { return int(_bits.size()); }

    // The armoured payload; `fillBits` receives the bits added to fill the last character.
    QString payload(int* fillBits = nullptr) const
    {
        std::vector<quint8> bits = _bits;
        const int fill = int((6 - bits.size() % 6) % 6);
        bits.resize(bits.size() + std::size_t(fill), 0);
        QString out;
        for (std::size_t i = 0; i < bits.size(); i += 6) {
            int v = 0;
            for (std::size_t j = 0; j < 6; ++j)
                v = (v << 1) | bits[i + j];
            out.append(QChar(v < 40 ? v + 48 : v + 56));
        }
        if (fillBits)
            *fillBits = fill;
        return out;
    }

    // One single-fragment sentence.
    QString sentence(const QString& formatter = QStringLiteral("AIVDM"), QChar channel = u'A') const
    {
        int fill = 0;
        const QString p = payload(&fill);
        return NmeaTestSentences::withChecksum(
            QStringLiteral("!%1,1,1,,%2,%3,%4").arg(formatter).arg(channel).arg(p).arg(fill));
    }

    // The message split into fragments of at most `perFragment` characters.
    QStringList fragments(int perFragment, const QString& messageId, QChar channel = u'A') const
    {
        int fill = 0;
        const QString p = payload(&fill);
        QStringList parts;
        for (qsizetype at = 0; at < p.size(); at += perFragment)
            parts.append(p.mid(at, perFragment));
        QStringList sentences;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const int fragmentFill = i + 1 == parts.size() ? fill : 0;
            sentences.append(NmeaTestSentences::withChecksum(QStringLiteral("!AIVDM,%1,%2,%3,%4,%5,%6")
                                                                 .arg(parts.size())
                                                                 .arg(i + 1)
                                                                 .arg(messageId)
                                                                 .arg(channel)
                                                                 .arg(parts[i])
                                                                 .arg(fragmentFill)));
        }
        return sentences;
    }

    // Fields of a class A position report (types 1-3) and a class B one (type 18).
    struct Position {
        int type = 1;
        int mmsi = 244670316;
        int status = 0;
        int turn = 0;
        int speed = 100;
        qint64 lon = qint64(4.379285 * 600000);
        qint64 lat = qint64(51.89475 * 600000);
        int course = 2254;
        int heading = 70;
    };

    static AisTestEncoder classA(const Position& p)
    {
        AisTestEncoder e;
        e.put(quint64(p.type), 6).put(0, 2).put(quint64(p.mmsi), 30).put(quint64(p.status), 4).putSigned(p.turn, 8);
        e.put(quint64(p.speed), 10).put(0, 1).putSigned(p.lon, 28).putSigned(p.lat, 27);
        e.put(quint64(p.course), 12).put(quint64(p.heading), 9).put(30, 6).put(0, 2).put(0, 3).put(0, 1).put(0, 19);
        return e;
    }

    static AisTestEncoder classB(const Position& p)
    {
        AisTestEncoder e;
        e.put(18, 6).put(0, 2).put(quint64(p.mmsi), 30).put(0, 8).put(quint64(p.speed), 10).put(0, 1);
        e.putSigned(p.lon, 28).putSigned(p.lat, 27).put(quint64(p.course), 12).put(quint64(p.heading), 9);
        e.put(30, 6).put(0, 2).put(0, 7).put(0, 20);
        return e;
    }

    struct Voyage {
        int mmsi = 351759000;
        int imo = 9134270;
        QString callSign = QStringLiteral("3FOF8");
        QString name = QStringLiteral("EVER DIADEM");
        int shipType = 70;
        int bow = 225, stern = 70, port = 1, starboard = 31;
        int month = 5, day = 15, hour = 14, minute = 0;
        int draught = 122;
        QString destination = QStringLiteral("NEW YORK");
    };

    static AisTestEncoder staticVoyage(const Voyage& v)
    {
        AisTestEncoder e;
        e.put(5, 6).put(0, 2).put(quint64(v.mmsi), 30).put(0, 2).put(quint64(v.imo), 30);
        e.putText(v.callSign, 7).putText(v.name, 20).put(quint64(v.shipType), 8);
        e.put(quint64(v.bow), 9).put(quint64(v.stern), 9).put(quint64(v.port), 6).put(quint64(v.starboard), 6);
        e.put(1, 4).put(quint64(v.month), 4).put(quint64(v.day), 5).put(quint64(v.hour), 5).put(quint64(v.minute), 6);
        e.put(quint64(v.draught), 8).putText(v.destination, 20).put(0, 1).put(0, 1);
        return e;
    }

    // Type 24: part A with a name, or part B with a ship type, call sign and dimensions.
    static AisTestEncoder classBStaticA(int mmsi, const QString& name)
    {
        AisTestEncoder e;
        e.put(24, 6).put(0, 2).put(quint64(mmsi), 30).put(0, 2).putText(name, 20);
        return e;
    }

    static AisTestEncoder classBStaticB(int mmsi, int part, int shipType, const QString& callSign, int bow, int stern,
                                        int port, int starboard)
    {
        AisTestEncoder e;
        e.put(24, 6).put(0, 2).put(quint64(mmsi), 30).put(quint64(part), 2).put(quint64(shipType), 8);
        e.putText(QStringLiteral("ABC"), 3).put(0, 24).putText(callSign, 7);
        e.put(quint64(bow), 9).put(quint64(stern), 9).put(quint64(port), 6).put(quint64(starboard), 6).put(0, 6);
        return e;
    }

private:
    std::vector<quint8> _bits;
};
