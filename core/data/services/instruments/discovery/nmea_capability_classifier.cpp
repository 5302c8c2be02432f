#include "core/data/services/instruments/discovery/nmea_capability_classifier.h"

#include <array>

namespace {

constexpr std::array<QStringView, 7> kNavigationTypes = {u"RMC", u"GGA", u"GLL", u"GNS", u"VTG", u"HDT", u"THS"};

} // namespace

NmeaCapabilities NmeaCapabilityClassifier::classifyLine(QStringView line)
{
    NmeaCapabilities flags;
    const QStringView trimmed = line.trimmed();
    if (trimmed.size() < 6)
        return flags;
    const qsizetype bang = trimmed.indexOf(u'!');
    if (bang >= 0 && trimmed.size() >= bang + 6) {
        const QStringView formatter = trimmed.mid(bang + 3, 3);
        if (formatter == u"VDM") {
            flags.hasAis = true;
        } else if (formatter == u"VDO") {
            flags.hasAis = true;
            flags.hasNavigation = true;
        }
    }
    const qsizetype dollar = trimmed.indexOf(u'$');
    if (dollar >= 0 && trimmed.size() >= dollar + 6 && trimmed.contains(u',')) {
        const QStringView type = trimmed.mid(dollar + 3, 3);
        for (QStringView known : kNavigationTypes) {
            if (type == known) {
                flags.hasNavigation = true;
                break;
            }
        }
    }
    return flags;
}

NmeaCapabilities NmeaCapabilityClassifier::classifyText(QStringView text)
{
    NmeaCapabilities flags;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        flags |= classifyLine(text.sliced(start, end - start));
        start = end + 1;
    }
    return flags;
}

void NmeaCapabilityClassifier::feed(QByteArrayView bytes)
{
    if (isFull() || bytes.isEmpty())
        return;
    const QByteArrayView taken = bytes.first(std::min(bytes.size(), kMaxBytes - _bytes));
    _bytes += taken.size();
    _tail += _decoder.decode(taken);

    qsizetype start = 0;
    for (qsizetype end = _tail.indexOf(u'\n'); end >= 0; end = _tail.indexOf(u'\n', start)) {
        _flags |= classifyLine(QStringView(_tail).sliced(start, end - start));
        start = end + 1;
    }
    _tail.remove(0, start);
    // The unfinished line counts as it stands; flags only accumulate, so reading it again once it
    // is complete changes nothing it already showed.
    _flags |= classifyLine(_tail);
}
