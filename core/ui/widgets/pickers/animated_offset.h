#pragma once

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;

// A position of a picker part (a trigger's or a panel's offset from the edge) that moves to each
// new target over a fixed time and curve. A move to the target it is already heading for goes on
// undisturbed; a move while nothing shows is made at once. Notifies changed() at every step.
class AnimatedOffset final : public QObject {
    Q_OBJECT
public:
    AnimatedOffset(double initial, int durationMs, const QEasingCurve& curve, QObject* parent = nullptr);

    double value() const { return _value; }
    bool isRunning() const;
    void moveTo(double target, bool animate);

signals:
    void changed();

private:
    double _value;
    QVariantAnimation* _animation;
};
