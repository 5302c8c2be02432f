#pragma once

#include "core/ui/navigation/view_models/navigation_services.h"

// The heads-up display as the chart drives it until the display is part of the program: it
// stays off.
class StandInHeadsUpDisplay final : public HeadsUpDisplayFeed {
    Q_OBJECT
public:
    using HeadsUpDisplayFeed::HeadsUpDisplayFeed;
    bool isEnabled() const override { return false; }
    void toggleEnabled() override {}
};
