/*
 * Drives a bottom sheet by one number, its share of the area's height, kept in `_extent`: drags,
 * wheel steps, flings and animations change it, place() turns it into geometry and layOut()
 * divides that between header and scrolled body. `_logic` decides when a size or a request means
 * closing. Pointer input comes through an application-wide event filter, so presses on child views
 * and outside the sheet are seen too. Coroutines wait for an animation or drag to end and must
 * check the shared `_alive` flag after each wait, because the sheet may be gone by then.
 */
#include "core/ui/widgets/sheets/dismissible_bottom_sheet.h"

#include "core/ui/widgets/controls/window_overlay.h"
#include "core/ui/widgets/sheets/dynamic_sticky_header.h"
#include "core/ui/widgets/sheets/sheet_container.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/clamping_fling.h"
#include "core/ui/widgets/style/curves.h"
#include "core/utils/async/detach.h"
#include "core/utils/one_event.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Velocity is read from the pointer samples of this last stretch of time.
constexpr qint64 kVelocityWindowMs = 100;

// The panel's upward shadow, painted outside the panel by a sibling under it that takes no
// pointer input.
class SheetShadow final : public QWidget {
public:
    SheetShadow(QWidget* sheet, QWidget* area) : QWidget(area), _sheet(sheet)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_sheet || _sheet->height() <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Sheet and shadow are both children of the area, so subtracting the shadow's position
        // gives the sheet's rectangle in painter coordinates: a sheet at x 300 with its shadow at
        // x 280 is drawn at 20.
        SheetContainer::paintShadow(painter, QRectF(_sheet->geometry().translated(-pos())), _sheet);
    }

private:
    // Guarded, because the shadow belongs to the area and its deferred deletion can come after the
    // sheet is gone.
    QPointer<QWidget> _sheet;
};

// Also true for spin boxes and sliders, which use a mouse drag themselves. A read-only line edit
// does not count, but a read-only QTextEdit does.
bool isTextEditor(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
           || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget);
}

bool insideAnOverlay(const QWidget* widget)
{
    for (const QObject* node = widget; node; node = node->parent()) {
        if (qobject_cast<const WindowOverlay*>(node))
            return true;
    }
    return false;
}

} // namespace

// One run of the size animation: whoever waits for it learns whether it ran to its end.
struct DismissibleBottomSheet::AnimationRun {
    OneEvent ended;
    // Set before `ended` fires when the animation reaches its end; a stopped run leaves it false.
    bool completed = false;
};

// `_options` must stay declared before `_logic` and `_extent`, which are initialised from it after
// the argument has been moved away. The sheet starts at the minimum size and grows once
// animateOpen() runs.
DismissibleBottomSheet::DismissibleBottomSheet(Options options, QWidget* area)
    : QWidget(area)
    , _options(std::move(options))
    , _logic(_options.openToPreview)
    , _extent(DismissibleSheetLogic::kMinSize, _options.maxSize, DismissibleSheetLogic::kMinSize)
    , _area(area)
    , _sizeAnimation(new QVariantAnimation(this))
    , _flingAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("DismissibleBottomSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    _shadow = new SheetShadow(this, area);
    _container = new SheetContainer(this);
    // Without a header an empty widget stands in, so measuring and layout need no null check.
    _header = new DynamicStickyHeader(_options.header ? _options.header : new QWidget, _container);
    _viewport = new QWidget(_container);
    _content = new QWidget(_viewport);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* sliver : _options.slivers)
        column->addWidget(sliver);
    _bottomPadding = new QWidget(_content);
    column->addWidget(_bottomPadding);
    // Takes the spare height when the body is shorter than the viewport, so the slivers stay
    // together at the top.
    column->addStretch(1);

    connect(_sizeAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setSize(v.toDouble()); });
    connect(_sizeAnimation, &QVariantAnimation::finished, this, [this] {
        // The run is taken out before it fires, so a waiter that resumes and starts another
        // animation does not have its new run cleared here.
        if (auto run = std::exchange(_sizeRun, nullptr)) {
            run->completed = true;
            run->ended.fire();
        }
    });

    area->installEventFilter(this);
    qApp->installEventFilter(this);
    place();
    _shadow->show();
    _shadow->stackUnder(this);
    show();
    raise();
    // raise() moves only the sheet, so the shadow is stacked again to lie directly beneath it with
    // no sibling between.
    _shadow->stackUnder(this);
    // After the first frame, as the toolkit's post-frame callback.
    QTimer::singleShot(0, this, [this] { detach(animateOpen(), QStringLiteral("bottom sheet opening")); });
}

