/*
 * Turns the bytes of an NMEA log into JSON lines, a vessel table or a summary, depending on the
 * mode. feed() decodes each chunk and pushes the text to the framer, which calls onLine() with
 * each line and its number. onLine() hands the line to the vessel table in table mode, otherwise
 * to the GNSS and AIS parsers. Call finish() once after the last chunk: it ends the last line,
 * writes the table or the summary and flushes the output.
 */
#include "tools/nmea_replay/nmea_replay.h"

#include "core/data/models/vessel_data.h"
#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/framing/nmea_sentence.h"
#include "core/data/services/instruments/models/own_ship_nav_update.h"
#include "core/data/services/instruments/telemetry/instruments_telemetry.h"
#include "core/utils/clock.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// An empty value leaves its key out altogether, so readers must expect missing keys and not null.
template <typename T>
void putIf(Json& json, const char* key, const std::optional<T>& value)
{
    if (value)
        json[key] = *value;
}

void putText(Json& json, const char* key, const std::optional<QString>& value)
{
    if (value)
        json[key] = value->toStdString();
}

// Gives for example 2025-06-01T12:00:00.000Z.
std::string isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// Timers of a replay never run: the whole log is one instant of its clock.
class StillTimerSource final : public TimerSource {
public:
    // The callback is dropped, but each caller still gets an id of its own, starting at 1.
    TimerId start(std::chrono::milliseconds, QObject*, std::function<void()>) override { return ++_next; }
    void cancel(TimerId) override {}

private:
    TimerId _next = 0;
};

StillTimerSource g_stillTimers;

} // namespace

NmeaReplay::NmeaReplay(Mode mode, const Clock& clock, std::FILE* out)
    : _mode(mode), _clock(clock), _out(out), _ais(clock)
{
    // `_table` stays null in the other modes, so use it only after checking the mode.
    if (_mode == Mode::table)
        _table = std::make_unique<AisService>([] { return NmeaLinkStatus::connected; }, clock, g_stillTimers,
                                              InstrumentsTelemetry::none());
}

// Defined here, where AisService is a complete type, as the deletion of `_table` requires.
NmeaReplay::~NmeaReplay() = default;

void NmeaReplay::feed(const char* bytes, std::size_t size)
{
    // A chunk can end in the middle of a line. The decoder and the framer are members, so they
    // carry over from one call to the next.
    const QString text = _decoder.decode(QByteArrayView(bytes, qsizetype(size)));
    _framer.push(text, [this](QStringView line, qint64 number) { onLine(line, number); });
}

void NmeaReplay::finish()
{
    // The added line end completes a last line that the log left open.
    _framer.push(u"\n", [this](QStringView line, qint64 number) { onLine(line, number); });
    if (_mode == Mode::table) {
        for (const VesselData& vessel : _table->state().vessels.vessels())
            write(vesselJson(vessel, 0, false));
    } else if (_mode == Mode::count) {
        const Json summary{{"lines", _lines}, {"navUpdates", _navUpdates}, {"vesselMessages", _vesselMessages}};
        write(summary.dump());
    }
    // main() gives stdout a buffer that is a local vector, so the output has to leave it before
    // main() returns.
    std::fflush(_out);
}

void NmeaReplay::onLine(QStringView line, qint64 number)
{
    // Counts each framed line, decoded or not, so "lines" can exceed the sum of the other two.
    ++_lines;
    if (_mode == Mode::table) {
        _table->handleLine({QStringLiteral("replay"), line.toString()});
        return;
    }
    // Both parsers see the line in count mode too, since the counts come from their results.
    if (const std::optional<OwnShipNavUpdate> update = _gnss.parse(line)) {
        ++_navUpdates;
        if (_mode == Mode::results)
            write(navUpdateJson(*update, number));
    }
    if (const std::optional<VesselData> vessel = _ais.parse(line)) {
        ++_vesselMessages;
        // The number is that of the line at which the parser returned the vessel.
        if (_mode == Mode::results)
            write(vesselJson(*vessel, number, NmeaSentence::isOwnShipVdo(line)));
    }
}

void NmeaReplay::write(const std::string& text)
{
    // dump() without an indent gives no line breaks, so each record takes exactly one line.
    std::fwrite(text.data(), 1, text.size(), _out);
    std::fputc('\n', _out);
}

std::string NmeaReplay::navUpdateJson(const OwnShipNavUpdate& update, qint64 line)
{
    Json json{{"line", line}, {"record", "OwnShipNavUpdate"}};
    putIf(json, "latitude", update.latitude);
    putIf(json, "longitude", update.longitude);
    putIf(json, "heading", update.heading);
    putIf(json, "speedMps", update.speedMps);
    json["hasPosition"] = update.hasPosition;
    return json.dump();
}

std::string NmeaReplay::vesselJson(const VesselData& v, qint64 line, bool ownShip)
{
    Json json;
    if (line > 0)
        json["line"] = line;
    json["record"] = "VesselData";
    if (ownShip)
        json["ownShip"] = true;
    json["mmsi"] = v.mmsi;
    putText(json, "name", v.name);
    // The coordinates are plain values and not optional ones, so this check decides whether they
    // mean anything.
    if (v.hasPosition()) {
        json["latitude"] = v.latitude;
        json["longitude"] = v.longitude;
    }
    putIf(json, "courseOverGround", v.courseOverGround);
    putIf(json, "speedOverGround", v.speedOverGround);
    putIf(json, "heading", v.heading);
    putIf(json, "navigationStatus", v.navigationStatus);
    putIf(json, "shipType", v.shipType);
    putText(json, "callSign", v.callSign);
    putText(json, "destination", v.destination);
    putIf(json, "draught", v.draught);
    putIf(json, "length", v.length);
    putIf(json, "beam", v.beam);
    json["lastUpdated"] = isoUtc(v.lastUpdated);
    putIf(json, "imoNumber", v.imoNumber);
    // A time needs isoUtc() first, so it cannot go through putIf().
    if (v.eta)
        json["eta"] = isoUtc(*v.eta);
    putIf(json, "rateOfTurn", v.rateOfTurn);
    return json.dump();
}
