/*
 * Scores a point by ruling it out first and grading it after: missing values, a bottom too shallow
 * or a temperature outside the typical band end at 0. What remains is the product of a thermal, a
 * chlorophyll and an aggregation term, so one weak term lowers the whole score.
 */
#include "core/data/services/tiles/productivity/productivity_scoring_service.h"

#include "core/data/services/tiles/productivity/score_clamp.h"

#include <cmath>

double ProductivityScoringService::smoothstep(double edge0, double edge1, double x)
{
    // Equal edges would divide by zero below.
    if (edge0 == edge1)
        return 0;
    const double t = scoreClamp((x - edge0) / (edge1 - edge0), 0, 1);
    return t * t * (3 - 2 * t);
}

double ProductivityScoringService::waterMassPlateau(double x, double typicalMin, double idealMin, double idealMax,
                                                    double typicalMax)
{
    // Tested before the ideal band, so where a typical and an ideal bound coincide, that bound
    // scores 0.
    if (x <= typicalMin || x >= typicalMax)
        return 0;
    if (idealMin <= x && x <= idealMax)
        return 1;
    if (x < idealMin)
        return smoothstep(typicalMin, idealMin, x);
    return 1 - smoothstep(idealMax, typicalMax, x);
}

double ProductivityScoringService::habitatSuitabilityAt(double depth, const HabitatEnvelope& envelope,
                                                        double aggregation, double chlorophyll, double sst)
{
    if (std::isnan(sst) || std::isnan(chlorophyll) || std::isnan(aggregation))
        return 0;
    // A non-number depth, as an unknown one, does not stop the score (the comparison is false).
    if (depth < envelope.bottomDepthMinM)
        return 0;
    if (sst < envelope.sstTypicalMinC || sst > envelope.sstTypicalMaxC)
        return 0;

    // A bell centred on the ideal band whose standard deviation is a quarter of its width;
    // an empty or inverted band gives no thermal preference.
    double thermal = 1;
    // An ideal band of 18 to 24 °C gives sigma 1.5 around 21; at 24, z is 2 and the term about
    // 0.14.
    const double sigma = (envelope.sstIdealMaxC - envelope.sstIdealMinC) / 4;
    if (sigma > 0 || std::isnan(sigma)) {
        const double z = (sst - (envelope.sstIdealMinC + envelope.sstIdealMaxC) / 2) / sigma;
        thermal = std::exp(-0.5 * z * z);
    }

    const double chl = waterMassPlateau(chlorophyll, envelope.chlTypicalMinMgPerM3, envelope.chlIdealMinMgPerM3,
                                        envelope.chlIdealMaxMgPerM3, envelope.chlTypicalMaxMgPerM3);
    if (chl <= 0)
        return 0;

    // A saturation of zero or less cannot serve as a divisor and is replaced by 1.
    double saturation = envelope.aggregationSaturation;
    if (saturation <= 0)
        saturation = 1;
    const double a = scoreClamp(aggregation / saturation, 0, 1);
    const double floor = scoreClamp(envelope.aggregationFloor, 0, 1);
    // With floor 0.2 and a 0.5 the term is 0.2 + 0.8 × 0.5 = 0.6, so low aggregation weakens a
    // score down to the floor.
    const double aggregationTerm = floor + (1 - floor) * a;

    const double raw = scoreClamp(thermal * chl * aggregationTerm, 0, 1);
    // The final step spreads the middle: 0.6 becomes 0.648, while 0 and 1 stay.
    return smoothstep(0, 1, raw);
}
