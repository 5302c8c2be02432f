#include "core/data/services/instruments/framing/nmea_sentence.h"

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The three characters after the talker, when at least five follow the first "!".
std::optional<QStringView> encapsulatedType(QStringView line)
{
    const qsizetype bang = line.indexOf(u'!');
    if (bang < 0 || line.size() - bang - 1 < 5)
        return std::nullopt;
    return line.mid(bang + 3, 3);
}

} // namespace

QStringView NmeaSentence::trim(QStringView text)
{
    return text.trimmed();
}

QStringView NmeaSentence::stripToMarker(QStringView text, QChar marker)
{
    const QStringView trimmed = text.trimmed();
    const qsizetype at = trimmed.indexOf(marker);
    return at > 0 ? trimmed.mid(at) : trimmed;
}

NmeaSentence::Parts NmeaSentence::splitBody(QStringView text)
{
    const qsizetype star = text.indexOf(u'*');
    if (star < 0)
        return {text, std::nullopt};
    return {text.left(star), text.mid(star + 1)};
}

bool NmeaSentence::checksumOk(QStringView body, std::optional<QStringView> checksum)
{
    if (!checksum || checksum->isEmpty())
        return true;
    const QStringView hex = checksum->trimmed();
    if (hex.isEmpty())
        return false;
    // A character code is at most 0xFFFF; a larger number can never match, but every
    // character must still be a hexadecimal digit.
    quint32 expected = 0;
    bool tooLarge = false;
    for (QChar c : hex) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        if (!tooLarge) {
            expected = expected * 16 + quint32(digit);
            tooLarge = expected > 0xFFFF;
        }
    }
    if (tooLarge)
        return false;
    quint32 sum = 0;
    for (qsizetype i = 1; i < body.size(); ++i)
        sum ^= body[i].unicode();
    return sum == expected;
}

bool NmeaSentence::isAisSentence(QStringView line)
{
    const std::optional<QStringView> type = encapsulatedType(line);
    return type && (*type == u"VDM" || *type == u"VDO");
}

bool NmeaSentence::isOwnShipVdo(QStringView line)
{
    const std::optional<QStringView> type = encapsulatedType(line);
    return type && *type == u"VDO";
}
