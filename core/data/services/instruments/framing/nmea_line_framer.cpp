#include "core/data/services/instruments/framing/nmea_line_framer.h"

void NmeaLineFramer::append(QStringView stretch)
{
    if (_pending.size() + stretch.size() > kMaxPendingLength)
        _pending.clear();
    if (stretch.size() > kMaxPendingLength)
        return;
    _pending.append(stretch);
}

void NmeaLineFramer::clear()
{
    _pending.clear();
    _lineFeeds = 0;
}
