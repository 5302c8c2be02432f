#pragma once

#include <nlohmann/json.hpp>

// Settings of the currents particle animation of the map page.
class MapParticleConfig {
public:
    static constexpr int kParticleCount = 1200;
    // Speed scale at the reference zoom; each zoom level above it halves the scale.
    static constexpr double kSpeedFactor = 60000.0;
    static constexpr double kReferenceZoom = 6.0;
    // Particle lives in frames are drawn from kMinAge to kMaxAge - 1.
    static constexpr int kMinAge = 50;
    static constexpr int kMaxAge = 150;
    static constexpr int kTailLength = 8;
    static constexpr int kTailStride = 6;
    static constexpr double kGlobeFadeInStart = 4.5;
    static constexpr double kGlobeFadeInEnd = 6.0;
    static constexpr double kFadeOutStart = 9.0;
    static constexpr double kFadeOutEnd = 11.5;
    static constexpr int kNumAlphaBuckets = 12;

    static nlohmann::ordered_json toBootJson();
};
