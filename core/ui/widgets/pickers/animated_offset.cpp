/*
 * Holds a number that moves to a target at once or through a QVariantAnimation; _value is stored
 * before changed() is emitted, so listeners read the new one.
 */
#include "core/ui/widgets/pickers/animated_offset.h"

#include <QVariantAnimation>

AnimatedOffset::AnimatedOffset(double initial, int durationMs, const QEasingCurve& curve, QObject* parent)
    : QObject(parent), _value(initial), _animation(new QVariantAnimation(this))
{
    _animation->setDuration(durationMs);
    _animation->setEasingCurve(curve);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _value = v.toDouble();
        emit changed();
    });
}

bool AnimatedOffset::isRunning() const
{
    return _animation->state() == QAbstractAnimation::Running;
}

void AnimatedOffset::moveTo(double target, bool animate)
{
    // Asking again for the target already under way must not restart the easing curve.
    if ((isRunning() && _animation->endValue().toDouble() == target) || (!isRunning() && _value == target))
        return;
    _animation->stop();
    if (!animate) {
        _value = target;
        emit changed();
        return;
    }
    // Starting from _value lets a new target take over in mid-move.
    _animation->setStartValue(_value);
    _animation->setEndValue(target);
    _animation->start();
}
