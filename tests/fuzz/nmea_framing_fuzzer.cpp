// libFuzzer target over what a link does with received bytes: UTF-8 decoding of pieces cut
// anywhere, line framing with its cap, and every line through the sentence checks and the GNSS
// parser. Input: one byte choosing how the rest is cut into pieces, then the bytes.
#include "core/data/services/instruments/framing/nmea_line_framer.h"
#include "core/data/services/instruments/framing/nmea_sentence.h"
#include "core/data/services/instruments/nmea/gnss_position_parser.h"

#include "tests/fuzz/instruments_fuzz_support.h"

#include <QStringDecoder>

using FuzzSupport::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = std::size_t(data[0]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    QStringDecoder decoder(QStringDecoder::Utf8);
    NmeaLineFramer framer;
    const GnssPositionParser parser;
    qint64 lastNumber = 0;
    const auto onLine = [&](QStringView line, qint64 number) {
        if (line.isEmpty() || line != line.trimmed())
            fail("an untrimmed or empty line");
        if (number <= lastNumber)
            fail("line numbers not increasing");
        lastNumber = number;
        NmeaSentence::isAisSentence(line);
        NmeaSentence::isOwnShipVdo(line);
        const NmeaSentence::Parts parts = NmeaSentence::splitBody(NmeaSentence::stripToMarker(line, u'$'));
        NmeaSentence::checksumOk(parts.body, parts.checksum);
        if (const std::optional<OwnShipNavUpdate> update = parser.parse(line))
            InstrumentsFuzzSupport::checkUpdate(*update);
    };
    for (std::size_t at = 0; at < length; at += piece) {
        const QString text = decoder.decode(QByteArrayView(bytes + at, qsizetype(std::min(piece, length - at))));
        framer.push(text, onLine);
        if (framer.pendingLength() > NmeaLineFramer::kMaxPendingLength)
            fail("pending text over the cap");
    }
    framer.push(u"\n", onLine);
    return 0;
}
