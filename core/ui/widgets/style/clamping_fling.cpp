#include "core/ui/widgets/style/clamping_fling.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFriction = 0.015;
constexpr double kDecelerationRate = 2.358201815; // ln(0.78) / ln(0.9)
constexpr double kInflexion = 0.35;
// Gravity × inches per metre × pixels per inch × the physical coefficient 0.84.
constexpr double kScaledFriction = kFriction * 9.80665 * 39.37 * 160.0 * 0.84;

// How far along the fling is after a share t of its duration, and how fast it goes then.
double distanceShare(double t)
{
    return 1.2 * t * t * t - 3.27 * t * t + 3.065 * t;
}
double velocityShare(double t)
{
    return 3.6 * t * t - 6.54 * t + 3.065;
}

} // namespace

ClampingFling::ClampingFling(double position, double velocity) : _position(position), _velocity(velocity)
{
    const double speed = std::abs(velocity);
    if (speed <= 0)
        return;
    _duration = std::exp(std::log(kInflexion * speed / kScaledFriction) / (kDecelerationRate - 1.0));
    _distance = speed * _duration / 3.065;
}

double ClampingFling::distance() const
{
    return _distance * distanceShare(1.0);
}

double ClampingFling::positionAt(double seconds) const
{
    if (_duration <= 0)
        return _position;
    const double t = std::clamp(seconds / _duration, 0.0, 1.0);
    return _position + _distance * distanceShare(t) * (_velocity < 0 ? -1 : 1);
}

double ClampingFling::velocityAt(double seconds) const
{
    if (_duration <= 0)
        return 0;
    const double t = std::clamp(seconds / _duration, 0.0, 1.0);
    return _distance * velocityShare(t) * (_velocity < 0 ? -1 : 1) / _duration;
}
