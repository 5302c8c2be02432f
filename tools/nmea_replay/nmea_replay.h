#pragma once

#include "core/data/services/instruments/ais/ais_parser.h"
#include "core/data/services/instruments/framing/nmea_line_framer.h"
#include "core/data/services/instruments/nmea/gnss_position_parser.h"

#include <QStringDecoder>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class AisService;
class Clock;
struct OwnShipNavUpdate;
struct VesselData;

// Runs a log through the instruments' own framing, GNSS parser, AIS parser and vessel table:
// the bytes as a link receives them, each line to both parsers as the fusion and the AIS service
// see it. What comes out is written as JSON lines:
//   - per result (default): each OwnShipNavUpdate and each decoded VesselData with the input's
//     line number as "line";
//   - table: the vessel table after the whole log, one vessel per line;
//   - count: one summary line, no per-line output (the decode path as the benchmark times it).
// Fields without a value are left out; a record without position has no latitude or longitude.
class NmeaReplay {
public:
    enum class Mode { results, table, count };

    // Does not take ownership of `clock` or `out`; both must outlive the replay.
    NmeaReplay(Mode mode, const Clock& clock, std::FILE* out);
    ~NmeaReplay();

    // The next piece of the input, cut anywhere.
    void feed(const char* bytes, std::size_t size);
    // The end of the input: a last line without line feed still counts; the table or the
    // summary is written.
    void finish();

    static std::string navUpdateJson(const OwnShipNavUpdate& update, qint64 line);
    // `line` 0 leaves the line number out.
    static std::string vesselJson(const VesselData& vessel, qint64 line, bool ownShip);

private:
    void onLine(QStringView line, qint64 number);
    void write(const std::string& text);

    Mode _mode;
    const Clock& _clock;
    std::FILE* _out;
    QStringDecoder _decoder{QStringDecoder::Utf8};
    NmeaLineFramer _framer;
    GnssPositionParser _gnss;
    AisParser _ais;
    std::unique_ptr<AisService> _table;
    qint64 _lines = 0;
    qint64 _navUpdates = 0;
    qint64 _vesselMessages = 0;
};
