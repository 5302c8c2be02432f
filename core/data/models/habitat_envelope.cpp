#include "core/data/models/habitat_envelope.h"

#include "core/data/models/fish_base_data.h"
#include "core/utils/number_text.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

struct Field {
    const char* key;
    double HabitatEnvelope::*member;
};

// Field order is the order of the query parameters and of the comparisons.
constexpr std::array<Field, 12> kFields{{
    {"sstTypMin", &HabitatEnvelope::sstTypicalMinC},
    {"sstIdealMin", &HabitatEnvelope::sstIdealMinC},
    {"sstIdealMax", &HabitatEnvelope::sstIdealMaxC},
    {"sstTypMax", &HabitatEnvelope::sstTypicalMaxC},
    {"chlTypMin", &HabitatEnvelope::chlTypicalMinMgPerM3},
    {"chlIdealMin", &HabitatEnvelope::chlIdealMinMgPerM3},
    {"chlIdealMax", &HabitatEnvelope::chlIdealMaxMgPerM3},
    {"chlTypMax", &HabitatEnvelope::chlTypicalMaxMgPerM3},
    {"depthMin", &HabitatEnvelope::bottomDepthMinM},
    {"aggFloor", &HabitatEnvelope::aggregationFloor},
    {"aggSat", &HabitatEnvelope::aggregationSaturation},
    {"structFloor", &HabitatEnvelope::structureFloor},
}};

// Reads what NumberText::plain writes, plus surrounding white space and a leading "+".
std::optional<double> parseValue(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("Infinity") || text == QLatin1String("+Infinity"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    return NumberText::parseDecimal(text);
}

} // namespace

const QStringList& HabitatEnvelope::queryKeys()
{
    static const QStringList keys = [] {
        QStringList out;
        for (const Field& f : kFields)
            out << QString::fromLatin1(f.key);
        return out;
    }();
    return keys;
}

HabitatEnvelope HabitatEnvelope::fromFish(const FishBaseData& fish)
{
    // The species row stores each band as typical min, typical max, ideal min, ideal max; the
    // envelope orders them min to max, so fields are mapped by name.
    return HabitatEnvelope{
        .sstTypicalMinC = fish.sstTypicalMinC,
        .sstIdealMinC = fish.sstIdealMinC,
        .sstIdealMaxC = fish.sstIdealMaxC,
        .sstTypicalMaxC = fish.sstTypicalMaxC,
        .chlTypicalMinMgPerM3 = fish.chlTypicalMin,
        .chlIdealMinMgPerM3 = fish.chlIdealMin,
        .chlIdealMaxMgPerM3 = fish.chlIdealMax,
        .chlTypicalMaxMgPerM3 = fish.chlTypicalMax,
        .bottomDepthMinM = fish.bottomDepthMinM,
        .aggregationFloor = kPresetAggregationFloor,
        .aggregationSaturation = kPresetAggregationSaturation,
        .structureFloor = kPresetStructureFloor,
    };
}

HabitatEnvelope HabitatEnvelope::fromQuery(const QHash<QString, QString>& query, const HabitatEnvelope& fallback)
{
    HabitatEnvelope out = fallback;
    for (const Field& f : kFields) {
        const auto it = query.constFind(QString::fromLatin1(f.key));
        if (it == query.constEnd())
            continue;
        if (const auto value = parseValue(it.value()))
            out.*f.member = *value;
    }
    return out;
}

QHash<QString, QString> HabitatEnvelope::parseQueryText(const QString& text)
{
    QHash<QString, QString> pairs;
    for (const QString& piece : text.split(QLatin1Char('&'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 1)
            continue;
        pairs.insert(piece.left(eq), piece.mid(eq + 1));
    }
    return pairs;
}

QStringList HabitatEnvelope::toQueryParams() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(kFields.size()));
    for (const Field& f : kFields)
        out << QString::fromLatin1(f.key) + QLatin1Char('=') + NumberText::plain(this->*f.member);
    return out;
}

QString HabitatEnvelope::cacheKey() const
{
    return toQueryParams().join(QLatin1Char('&'));
}

HabitatEnvelope HabitatEnvelope::copyWith(const Changes& c) const
{
    HabitatEnvelope out = *this;
    out.sstTypicalMinC = c.sstTypicalMinC.value_or(sstTypicalMinC);
    out.sstIdealMinC = c.sstIdealMinC.value_or(sstIdealMinC);
    out.sstIdealMaxC = c.sstIdealMaxC.value_or(sstIdealMaxC);
    out.sstTypicalMaxC = c.sstTypicalMaxC.value_or(sstTypicalMaxC);
    out.chlTypicalMinMgPerM3 = c.chlTypicalMinMgPerM3.value_or(chlTypicalMinMgPerM3);
    out.chlIdealMinMgPerM3 = c.chlIdealMinMgPerM3.value_or(chlIdealMinMgPerM3);
    out.chlIdealMaxMgPerM3 = c.chlIdealMaxMgPerM3.value_or(chlIdealMaxMgPerM3);
    out.chlTypicalMaxMgPerM3 = c.chlTypicalMaxMgPerM3.value_or(chlTypicalMaxMgPerM3);
    out.bottomDepthMinM = c.bottomDepthMinM.value_or(bottomDepthMinM);
    out.aggregationFloor = c.aggregationFloor.value_or(aggregationFloor);
    out.structureFloor = c.structureFloor.value_or(structureFloor);
    return out;
}

bool HabitatEnvelope::nearlyEquals(const HabitatEnvelope& other) const
{
    for (const Field& f : kFields) {
        // Written as "not below" so that a NaN difference counts as a difference.
        if (!(std::fabs(this->*f.member - other.*f.member) < kNearlyEqualTolerance))
            return false;
    }
    return true;
}
