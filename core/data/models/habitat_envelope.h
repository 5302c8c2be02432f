#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct FishBaseData;

// One species' habitat preferences: temperature and chlorophyll bands, a minimum bottom
// depth and three weights. It travels to the tile proxy as twelve query parameters
// ("sstTypMin=10.0&..."), is stored per species as the same text, and is read back over a
// fallback envelope. No invariant is enforced (a minimum may lie above its maximum, a field
// may be NaN); the scorer decides what such values mean. Every operation returns a new value.
struct HabitatEnvelope {
    double sstTypicalMinC = 0;
    double sstIdealMinC = 0;
    double sstIdealMaxC = 0;
    double sstTypicalMaxC = 0;
    double chlTypicalMinMgPerM3 = 0;
    double chlIdealMinMgPerM3 = 0;
    double chlIdealMaxMgPerM3 = 0;
    double chlTypicalMaxMgPerM3 = 0;
    double bottomDepthMinM = 0;
    double aggregationFloor = 0;
    double aggregationSaturation = 0;
    double structureFloor = 0;

    static constexpr double kPresetAggregationFloor = 0.6;
    static constexpr double kPresetAggregationSaturation = 0.7;
    static constexpr double kPresetStructureFloor = 0.8;
    // Two envelopes whose fields all differ by less than this are the same for the user.
    static constexpr double kNearlyEqualTolerance = 0.001;

    // The twelve query keys, in field order.
    static const QStringList& queryKeys();

    // The species preset: bands and depth from the species row, the three weights fixed.
    static HabitatEnvelope fromFish(const FishBaseData& fish);

    // Each of the twelve keys parsed as a number; a missing, empty or unreadable value takes
    // the fallback's field. Other keys are ignored.
    static HabitatEnvelope fromQuery(const QHash<QString, QString>& query, const HabitatEnvelope& fallback);

    // Splits "k=v&k=v" text (the stored form) into pairs: a later key overrides an earlier
    // one; pieces without "=" or starting with "=" are skipped. Values are taken as they are.
    static QHash<QString, QString> parseQueryText(const QString& text);

    // Twelve "key=value" texts in field order; values are the shortest round-trip decimal
    // ("25.0", "0.05", "1e-7", "NaN", "Infinity"), which need no percent-encoding.
    QStringList toQueryParams() const;
    // toQueryParams joined with "&".
    QString cacheKey() const;

    // Fields the habitat editor may change. aggregationSaturation is deliberately absent: only
    // a query parameter can change it.
    struct Changes {
        std::optional<double> sstTypicalMinC;
        std::optional<double> sstIdealMinC;
        std::optional<double> sstIdealMaxC;
        std::optional<double> sstTypicalMaxC;
        std::optional<double> chlTypicalMinMgPerM3;
        std::optional<double> chlIdealMinMgPerM3;
        std::optional<double> chlIdealMaxMgPerM3;
        std::optional<double> chlTypicalMaxMgPerM3;
        std::optional<double> bottomDepthMinM;
        std::optional<double> aggregationFloor;
        std::optional<double> structureFloor;
    };
    HabitatEnvelope copyWith(const Changes& changes) const;

    // True when every field differs by less than 0.001; a NaN anywhere makes it false, so an
    // envelope with a NaN field is nearly equal to none, itself included.
    bool nearlyEquals(const HabitatEnvelope& other) const;

    // Exact field-by-field equality (NaN never equals).
    bool operator==(const HabitatEnvelope&) const = default;
};
