// libFuzzer target over the AIS parser with its multipart state: every line of the input
// through one parser, from one of three sources. Input: lines; the first character of each
// line picks its source ("1", "2" or anything else).
#include "core/data/services/instruments/ais/ais_parser.h"

#include "tests/fuzz/instruments_fuzz_support.h"

using FuzzSupport::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const InstrumentsFuzzSupport::StillClock clock;
    AisParser parser(clock);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (QStringView line : QStringView(text).split(u'\n')) {
        QStringView source = u"mast";
        if (line.startsWith(u'1'))
            source = u"bridge";
        else if (line.startsWith(u'2'))
            source = u"";
        if (const std::optional<VesselData> vessel = parser.parse(line, source))
            InstrumentsFuzzSupport::checkVessel(*vessel);
        if (parser.pendingCount() > AisParser::kMaxPending + 1)
            fail("more incomplete messages held than the cap");
    }
    return 0;
}
