#include "core/ui/navigation/view_models/navigation_services.h"

#include <algorithm>

double OwnLocationFeed::breadcrumbUpdateDelay(double speed)
{
    if (!(speed > 0))
        return 600;
    return std::clamp(50.0 / speed, 1.0, 600.0);
}
