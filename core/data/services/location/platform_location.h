#pragma once

#include "core/data/models/position_fix.h"
#include "core/utils/outcome.h"
#include "core/utils/typed_outcome.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

// The platform's answer to "may this application read positions?".
enum class LocationPermission { denied, deniedForever, whileInUse, always, unableToDetermine };

// A one-shot position request that got no fix within its time.
struct PositionTimedOut {
    QString toString() const { return QStringLiteral("timed out"); }
};

// The answer to a one-shot position request: a fix, a time-out, or another failure (a Failure
// with its cause).
using PlatformFixAnswer = TypedOutcome<PositionFix, PositionTimedOut>;

// The platform's location service as the own location service uses it: permission, one
// current position, the last known position and a stream of updates. The desktop has
// QtPlatformLocation over Qt Positioning; tests script one.
//
// Failures are answers, never exceptions. Everything runs on the owner's thread.
class PlatformLocation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the platform has a location service that is switched on.
    virtual QCoro::Task<Outcome<bool>> isLocationServiceEnabled() = 0;
    virtual QCoro::Task<Outcome<LocationPermission>> checkPermission() = 0;
    // Asks the user, where the platform asks at all.
    virtual QCoro::Task<Outcome<LocationPermission>> requestPermission() = 0;
    // One position at the best accuracy, within `timeout`.
    virtual QCoro::Task<PlatformFixAnswer> currentPosition(std::chrono::milliseconds timeout) = 0;
    // The newest position the platform still holds, or none.
    virtual QCoro::Task<Outcome<std::optional<PositionFix>>> lastKnownPosition() = 0;
    // Starts positionUpdated at the best accuracy, without a distance filter.
    virtual Outcome<void> startUpdates() = 0;
    // Stops positionUpdated; no update arrives after it returns.
    virtual void stopUpdates() = 0;

signals:
    // A position of the running updates.
    void positionUpdated(const PositionFix& fix);
    // The running updates failed; they may go on.
    void updatesFailed(const QString& error);
};
