#pragma once

#include "core/data/models/habitat_envelope.h"

#include <QString>

#include <optional>

// What one productivity request renders from: the source tile templates (with "__Z__",
// "__X__", "__Y__"), the species and its habitat envelope.
struct ProductivitySources {
    QString sst;
    QString chl;
    QString agg;
    std::optional<QString> dem; // absent: rendered without depth and structure
    HabitatEnvelope envelope;
    QString fish; // species identifier ("bluefinAtlantic")

    // "v=39&sst=<hash>&chl=<hash>&agg=<hash>&dem=<hash or none>&fish=<id>&env=<hash>": covers
    // everything a rendered tile depends on besides mode and address; part of its cache key.
    QString cacheSignature() const;

    // 31-multiplier rolling hash over the UTF-16 code units, modulo 2^32, in lowercase
    // hexadecimal without leading zeros ("abc" → "17862", "" → "0").
    static QString hashOf(const QString& text);
};
