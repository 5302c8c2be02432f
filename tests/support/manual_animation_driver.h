#pragma once

#include <QAbstractAnimation>
#include <QCoreApplication>

#include <algorithm>

// An animation clock the test moves by hand: while installed, every Qt animation (QVariant-
// and QPropertyAnimation) advances only when advanceBy() is called, so a test can stop an
// animation half-way or run it to its end without waiting for real time.
class ManualAnimationDriver final : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }

    // Time since the driver last started (Qt starts it whenever animations begin to run).
    qint64 elapsed() const override { return _now - _startedAt; }

    // Lets newly started animations register (they do so from the event loop, in two queued
    // steps), then moves the clock by `ms` and advances every running animation once.
    void advanceBy(qint64 ms)
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        _now += ms;
        advance();
        QCoreApplication::processEvents();
    }
    // Moves the clock in steps of 16 ms until `ms` have passed.
    void runFor(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 16)
            advanceBy(std::min<qint64>(16, ms - done));
    }

protected:
    void start() override
    {
        _startedAt = _now;
        QAnimationDriver::start();
    }

private:
    qint64 _now = 0;
    qint64 _startedAt = 0;
};
