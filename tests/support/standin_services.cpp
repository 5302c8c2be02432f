#include "tests/support/standin_services.h"

QCoro::Task<std::optional<OwnPositionFix>> StandInOwnLocation::currentPosition()
{
    co_return fixed;
}

QCoro::Task<std::optional<OwnPositionFix>> StandInOwnLocation::lastKnownPosition()
{
    co_return fixed;
}

QCoro::Task<bool> StandInOwnLocation::setBackgroundModeEnabled(bool enabled)
{
    // Nothing records in the background yet; the user's switch is left as stored.
    Q_UNUSED(enabled);
    co_return true;
}

QCoro::Task<bool> StandInOwnLocation::ensureLocationPermission()
{
    co_return false;
}

QCoro::Task<> StandInBreadcrumbs::load()
{
    co_return;
}
