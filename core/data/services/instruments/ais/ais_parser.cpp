#include "core/data/services/instruments/ais/ais_parser.h"

#include "core/data/services/instruments/framing/nmea_fields.h"
#include "core/data/services/instruments/framing/nmea_number.h"
#include "core/data/services/instruments/framing/nmea_sentence.h"
#include "core/utils/clock.h"

#include <bit>
#include <cmath>

namespace {

constexpr qint64 kRawLongitudeNotAvailable = 108600000; // 181 degrees
constexpr qint64 kRawLatitudeNotAvailable = 54600000;   // 91 degrees
constexpr double kRawPerDegree = 600000.0;
constexpr qint64 kEtaLookBackMs = 15'552'000'000; // 180 days

// !AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E
//  0 address, 1 fragment count, 2 fragment number, 3 sequential message id, 4 radio channel,
//  5 payload, 6 fill bits
using Fields = NmeaFields<7>;

int fillBitsOf(QStringView field)
{
    const qsizetype star = field.indexOf(u'*');
    const qint64 value = NmeaNumber::parseInt(star < 0 ? field : field.left(star)).value_or(0);
    return int(std::clamp<qint64>(value, 0, 5));
}

std::optional<double> scaledUnless(quint64 raw, quint64 missing, double divisor)
{
    if (raw == missing)
        return std::nullopt;
    return double(raw) / divisor;
}

std::optional<int> unless(quint64 raw, quint64 missing)
{
    if (raw == missing)
        return std::nullopt;
    return int(raw);
}

std::optional<double> sumUnlessZero(quint64 a, quint64 b)
{
    const quint64 sum = a + b;
    if (sum == 0)
        return std::nullopt;
    return double(sum);
}

std::optional<QString> textUnlessEmpty(QString text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

AisParser::AisParser(const Clock& clock) : _clock(clock) {}

void AisParser::clearBuffers()
{
    _pending.clear();
}

std::optional<VesselData> AisParser::parse(QStringView line, QStringView sourceId)
{
    const QStringView sentence = NmeaSentence::stripToMarker(line, u'!');
    if (sentence.size() < 7 || sentence.front() != u'!')
        return std::nullopt;
    const QStringView formatter = sentence.mid(3, 3);
    if (formatter != u"VDM" && formatter != u"VDO")
        return std::nullopt;
    const NmeaSentence::Parts parts = NmeaSentence::splitBody(sentence);
    if (!NmeaSentence::checksumOk(parts.body, parts.checksum))
        return std::nullopt;
    const Fields f = Fields::split(parts.body);
    if (f.count < 7)
        return std::nullopt;

    const qint64 count = NmeaNumber::parseInt(f.at[1]).value_or(1);
    const qint64 number = NmeaNumber::parseInt(f.at[2]).value_or(1);
    const QStringView payload = f.at[5];
    const int fillBits = fillBitsOf(f.at[6]);
    if (count == 1)
        return decodePayload(payload, fillBits);
    // A fragment that cannot belong to a well-formed message is dropped before it can take a
    // place in another message's buffer.
    if (count < 1 || count > kMaxFragments || number < 1 || number > count)
        return std::nullopt;

    if (_pending.size() > kMaxPending)
        _pending.clear();
    const QStringView messageId = f.at[3].isEmpty() ? QStringView(u"default") : f.at[3];
    QString key;
    key.reserve(sourceId.size() + f.at[0].size() + f.at[4].size() + messageId.size() + 3);
    key.append(sourceId)
        .append(QChar(0x1F))
        .append(f.at[0])
        .append(u':')
        .append(f.at[4])
        .append(u':')
        .append(messageId);

    auto it = _pending.find(key);
    if (it == _pending.end()) {
        it = _pending.insert(key, MultipartBuffer{});
        it->count = int(count);
    }
    // The buffer keeps the count its first fragment announced.
    if (number > it->count)
        return std::nullopt;
    it->payloads[std::size_t(number - 1)] = payload.toString();
    it->received |= quint16(1u << (number - 1));
    if (number == it->count)
        it->fillBits = fillBits;
    if (std::popcount(unsigned(it->received)) < it->count)
        return std::nullopt;

    const MultipartBuffer done = std::move(*it);
    _pending.erase(it);
    QString joined;
    for (int i = 0; i < done.count; ++i)
        joined.append(done.payloads[std::size_t(i)]);
    return decodePayload(joined, done.fillBits);
}

std::optional<VesselData> AisParser::decodePayload(QStringView payload, int fillBits)
{
    if (payload.isEmpty())
        return std::nullopt;
    _bits.assign(payload, fillBits);
    if (_bits.size() < 38)
        return std::nullopt;
    const int type = int(_bits.unsignedAt(0, 6));
    const int mmsi = int(_bits.unsignedAt(8, 30));
    switch (type) {
    case 1:
    case 2:
    case 3:
        return classAPosition(mmsi);
    case 5:
        return staticVoyage(mmsi);
    case 18:
        return classBPosition(mmsi);
    case 24:
        return classBStatic(mmsi);
    default:
        return std::nullopt;
    }
}

VesselData AisParser::record(int mmsi) const
{
    VesselData v;
    v.mmsi = mmsi;
    v.lastUpdated = _clock.nowUtc();
    return v;
}

std::optional<VesselData> AisParser::positionReport(int mmsi, int sog, int lon, int lat, int cog, int heading) const
{
    const qint64 rawLon = _bits.signedAt(lon, 28);
    const qint64 rawLat = _bits.signedAt(lat, 27);
    if (rawLon == kRawLongitudeNotAvailable || rawLat == kRawLatitudeNotAvailable)
        return std::nullopt;
    const double longitude = double(rawLon) / kRawPerDegree;
    const double latitude = double(rawLat) / kRawPerDegree;
    if (latitude < -90 || latitude > 90 || longitude < -180 || longitude > 180 || (rawLat == 0 && rawLon == 0))
        return std::nullopt;
    VesselData v = record(mmsi);
    v.latitude = latitude;
    v.longitude = longitude;
    v.speedOverGround = scaledUnless(_bits.unsignedAt(sog, 10), 1023, 10.0);
    v.courseOverGround = scaledUnless(_bits.unsignedAt(cog, 12), 3600, 10.0);
    v.heading = scaledUnless(_bits.unsignedAt(heading, 9), 511, 1.0);
    return v;
}

// Types 1, 2, 3, 168 bits:
//   status 38(4)  turn 42(8, signed)  speed 50(10)  lon 61(28, signed)  lat 89(27, signed)
//   course 116(12)  heading 128(9)
// Real transmitters also send these reports cut short (163 bits is common in public receiver
// logs); one is decoded when it still holds every field read here, up to the heading. Not
// logged: a busy channel would fill the log with them.
std::optional<VesselData> AisParser::classAPosition(int mmsi) const
{
    if (_bits.size() < kClassAReadBits)
        return std::nullopt;
    std::optional<VesselData> v = positionReport(mmsi, 50, 61, 89, 116, 128);
    if (!v)
        return std::nullopt;
    v->navigationStatus = unless(_bits.unsignedAt(38, 4), 15);
    const qint64 turn = _bits.signedAt(42, 8);
    if (turn != 127 && turn != -127 && turn != -128) {
        const double rate = std::pow(std::abs(double(turn)) / 4.733, 2);
        v->rateOfTurn = turn < 0 ? -rate : rate;
    }
    return v;
}

// Type 18, 168 bits:
//   speed 46(10)  lon 57(28, signed)  lat 85(27, signed)  course 112(12)  heading 124(9)
// Cut short as class A reports are; decoded when it holds every field read, up to the heading.
std::optional<VesselData> AisParser::classBPosition(int mmsi) const
{
    if (_bits.size() < kClassBReadBits)
        return std::nullopt;
    return positionReport(mmsi, 46, 57, 85, 112, 124);
}

// Type 5, 424 bits:
//   imo 40(30)  call sign 70(42)  name 112(120)  ship type 232(8)  to bow 240(9)
//   to stern 249(9)  to port 258(6)  to starboard 264(6)  ETA month 274(4) day 278(5)
//   hour 283(5) minute 288(6)  draught 294(8)  destination 302(120)
std::optional<VesselData> AisParser::staticVoyage(int mmsi) const
{
    if (_bits.size() < 424)
        return std::nullopt;
    VesselData v = record(mmsi);
    v.imoNumber = unless(_bits.unsignedAt(40, 30), 0);
    v.callSign = textUnlessEmpty(_bits.textAt(70, 7));
    v.name = textUnlessEmpty(_bits.textAt(112, 20));
    v.shipType = unless(_bits.unsignedAt(232, 8), 0);
    v.length = sumUnlessZero(_bits.unsignedAt(240, 9), _bits.unsignedAt(249, 9));
    v.beam = sumUnlessZero(_bits.unsignedAt(258, 6), _bits.unsignedAt(264, 6));
    v.eta = etaFrom(int(_bits.unsignedAt(274, 4)), int(_bits.unsignedAt(278, 5)), int(_bits.unsignedAt(283, 5)),
                    int(_bits.unsignedAt(288, 6)), v.lastUpdated);
    v.draught = scaledUnless(_bits.unsignedAt(294, 8), 0, 10.0);
    v.destination = textUnlessEmpty(_bits.textAt(302, 20));
    return v;
}

// Type 24, 160 bits; part number 38(2).
//   part A (0): name 40(120)
//   part B (1), 168 bits: ship type 40(8)  call sign 90(42)  to bow 132(9)  to stern 141(9)
//                         to port 150(6)  to starboard 156(6)
std::optional<VesselData> AisParser::classBStatic(int mmsi) const
{
    if (_bits.size() < 160)
        return std::nullopt;
    const quint64 part = _bits.unsignedAt(38, 2);
    if (part == 0) {
        VesselData v = record(mmsi);
        v.name = textUnlessEmpty(_bits.textAt(40, 20));
        return v;
    }
    if (part != 1 || _bits.size() < 168)
        return std::nullopt;
    VesselData v = record(mmsi);
    v.shipType = unless(_bits.unsignedAt(40, 8), 0);
    v.callSign = textUnlessEmpty(_bits.textAt(90, 7));
    v.length = sumUnlessZero(_bits.unsignedAt(132, 9), _bits.unsignedAt(141, 9));
    v.beam = sumUnlessZero(_bits.unsignedAt(150, 6), _bits.unsignedAt(156, 6));
    return v;
}

std::optional<QDateTime> AisParser::etaFrom(int month, int day, int hour, int minute, const QDateTime& nowUtc)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59)
        return std::nullopt;
    // A day past the month's end rolls over into the next month (30 February is 2 March).
    const auto inYear = [&](int year) {
        return QDateTime(QDate(year, month, 1).addDays(day - 1), QTime(hour, minute), Qt::UTC);
    };
    const QDateTime now = nowUtc.toUTC();
    QDateTime eta = inYear(now.date().year());
    if (now.toMSecsSinceEpoch() - eta.toMSecsSinceEpoch() > kEtaLookBackMs)
        eta = inYear(now.date().year() + 1);
    return eta;
}