DismissibleBottomSheet::~DismissibleBottomSheet()
{
    shutDown();
}

void DismissibleBottomSheet::closeLater()
{
    // A call already queued by callOnDismiss() reads these options when it runs, so emptying them
    // silences that one as well.
    _options.onDismiss = {};
    _options.onClosedByUser = {};
    _options.onOpened = {};
    stopSizeAnimation();
    _flingAnimation->stop();
    shutDown();
    hide();
    deleteLater();
}

// Runs a second time from the destructor after closeLater(); the waits are then already taken and
// only the shadow's hiding and deferred deletion may repeat. The flag falls before the events
// fire, so that a resumed waiter reads false and leaves the sheet alone.
void DismissibleBottomSheet::shutDown()
{
    qApp->removeEventFilter(this);
    *_alive = false;
    // Waiting steps resume, see that the sheet is gone and stop; no callback is called.
    if (auto run = std::exchange(_sizeRun, nullptr))
        run->ended.fire();
    if (auto end = std::exchange(_dragEnd, nullptr))
        end->fire();
    // A sibling: deleted with the area if the area is going, else after this sheet.
    if (_shadow) {
        _shadow->hide();
        _shadow->deleteLater();
    }
}

// Anchors the sheet to the bottom-right corner. With an area of 1200 by 800, a size of 0.45 and a
// scaled width of 500, the height is 360 and the sheet's top-left corner lies at (700, 440).
void DismissibleBottomSheet::place()
{
    if (!_area)
        return;
    const int areaWidth = _area->width();
    const int areaHeight = _area->height();
    _extent.setAreaHeight(areaHeight);
    const int w = std::min(areaWidth, static_cast<int>(std::lround(AppScale::of(_area, 500))));
    const int h = static_cast<int>(std::lround(_extent.size() * areaHeight));
    setGeometry(areaWidth - w, areaHeight - h, w, h);
    const int room = static_cast<int>(SheetContainer::shadowRoom(this));
    if (_shadow) {
        // Room is added on the left, top and right but not below, where the sheet ends at the
        // area's edge.
        _shadow->setGeometry(geometry().adjusted(-room, -room, room, 0));
        _shadow->update();
    }
    // Called directly because setGeometry() brings no resize event when the size is unchanged, and
    // delays it while the sheet is hidden, though the area's height or the insets may differ.
    layOut();
}

void DismissibleBottomSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// The header keeps its full height even when the sheet is lower: in a sheet 100 high, a header of
// 120 is cut off at the bottom and the viewport gets height 0. The body is then moved up inside
// the viewport by the scroll offset.
void DismissibleBottomSheet::layOut()
{
    const int w = width();
    _container->setGeometry(rect());
    const int headerHeight = std::min(height(), _header->heightFor(w));
    _header->setGeometry(0, 0, w, _header->heightFor(w));
    const int viewportHeight = std::max(0, height() - headerHeight);
    _viewport->setGeometry(0, headerHeight, w, viewportHeight);
    const double padding = AppScale::keyboardInset(this) + AppScale::bottomSafeAreaInset(this) + AppScale::of(this, 20);
    _bottomPadding->setFixedHeight(static_cast<int>(std::lround(padding)));
    QLayout* column = _content->layout();
    // Wrapped text needs more height at a smaller width, which the plain size hint would not show.
    const int contentHeight = column->hasHeightForWidth() ? column->totalHeightForWidth(w)
                                                          : column->totalSizeHint().height();
    // A body of 900 in a viewport of 400 leaves 500 to scroll.
    _extent.setMaxScroll(contentHeight - viewportHeight);
    _content->setGeometry(0, -static_cast<int>(std::lround(_extent.scrollOffset())), w,
                          std::max(contentHeight, viewportHeight));
}

void DismissibleBottomSheet::setSize(double size)
{
    if (!_extent.setSize(size))
        return;
    place();
    sizeChanged();
}

// To be called after each change of size, since the close threshold is tested here. Both
// animations stop first, so that no later step moves a sheet that has begun to close this way.
void DismissibleBottomSheet::sizeChanged()
{
    if (_logic.sizeChanged(_extent.size())) {
        stopSizeAnimation();
        _flingAnimation->stop();
        callOnDismiss(true);
    }
}

