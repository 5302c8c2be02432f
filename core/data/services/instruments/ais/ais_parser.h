#pragma once

#include "core/data/models/vessel_data.h"
#include "core/data/services/instruments/ais/ais_payload_bits.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

class Clock;

// Decodes AIS messages carried in NMEA 0183 "!" sentences (VDM: other vessels, VDO: own ship,
// any talker) into vessel records: class A position reports (types 1, 2, 3), static and voyage
// data (5), class B position reports (18) and class B static data (24). Other types yield
// nothing. Joins multi-sentence messages per source, radio channel and sequential message id.
class AisParser {
public:
    // More pending messages than this, and the next fragment drops them all first.
    static constexpr int kMaxPending = 32;
    // The most fragments one message may announce.
    static constexpr int kMaxFragments = 9;
    // The bits a position report must hold to be decoded: up to the end of its heading (the
    // standard's 168 bits go on with fields not read here).
    static constexpr int kClassAReadBits = 128 + 9;
    static constexpr int kClassBReadBits = 124 + 9;

    // Does not take ownership of `clock`, which must outlive the parser.
    explicit AisParser(const Clock& clock);

    // The record of a complete vessel message, or none (also while a multipart message waits
    // for its other fragments). `sourceId` keeps the fragments of different sources apart.
    std::optional<VesselData> parse(QStringView line, QStringView sourceId = {});
    // Drops every incomplete message.
    void clearBuffers();
    int pendingCount() const { return int(_pending.size()); }

    // Decodes one whole payload with its fill bits.
    std::optional<VesselData> decodePayload(QStringView payload, int fillBits);

    // The ETA of a type 5 report decoded at `nowUtc`: in the current UTC year, or in the next
    // one when that lies more than 180 days back. None for an unset or impossible field.
    static std::optional<QDateTime> etaFrom(int month, int day, int hour, int minute, const QDateTime& nowUtc);

private:
    struct MultipartBuffer {
        int count = 0;
        std::array<QString, kMaxFragments> payloads;
        quint16 received = 0;
        int fillBits = 0;
    };

    std::optional<VesselData> classAPosition(int mmsi) const;
    std::optional<VesselData> classBPosition(int mmsi) const;
    std::optional<VesselData> staticVoyage(int mmsi) const;
    std::optional<VesselData> classBStatic(int mmsi) const;
    // Course, speed, heading and position at the given bit offsets; none when the position
    // is unavailable, off the globe or (0, 0).
    std::optional<VesselData> positionReport(int mmsi, int sog, int lon, int lat, int cog, int heading) const;
    VesselData record(int mmsi) const;

    const Clock& _clock;
    AisPayloadBits _bits;
    QHash<QString, MultipartBuffer> _pending;
};
