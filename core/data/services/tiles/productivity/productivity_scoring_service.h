#pragma once

#include "core/data/models/habitat_envelope.h"

#include <limits>
#include <optional>

// Habitat suitability of one point for one species: pure functions, no state, no allocation,
// called once per pixel of a productivity tile.
class ProductivityScoringService {
public:
    // Suitability in [0, 1] from the sea surface temperature (°C), chlorophyll (mg/m³), the
    // predator-aggregation value (nominally 0..1) and, when known, the bottom depth (metres,
    // positive below the surface). 0 when any of the three values is not a number, when the
    // bottom is shallower than the envelope's minimum depth, or when the temperature lies
    // outside the typical band (its bounds still score).
    static double habitatSuitability(std::optional<double> depth, const HabitatEnvelope& envelope, double aggregation,
                                     double chlorophyll, double sst)
    {
        return habitatSuitabilityAt(depth ? *depth : std::numeric_limits<double>::quiet_NaN(), envelope, aggregation,
                                    chlorophyll, sst);
    }
    // The same with the depth as a number, NaN where it is not known (the pixel loop's form:
    // no optional to pass).
    static double habitatSuitabilityAt(double depth, const HabitatEnvelope& envelope, double aggregation,
                                       double chlorophyll, double sst);

    // Trapezoid chlorophyll preference: 0 at and beyond the typical bounds, 1 inside the ideal
    // band, smooth steps between.
    static double waterMassPlateau(double x, double typicalMin, double idealMin, double idealMax, double typicalMax);

    // Hermite step of x between the edges; 0 when the edges are equal.
    static double smoothstep(double edge0, double edge1, double x);
};
