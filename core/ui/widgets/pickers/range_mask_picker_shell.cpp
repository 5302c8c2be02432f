/*
 * Slides a trigger and a panel row past each other along the right edge of the parent. Owner
 * state, animation steps and parent resizes all end in place(), which turns distances from the
 * right and bottom edges into child geometry and then updates the input mask. The distances shown
 * now are kept apart from those a slide began with, so it can be reversed midway.
 */
#include "core/ui/widgets/pickers/range_mask_picker_shell.h"

#include "core/ui/widgets/pickers/picker_trigger_button.h"
#include "core/ui/widgets/style/curves.h"

#include <QEvent>
#include <QVariantAnimation>

#include <cmath>

RangeMaskPickerShell::RangeMaskPickerShell(std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent)
    , _trigger(new PickerTriggerButton(std::nullopt, AppIcons::kTune, AppIcon{}, false, std::move(onToggle), this))
    , _row(new QWidget(this))
    , _slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("RangeMaskPickerShell"));
    setAttribute(Qt::WA_TranslucentBackground);
    _trigger->setObjectName(QStringLiteral("RangeMaskTrigger"));
    _row->setObjectName(QStringLiteral("RangeMaskPanelRow"));
    _row->setAttribute(Qt::WA_TranslucentBackground);
    _row->setLayoutDirection(Qt::LeftToRight);
    _slide->setDuration(kAnimationMs);
    _slide->setEasingCurve(Curves::easeInOut());
    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // The target is worked out anew at each step, so a row width changed during a slide is
        // picked up without a restart. For a row 344 wide, opening runs from -364 to 0 and stands
        // at -182 when t is 0.5.
        _triggerRight = _triggerFrom + (triggerRightFor(_state.isOpen) - _triggerFrom) * t;
        _rowRight = _rowFrom + (rowRightFor(_state.isOpen) - _rowFrom) * t;
        place();
    });
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    _triggerRight = triggerRightFor(false);
    _rowRight = rowRightFor(false);
    place();
}

void RangeMaskPickerShell::setState(const State& state)
{
    const bool slides = state.isOpen != _state.isOpen;
    const bool resized = state.width != _state.width;
    // Stored before the slide starts, because its steps read the open flag and the width from
    // here.
    _state = state;
    _trigger->setActive(state.isActive);
    if (slides) {
        _slide->stop();
        // The parts leave from where they stand now, even if the previous slide was cut short.
        _triggerFrom = _triggerRight;
        _rowFrom = _rowRight;
        _slide->start();
    } else if (_slide->state() != QAbstractAnimation::Running && resized) {
        _rowRight = rowRightFor(_state.isOpen);
    }
    place();
}

QRectF RangeMaskPickerShell::rowBox() const
{
    return QRectF(kRowMargin, kRowMargin, _state.width, _state.height);
}

QRect RangeMaskPickerShell::triggerFaceGeometry() const
{
    QWidget* face = _trigger->child();
    return QRect(_trigger->mapTo(this, face->pos()), face->size());
}

QRect RangeMaskPickerShell::rowGeometry() const
{
    return _row->geometry().adjusted(kRowMargin, kRowMargin, -kRowMargin, -kRowMargin);
}

void RangeMaskPickerShell::place()
{
    const double w = width();
    const double h = height();
    // The button widget is larger than its face by the halo, so it is shifted by that much to put
    // the face itself at the wanted spot.
    const int halo = static_cast<int>(std::lround(_trigger->halo()));
    const QSize face = _trigger->child()->size();
    _trigger->move(static_cast<int>(std::lround(w - _triggerRight - face.width())) - halo,
                   static_cast<int>(std::lround(h - _state.bottom - face.height())) - halo);
    const int rowX = static_cast<int>(std::lround(w - _rowRight - _state.width));
    const int rowY = static_cast<int>(std::lround(h - _state.bottom - _state.height));
    // Rounding the size up keeps a fractional row from being cut, and the margin on both sides is
    // what rowBox() and rowGeometry() take off again.
    _row->setGeometry(rowX - kRowMargin, rowY - kRowMargin, static_cast<int>(std::ceil(_state.width)) + 2 * kRowMargin,
                      static_cast<int>(std::ceil(_state.height)) + 2 * kRowMargin);

    QRegion region = QRegion(_trigger->geometry()).united(_row->geometry()).intersected(rect());
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1); // an empty mask would mean "no mask": take nothing instead
    // Comparing first avoids resetting the mask and signalling listeners when a call leaves the
    // occupied area as it was.
    if (region != _region) {
        _region = region;
        setMask(_region);
        emit occupiedRegionChanged();
    }
}

bool RangeMaskPickerShell::eventFilter(QObject* watched, QEvent* event)
{
    // The shell is not in a layout of its own making, so it follows the parent by watching its
    // resizes; the event is still passed on.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}
