#include "core/data/services/instruments/nmea/gnss_position_parser.h"

#include "core/data/services/instruments/framing/nmea_fields.h"
#include "core/data/services/instruments/framing/nmea_number.h"
#include "core/data/services/instruments/framing/nmea_sentence.h"

#include <cmath>

namespace {

using Fields = NmeaFields<24>;

std::optional<double> parseCoordinate(QStringView text, QStringView hemisphere, int degreeDigits, double limit,
                                      char16_t positive, char16_t negative)
{
    if (text.size() <= degreeDigits || hemisphere.size() != 1)
        return std::nullopt;
    const char16_t h = hemisphere.front().unicode();
    if (h != positive && h != negative)
        return std::nullopt;
    const std::optional<int> degrees = NmeaNumber::parseDigits(text.left(degreeDigits));
    const std::optional<double> minutes = NmeaNumber::parseDecimal(text.mid(degreeDigits));
    if (!degrees || !minutes || !(*minutes >= 0 && *minutes < 60))
        return std::nullopt;
    const double value = *degrees + *minutes / 60.0;
    if (!std::isfinite(value) || value > limit)
        return std::nullopt;
    return h == negative ? -value : value;
}

// Latitude in fields lat, lat + 1 and longitude in fields lat + 2, lat + 3.
std::optional<OwnShipNavUpdate> positionAt(const Fields& f, int lat)
{
    const std::optional<double> latitude = GnssPositionParser::parseLatitude(f[lat], f[lat + 1]);
    const std::optional<double> longitude = GnssPositionParser::parseLongitude(f[lat + 2], f[lat + 3]);
    if (!latitude || !longitude)
        return std::nullopt;
    OwnShipNavUpdate update;
    update.latitude = latitude;
    update.longitude = longitude;
    update.hasPosition = true;
    return update;
}

std::optional<double> knotsToMps(QStringView field)
{
    const std::optional<double> knots = NmeaNumber::parseDecimal(field);
    if (!knots)
        return std::nullopt;
    const double mps = *knots * GnssPositionParser::kMetresPerSecondPerKnot;
    return std::isfinite(mps) ? std::optional<double>(mps) : std::nullopt;
}

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
//  1 time, 2 status (V = void), 3-4 latitude, 5-6 longitude, 7 speed (knots), 8 course,
//  9 date, 10-11 magnetic variation
std::optional<OwnShipNavUpdate> parseRmc(const Fields& f)
{
    if (f.count < 7 || f[2] == u"V")
        return std::nullopt;
    std::optional<OwnShipNavUpdate> update = positionAt(f, 3);
    if (!update)
        return std::nullopt;
    if (f.has(8))
        update->heading = NmeaNumber::parseDecimal(f[8]);
    if (f.has(7))
        update->speedMps = knotsToMps(f[7]);
    return update;
}

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
//  1 time, 2-3 latitude, 4-5 longitude, 6 fix quality (0 = none), 7 satellites, ...
std::optional<OwnShipNavUpdate> parseGga(const Fields& f)
{
    if (f.count < 7 || NmeaNumber::parseInt(f[6]).value_or(0) == 0)
        return std::nullopt;
    return positionAt(f, 2);
}

// $GPGLL,4916.45,N,12311.12,W,225444,A,A*5C
//  1-2 latitude, 3-4 longitude, 5 time, 6 status (V = void), 7 mode (N = not valid)
std::optional<OwnShipNavUpdate> parseGll(const Fields& f)
{
    if (f.count < 5 || (f.has(6) && f[6] == u"V") || (f.has(7) && f[7] == u"N"))
        return std::nullopt;
    return positionAt(f, 1);
}

// $GNGNS,014035.00,4332.69262,S,17235.48549,E,RR,13,0.9,25.63,11.24,,*70
//  1 time, 2-3 latitude, 4-5 longitude, 6 mode letters per system (N = no fix), ...
std::optional<OwnShipNavUpdate> parseGns(const Fields& f)
{
    if (f.count < 7)
        return std::nullopt;
    const QStringView modes = f[6];
    bool allN = true;
    for (QChar c : modes)
        allN = allN && c == u'N';
    if (modes.isEmpty() || allN)
        return std::nullopt;
    return positionAt(f, 2);
}

// $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48
//  1 true course, 2 T, 3 magnetic course, 4 M, 5 speed (knots), 6 N, 7 speed (km/h), 8 K
std::optional<OwnShipNavUpdate> parseVtg(const Fields& f)
{
    if (f.count < 6)
        return std::nullopt;
    OwnShipNavUpdate update;
    update.heading = NmeaNumber::parseDecimal(f[1]);
    update.speedMps = knotsToMps(f[5]);
    if (!update.heading && !update.speedMps)
        return std::nullopt;
    return update;
}

// $HEHDT,274.07,T*19
//  1 true heading, 2 T
std::optional<OwnShipNavUpdate> parseHdt(const Fields& f)
{
    if (f.count < 2)
        return std::nullopt;
    OwnShipNavUpdate update;
    update.heading = NmeaNumber::parseDecimal(f[1]);
    if (!update.heading)
        return std::nullopt;
    return update;
}

// $INTHS,123.45,A*16
//  1 true heading, 2 mode (V = not valid)
std::optional<OwnShipNavUpdate> parseThs(const Fields& f)
{
    if (f.count < 2 || (f.has(2) && f[2] == u"V"))
        return std::nullopt;
    OwnShipNavUpdate update;
    update.heading = NmeaNumber::parseDecimal(f[1]);
    if (!update.heading)
        return std::nullopt;
    return update;
}

} // namespace

std::optional<double> GnssPositionParser::parseLatitude(QStringView text, QStringView hemisphere)
{
    return parseCoordinate(text, hemisphere, 2, 90.0, u'N', u'S');
}

std::optional<double> GnssPositionParser::parseLongitude(QStringView text, QStringView hemisphere)
{
    return parseCoordinate(text, hemisphere, 3, 180.0, u'E', u'W');
}

std::optional<OwnShipNavUpdate> GnssPositionParser::parse(QStringView line) const
{
    const QStringView sentence = NmeaSentence::stripToMarker(line, u'$');
    if (sentence.size() <= 5 || sentence.front() != u'$')
        return std::nullopt;
    const NmeaSentence::Parts parts = NmeaSentence::splitBody(sentence);
    // The type sits after "$" and the talker; a shorter body has none.
    if (parts.body.size() < 6 || !NmeaSentence::checksumOk(parts.body, parts.checksum))
        return std::nullopt;
    const QStringView type = parts.body.mid(3, 3);
    const Fields fields = Fields::split(parts.body);
    if (type == u"RMC")
        return parseRmc(fields);
    if (type == u"GGA")
        return parseGga(fields);
    if (type == u"GLL")
        return parseGll(fields);
    if (type == u"GNS")
        return parseGns(fields);
    if (type == u"VTG")
        return parseVtg(fields);
    if (type == u"HDT")
        return parseHdt(fields);
    if (type == u"THS")
        return parseThs(fields);
    return std::nullopt;
}