// The first call wins and fixes `byUser`; a later one, from another way of closing, is dropped.
void DismissibleBottomSheet::callOnDismiss(bool byUser)
{
    if (_dismissCalled)
        return;
    _dismissCalled = true;
    // From the event loop, so the owner may delete the sheet in `onDismiss` whatever the sheet
    // was doing (a drag, a fling, an animation step). A sheet removed before then calls nothing.
    QTimer::singleShot(0, this, [this, byUser] {
        // Copies: the owner may delete the sheet, and the options with it, in `onDismiss`.
        const auto onDismiss = _options.onDismiss;
        const auto onClosedByUser = byUser ? _options.onClosedByUser : std::function<void()>();
        if (onDismiss)
            onDismiss(); // nothing of the sheet is used after this
        if (onClosedByUser)
            onClosedByUser();
    });
}

void DismissibleBottomSheet::measureHeader()
{
    if (_logic.setMeasuredHeader(_header->naturalHeight(width()))) {
        // The height is dereferenced only once the logic has accepted the measurement.
        _header->setPinnedHeight(*_logic.headerHeight());
        layOut();
    }
}

// Starts from the current size and ends any earlier run, whose waiter then gets false. After the
// wait only the local `alive` and `run` are read, because the sheet itself may have been deleted.
QCoro::Task<bool> DismissibleBottomSheet::animateSize(double target, int durationMs, QEasingCurve curve)
{
    stopSizeAnimation();
    auto alive = _alive;
    auto run = std::make_shared<AnimationRun>();
    // Registered before start(), so that an animation ending at once still finds its run.
    _sizeRun = run;
    _sizeAnimation->setStartValue(_extent.size());
    _sizeAnimation->setEndValue(target);
    _sizeAnimation->setDuration(durationMs);
    _sizeAnimation->setEasingCurve(curve);
    _sizeAnimation->start();
    co_await run->ended.wait();
    co_return *alive && run->completed;
}

void DismissibleBottomSheet::stopSizeAnimation()
{
    // The run is taken out before stop(), so a `finished` signal sent by the stop finds no run and
    // cannot mark this one as completed.
    if (auto run = std::exchange(_sizeRun, nullptr)) {
        _sizeAnimation->stop();
        run->ended.fire();
    }
}

// Returns at once when no drag is under way. Waiters during the same drag share one event, and the
// local copy keeps it alive after endDrag() has cleared the member.
QCoro::Task<> DismissibleBottomSheet::waitForDragEnd()
{
    if (!_dragging)
        co_return;
    if (!_dragEnd)
        _dragEnd = std::make_shared<OneEvent>();
    auto end = _dragEnd;
    co_await end->wait();
}

QCoro::Task<> DismissibleBottomSheet::animateOpen()
{
    auto alive = _alive;
    if (_logic.isDismissing())
        co_return; // closed before it began to open
    measureHeader();
    const double target = _logic.openTarget(_options.openToPreview, _options.previewSize, _extent.areaHeight());
    const bool completed = co_await animateSize(target, kOpenMs, Curves::easeOutCubic());
    if (!*alive)
        co_return;
    // Only a drag holds the opening back. When something else stops the animation, such as a
    // growth to the preview size, the step goes straight on and the sheet counts as open unless it
    // is closing.
    if (!completed && _dragging) {
        co_await waitForDragEnd();
        if (!*alive)
            co_return;
    }
    if (_logic.isDismissing())
        co_return;
    _logic.markOpened();
    // The copy lives in the coroutine frame: closeLater() may empty the option while the
    // callback's task is still suspended, and a lambda coroutine reads its captures from the
    // function object.
    if (const auto onOpened = _options.onOpened)
        co_await onOpened();
}

QCoro::Task<> DismissibleBottomSheet::animateToPreview()
{
    if (_logic.isDismissing() || !DismissibleSheetLogic::growsToPreview(_extent.size(), _options.previewSize))
        co_return;
    co_await animateSize(_options.previewSize, kOpenMs, Curves::easeOutCubic());
}

void DismissibleBottomSheet::dismiss()
{
    // `wasOpened` describes the moment of the request and travels through the closing animation to
    // callOnDismiss() as `byUser`. A repeated request that may not proceed ends here.
    const DismissibleSheetLogic::Dismissal dismissal = _logic.dismiss();
    if (!dismissal.proceed)
        return;
    _flingAnimation->stop();
    if (_area && isVisible() && _extent.areaHeight() > 0)
        detach(dismissAnimated(dismissal.wasOpened), QStringLiteral("bottom sheet closing"));
    else
        callOnDismiss(false);
}

