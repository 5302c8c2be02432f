/*
 * Writes the particle settings as one JSON object, which becomes the "particles" entry of the boot
 * object; a setting added to the class reaches the page only when it is listed here too.
 */
#include "core/ui/map/page/map_particle_config.h"

nlohmann::ordered_json MapParticleConfig::toBootJson()
{
    return nlohmann::ordered_json{
        {"particleCount", kParticleCount},
        {"speedFactor", kSpeedFactor},
        {"referenceZoom", kReferenceZoom},
        {"minAge", kMinAge},
        {"maxAge", kMaxAge},
        {"tailLength", kTailLength},
        {"tailStride", kTailStride},
        {"globeFadeInStart", kGlobeFadeInStart},
        {"globeFadeInEnd", kGlobeFadeInEnd},
        {"fadeOutStart", kFadeOutStart},
        {"fadeOutEnd", kFadeOutEnd},
        {"numAlphaBuckets", kNumAlphaBuckets},
    };
}
