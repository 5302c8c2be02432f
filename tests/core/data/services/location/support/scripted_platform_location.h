#pragma once

#include "core/data/services/location/platform_location.h"
#include "core/utils/one_event.h"

#include <memory>

// A platform location service a test scripts: whether it is on, the permission state and the
// answer to a request, what a one-shot request answers (or that it never answers), the last
// known position, and the fixes of the running updates. Counts every call.
class ScriptedPlatformLocation final : public PlatformLocation {
public:
    enum class CurrentAnswer { fix, never, error };

    ~ScriptedPlatformLocation() override
    {
        // Requests still waiting end (their answers go nowhere).
        _never->fire();
        _permissionGate->fire();
    }

    QCoro::Task<Outcome<bool>> isLocationServiceEnabled() override
    {
        ++serviceChecks;
        co_return Outcome<bool>(serviceEnabled);
    }

    QCoro::Task<Outcome<LocationPermission>> checkPermission() override
    {
        ++permissionChecks;
        if (holdPermission) {
            auto gate = _permissionGate;
            co_await gate->wait();
        }
        if (!checkError.isNull())
            co_return Failure{checkError};
        co_return Outcome<LocationPermission>(permission);
    }

    QCoro::Task<Outcome<LocationPermission>> requestPermission() override
    {
        ++permissionRequests;
        permission = answerToRequest;
        co_return Outcome<LocationPermission>(permission);
    }

    QCoro::Task<PlatformFixAnswer> currentPosition(std::chrono::milliseconds) override
    {
        ++currentRequests;
        switch (currentAnswer) {
        case CurrentAnswer::fix:
            co_return PlatformFixAnswer(currentFix);
        case CurrentAnswer::error:
            co_return Failure{QStringLiteral("no fix")};
        case CurrentAnswer::never:
            break;
        }
        auto never = _never;
        co_await never->wait();
        co_return Failure{QStringLiteral("gone")};
    }

    QCoro::Task<Outcome<std::optional<PositionFix>>> lastKnownPosition() override
    {
        ++lastKnownRequests;
        if (!lastKnownError.isNull())
            co_return Failure{lastKnownError};
        co_return Outcome<std::optional<PositionFix>>(lastKnown);
    }

    Outcome<void> startUpdates() override
    {
        ++starts;
        updating = true;
        return {};
    }

    void stopUpdates() override
    {
        ++stops;
        updating = false;
    }

    // A fix of the running updates; nothing while they are stopped.
    void deliver(const PositionFix& fix)
    {
        if (updating)
            emit positionUpdated(fix);
    }

    // Lets every held permission check go on.
    void releasePermission()
    {
        holdPermission = false;
        _permissionGate->fire();
    }

    bool serviceEnabled = true;
    LocationPermission permission = LocationPermission::whileInUse;
    // What the state becomes when the user is asked.
    LocationPermission answerToRequest = LocationPermission::whileInUse;
    // Set (even empty) to make checkPermission fail with it.
    QString checkError;
    // While set, checkPermission waits for releasePermission().
    bool holdPermission = false;
    CurrentAnswer currentAnswer = CurrentAnswer::fix;
    PositionFix currentFix;
    std::optional<PositionFix> lastKnown;
    // Set (even empty) to make lastKnownPosition fail with it.
    QString lastKnownError;
    bool updating = false;

    int serviceChecks = 0;
    int permissionChecks = 0;
    int permissionRequests = 0;
    int currentRequests = 0;
    int lastKnownRequests = 0;
    int starts = 0;
    int stops = 0;

private:
    std::shared_ptr<OneEvent> _never = std::make_shared<OneEvent>();
    std::shared_ptr<OneEvent> _permissionGate = std::make_shared<OneEvent>();
};