// The owner is told of the close whether or not the animation reached its end; a stop during a
// drag only puts this off until the drag is over.
QCoro::Task<> DismissibleBottomSheet::dismissAnimated(bool wasOpened)
{
    auto alive = _alive;
    const bool completed = co_await animateSize(DismissibleSheetLogic::kMinSize, kCloseMs, Curves::easeInCubic());
    if (!*alive)
        co_return;
    if (!completed && _dragging) {
        co_await waitForDragEnd();
        if (!*alive)
            co_return;
    }
    callOnDismiss(wasOpened);
}

void DismissibleBottomSheet::setOpenToPreview(bool openToPreview)
{
    // The old and new `dismissRequested` are the same value here, so this call can report no new
    // request to close.
    const auto action = _logic.fieldsChanged(_options.dismissRequested, _options.dismissRequested, openToPreview);
    _options.openToPreview = openToPreview;
    keyboardStep();
    if (action == DismissibleSheetLogic::FieldAction::growToPreview)
        detach(animateToPreview(), QStringLiteral("bottom sheet preview"));
}

void DismissibleBottomSheet::setDismissRequested(bool dismissRequested)
{
    // The previous value goes along too, so that a rebuild repeating the same request can be told
    // from a new one.
    const auto action = _logic.fieldsChanged(_options.dismissRequested, dismissRequested, _options.openToPreview);
    _options.dismissRequested = dismissRequested;
    if (action == DismissibleSheetLogic::FieldAction::dismiss)
        dismiss();
    else if (action == DismissibleSheetLogic::FieldAction::growToPreview)
        detach(animateToPreview(), QStringLiteral("bottom sheet preview"));
}

void DismissibleBottomSheet::setMaxSize(double maxSize)
{
    _options.maxSize = maxSize;
    if (_extent.setMaxSize(maxSize)) {
        place();
        sizeChanged();
    }
}

void DismissibleBottomSheet::keyboardStep()
{
    const auto animation = _logic.keyboardStep(AppScale::keyboardInset(this), _options.keyboardAware, isVisible(),
                                               _extent.size(), _options.maxSize);
    if (!animation)
        return;
    // The check is made again when the queued call runs, as the sheet may have begun to close by
    // then. The context object covers deletion, while `alive` also covers the time between
    // closeLater() and the deletion.
    auto alive = _alive;
    QTimer::singleShot(0, this, [this, alive, target = animation->target, ms = animation->durationMs] {
        if (!*alive || _logic.isDismissing() || !isVisible())
            return;
        detach(animateSize(target, ms, Curves::easeOut()), QStringLiteral("bottom sheet keyboard"));
    });
}

bool DismissibleBottomSheet::isInside(const QWidget* widget) const
{
    return widget == this || isAncestorOf(widget);
}

// A press beside the area, or on an overlay lying over it, does not close the sheet.
bool DismissibleBottomSheet::isOutsideTapTarget(const QWidget* widget) const
{
    return _area && !isInside(widget) && (widget == _area || _area->isAncestorOf(widget)) && !insideAnOverlay(widget);
}

// Walks up from the pressed widget, because the press often lands on an inner child of an editor,
// such as its viewport. A null widget, left when the pressed one was deleted, allows the drag.
bool DismissibleBottomSheet::handlesDragsFrom(const QWidget* widget) const
{
    for (const QWidget* node = widget; node && node != this; node = node->parentWidget()) {
        if (isTextEditor(node))
            return false;
    }
    return true;
}

void DismissibleBottomSheet::startDrag(QWidget* pressed)
{
    // Must be set before the animation is stopped: the opening or closing step resumed by that
    // stop reads it to decide whether to wait for the drag's end.
    _dragging = true;
    stopSizeAnimation();
    _flingAnimation->stop();
    if (pressed) {
        // The view under the pointer loses its press: a release far outside it, so that it
        // neither taps nor stays pressed.
        _sendingCancel = true;
        const QPointF far(-1e6, -1e6);
        QMouseEvent cancel(QEvent::MouseButtonRelease, far, pressed->mapToGlobal(far), Qt::LeftButton, Qt::NoButton,
                           Qt::NoModifier);
        // The application filter sees this event as well; without `_sendingCancel` it would take
        // it for the real release and end the drag that has just begun.
        QApplication::sendEvent(pressed, &cancel);
        _sendingCancel = false;
    }
}

