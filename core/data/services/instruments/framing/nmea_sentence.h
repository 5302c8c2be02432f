#pragma once

#include <QStringView>

#include <optional>

// The NMEA 0183 framing every sentence reader shares. A sentence is a start character ("$",
// or "!" for encapsulated ones such as AIS), a two-character talker, a three-character type,
// comma-separated fields, and optionally "*" with a hexadecimal checksum:
//
//   $GPGLL,4916.45,N,12311.12,W,225444,A*31
//   !AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C
//
// Pure functions over views of the caller's text; none of them fails.
class NmeaSentence {
public:
    struct Parts {
        // The text before the first "*", or the whole text without one.
        QStringView body;
        // The text after the first "*" (possibly empty); none without "*".
        std::optional<QStringView> checksum;
    };

    // Without surrounding white space, a trailing carriage return included.
    static QStringView trim(QStringView text);
    // Trimmed, then from the first `marker` on when the marker occurs after the first
    // position: a tag block or anything else a multiplexer puts in front is dropped.
    static QStringView stripToMarker(QStringView text, QChar marker);
    static Parts splitBody(QStringView text);
    // No checksum, or an empty one, passes. Otherwise the trimmed checksum must be hexadecimal
    // (either case) and equal the exclusive-or of the body's characters after the start one.
    static bool checksumOk(QStringView body, std::optional<QStringView> checksum);
    // "!" followed by at least five characters whose third to fifth are "VDM" or "VDO": an AIS
    // sentence of any talker (AI, BS, AB, ...), as the AIS parser reads them.
    static bool isAisSentence(QStringView line);
    // "!" followed by at least five characters whose third to fifth are "VDO": own ship's
    // AIS report, whatever the talker.
    static bool isOwnShipVdo(QStringView line);
};
