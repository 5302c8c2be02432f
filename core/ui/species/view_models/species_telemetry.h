#pragma once

#include <QString>

// The span of the fish guide.
class SpeciesTelemetry {
public:
    // "fish_card_opened" with "fish_id" (the species identifier).
    static void trackFishCardOpened(const QString& fishId);
};