void DismissibleBottomSheet::dragBy(double deltaDown)
{
    switch (_extent.drag(deltaDown)) {
    case SheetExtent::Moved::size:
        place();
        sizeChanged();
        break;
    case SheetExtent::Moved::content:
        // The sheet keeps its geometry here, so moving the body is enough and the close check is
        // not needed.
        layOut();
        break;
    case SheetExtent::Moved::nothing:
        break;
    }
}

// Speed is taken between the oldest and newest kept samples: from y 500 to 440 in 50 ms is -60 /
// 50 * 1000 = -1200 pixels a second, upwards. Fewer than two samples, or equal times, which would
// divide by zero, give 0 and no fling.
void DismissibleBottomSheet::endDrag()
{
    _dragging = false;
    double velocityDown = 0;
    if (_samples.size() >= 2) {
        const Sample& first = _samples.first();
        const Sample& last = _samples.last();
        if (last.ms > first.ms)
            velocityDown = (last.y - first.y) / double(last.ms - first.ms) * 1000.0;
    }
    _samples.clear();
    if (auto end = std::exchange(_dragEnd, nullptr))
        end->fire();
    if (std::abs(velocityDown) >= ClampingFling::kMinVelocity && !_logic.isDismissing())
        fling(std::clamp(velocityDown, -ClampingFling::kMaxVelocity, ClampingFling::kMaxVelocity));
}

void DismissibleBottomSheet::fling(double velocityDown)
{
    // In scroll terms a positive velocity moves forward: the sheet grows or the body scrolls.
    const double velocity = -velocityDown;
    _flingAnimation->stop();
    // The animation object is reused, so the handler of the previous fling has to go or both would
    // move the sheet.
    _flingAnimation->disconnect(this);
    const bool contentScrolled = _extent.scrollOffset() > 0;
    // A downward fling first scrolls a scrolled body back, and an upward one scrolls the body only
    // when the sheet is at its maximum; otherwise the sheet itself is resized.
    const bool scrollContent = (velocity < 0 && contentScrolled) || (velocity > 0 && _extent.isAtMax());
    auto flingContent = [this](double v) {
        const ClampingFling motion(_extent.scrollOffset(), v);
        _flingAnimation->stop();
        _flingAnimation->disconnect(this);
        _flingAnimation->setStartValue(0.0);
        // The animated value is elapsed time in milliseconds, not a position: a motion of 0.8 s
        // runs evenly from 0 to 800, and at 200 the position is asked for 0.2 s. This is why the
        // curve has to be linear.
        _flingAnimation->setEndValue(motion.duration() * 1000.0);
        _flingAnimation->setDuration(std::max(1, static_cast<int>(std::lround(motion.duration() * 1000.0))));
        _flingAnimation->setEasingCurve(QEasingCurve::Linear);
        connect(_flingAnimation, &QVariantAnimation::valueChanged, this, [this, motion](const QVariant& ms) {
            if (!_extent.setScrollOffset(motion.positionAt(ms.toDouble() / 1000.0)))
                _flingAnimation->stop();
            layOut();
        });
        _flingAnimation->start();
    };
    if (scrollContent) {
        flingContent(velocity);
        return;
    }
    const ClampingFling motion(_extent.pixels(), velocity);
    // Holds the previous position between steps, since the extent is moved by differences: from
    // 300 to 312 adds 12.
    auto last = std::make_shared<double>(_extent.pixels());
    _flingAnimation->setStartValue(0.0);
    _flingAnimation->setEndValue(motion.duration() * 1000.0);
    _flingAnimation->setDuration(std::max(1, static_cast<int>(std::lround(motion.duration() * 1000.0))));
    _flingAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(_flingAnimation, &QVariantAnimation::valueChanged, this,
            [this, motion, last, velocity, flingContent](const QVariant& ms) {
                const double seconds = ms.toDouble() / 1000.0;
                const double position = motion.positionAt(seconds);
                const double delta = position - *last;
                *last = position;
                if (_extent.addPixels(delta)) {
                    place();
                    // The size check may start the close and resume waiting code, so the flag is
                    // copied beforehand and tested before the sheet is touched again.
                    auto alive = _alive;
                    sizeChanged();
                    if (!*alive || _logic.isDismissing())
                        return;
                }
                if ((velocity > 0 && _extent.isAtMax()) || (velocity < 0 && _extent.isAtMin())) {
                    // The body takes over at the speed left at this moment. It does so from the
                    // event loop, because flingContent() disconnects this very handler, which is
                    // still running.
                    const double remaining = motion.velocityAt(seconds);
                    _flingAnimation->stop();
                    // Carry on into the body, so it does not look as if the list had nothing more.
                    if (velocity > 0 && std::abs(remaining) >= ClampingFling::kMinVelocity)
                        QTimer::singleShot(0, this, [flingContent, remaining] { flingContent(remaining); });
                }
            });
    _flingAnimation->start();
}

