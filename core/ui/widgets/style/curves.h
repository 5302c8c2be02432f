/*
 * Builds the named curves as easing functions for Qt animations; the Bézier presets share one
 * helper, and the linear one uses Qt's own type.
 */
#pragma once

#include <QEasingCurve>

// The animation curves the interface names, as the toolkit defines them (cubic Béziers).
class Curves {
public:
    static QEasingCurve easeInOut() { return bezier(0.42, 0.0, 0.58, 1.0); }
    static QEasingCurve easeOut() { return bezier(0.0, 0.0, 0.58, 1.0); }
    static QEasingCurve easeOutCubic() { return bezier(0.215, 0.61, 0.355, 1.0); }
    static QEasingCurve easeInCubic() { return bezier(0.55, 0.055, 0.675, 0.19); }
    static QEasingCurve linear() { return QEasingCurve(QEasingCurve::Linear); }

private:
    static QEasingCurve bezier(double x1, double y1, double x2, double y2)
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // The spline starts at (0, 0) implicitly, and ending its one segment at (1, 1) makes it a
        // complete curve.
        curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
        return curve;
    }
};
