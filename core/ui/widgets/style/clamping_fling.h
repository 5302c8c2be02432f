#pragma once

// The toolkit's clamping fling (Android's spline): from `position` at `velocity` (logical
// pixels per second, signed), the position slows down over duration() seconds and stops
// distance() further on. Pure.
class ClampingFling {
public:
    ClampingFling(double position, double velocity);

    double duration() const { return _duration; } // seconds
    // How far it travels in all, always ≥ 0, in the velocity's direction.
    double distance() const;
    double positionAt(double seconds) const;
    double velocityAt(double seconds) const;
    bool isDoneAt(double seconds) const { return seconds >= _duration; }

    // Flings slower than this (logical pixels per second) do not move anything.
    static constexpr double kMinVelocity = 50;
    static constexpr double kMaxVelocity = 8000;

private:
    double _position;
    double _velocity;
    double _duration = 0;
    double _distance = 0;
};