bool DismissibleBottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _area && event->type() == QEvent::Resize) {
        place();
        keyboardStep();
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events of other windows, such as popups, are ignored, as is the release that startDrag()
    // sends itself.
    if (!widget || _sendingCancel || widget->window() != window())
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (isInside(widget)) {
            if (_pressedInside)
                return false; // the same press offered to a parent
            // A press holds a running fling where it is, while a size animation goes on until the
            // press becomes a drag.
            _flingAnimation->stop();
            _pressedInside = true;
            _pressTarget = widget;
            _pressGlobal = _lastGlobal = mouse->globalPosition();
            _samples = {{static_cast<qint64>(mouse->timestamp()), mouse->globalPosition().y()}};
        } else if (isOutsideTapTarget(widget) && !_outsidePress) {
            _outsidePress = true;
            _outsidePressGlobal = mouse->globalPosition();
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF global = mouse->globalPosition();
        if (_outsidePress && QLineF(global, _outsidePressGlobal).length() > kTapSlop)
            _outsidePress = false; // a drag of the map, not a tap
        if (!_pressedInside)
            return false;
        if (!(mouse->buttons() & Qt::LeftButton)) {
            _pressedInside = false;
            return false;
        }
        if (!_dragging) {
            // Only vertical movement counts: 3 pixels leave the press to the child, 4 start a
            // drag.
            if (std::abs(global.y() - _pressGlobal.y()) < kDragSlop || _logic.isDismissing()
                || !handlesDragsFrom(_pressTarget))
                return false;
            startDrag(_pressTarget);
            // The drag is measured from here, not from the press, so the sheet does not jump:
            // pressed at 500 and started at 495, a move to 490 shifts it by 5, not 10.
            _lastGlobal = global;
            _samples = {{static_cast<qint64>(mouse->timestamp()), global.y()}};
            return true;
        }
        const double deltaDown = global.y() - _lastGlobal.y();
        _lastGlobal = global;
        _samples.append({static_cast<qint64>(mouse->timestamp()), global.y()});
        // Old samples are dropped to keep the speed recent, but two stay even when they lie
        // further apart, as endDrag() needs a pair.
        while (_samples.size() > 2 && _samples.last().ms - _samples.first().ms > kVelocityWindowMs)
            _samples.removeFirst();
        dragBy(deltaDown);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (_outsidePress && !isInside(widget)) {
            _outsidePress = false;
            if (QLineF(mouse->globalPosition(), _outsidePressGlobal).length() <= kTapSlop)
                dismiss();
            // The release is passed on, so the tap that closes the sheet also reaches whatever was
            // tapped.
            return false;
        }
        if (!_pressedInside)
            return false;
        _pressedInside = false;
        if (_dragging) {
            // The release is sampled too, so that a pause before letting go, which brings no
            // moves, lowers the speed.
            _samples.append({static_cast<qint64>(mouse->timestamp()), mouse->globalPosition().y()});
            while (_samples.size() > 2 && _samples.last().ms - _samples.first().ms > kVelocityWindowMs)
                _samples.removeFirst();
            endDrag();
            // Held back from the child, which already had its release when the drag began.
            return true;
        }
        return false;
    }
    case QEvent::Wheel: {
        if (!isInside(widget) || _logic.isDismissing() || _dragging)
            return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Without pixel deltas, one notch of 120 counts as 48 pixels; a positive value acts like a
        // drag downwards.
        const double deltaDown = !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y()
                                                               : wheel->angleDelta().y() / 120.0 * 48.0;
        // The wheel scrolls and resizes like a drag but never closes the sheet: it stops at the
        // header's height (or where the sheet already was, when lower).
        const double floor = std::min(_extent.size(), _logic.headerFraction(_extent.areaHeight()));
        double allowed = deltaDown;
        // The limit applies only with the body at its top, where a downward step would shrink the
        // sheet. At size 0.5 with a floor of 0.2 in an area of 800, at most 240 pixels are let
        // through.
        if (deltaDown > 0 && _extent.scrollOffset() <= 0)
            allowed = std::min(deltaDown, std::max(0.0, (_extent.size() - floor) * _extent.areaHeight()));
        _flingAnimation->stop();
        dragBy(allowed);
        return true;
    }
    default:
        return false;
    }
}
