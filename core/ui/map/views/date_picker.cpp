#include "core/ui/map/views/date_picker.h"

#include "core/l10n/localization_scope.h"
#include "core/l10n/skeleton_date_format.h"
#include "core/ui/map/view_models/hourly_slot_labels.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/widgets/pickers/animated_offset.h"
#include "core/ui/widgets/pickers/picker_close_button.h"
#include "core/ui/widgets/pickers/picker_option_button.h"
#include "core/ui/widgets/pickers/picker_trigger_button.h"
#include "core/ui/widgets/pickers/picker_trigger_row.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/clamping_fling.h"
#include "core/ui/widgets/style/curves.h"
#include "core/ui/widgets/style/info_text_style.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr double kHalo = 2;
// Movement before a press on the strip becomes a drag (logical pixels).
constexpr double kDragSlop = 4;
// Pointer samples older than this do not count towards a fling's velocity (ms).
constexpr qint64 kVelocityWindowMs = 100;

int px(double v)
{
    return int(std::lround(v));
}

// The pill over the wheel: the full date of the slot under the centre line.
class DatePill final : public QWidget {
public:
    explicit DatePill(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    void setText(const QString& text)
    {
        _text = text;
        const TextStyle style = InfoTextStyle::of(this, std::nullopt, 600);
        const QMarginsF pad = InfoTextStyle::pillPadding(this);
        const QFontMetricsF metrics(style.font());
        resize(px(metrics.horizontalAdvance(_text) + pad.left() + pad.right() + 1),
               px(metrics.height() + pad.top() + pad.bottom()));
        setVisible(!_text.isEmpty());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        InfoTextStyle::pillDecoration().paint(painter, rect());
        const TextStyle style = InfoTextStyle::of(this, std::nullopt, 600);
        const QMarginsF pad = InfoTextStyle::pillPadding(this);
        painter.setFont(style.font());
        painter.setPen(style.colorOr(Qt::black));
        // Absolute: the pill's text reads from its left, whatever the language's direction (a
        // painter on a view flips a plain left alignment by the application's direction).
        painter.drawText(QRectF(rect()).marginsRemoved(pad),
                         Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine, _text);
    }

private:
    QString _text;
};

} // namespace

DatePicker::DatePicker(MapViewModel& map, QWidget* stack)
    : QWidget(stack)
    , _map(map)
    , _state(map)
    , _strip(new QWidget(this))
    , _wheel(new QWidget(_strip))
    , _tapLayer(new QWidget(_strip))
    , _pill(new DatePill(_strip))
    , _close(new PickerCloseButton([this] { _state.toggleOpen(); }, _strip))
    , _triggerRight(new AnimatedOffset(-150, kSlideMs, Curves::easeInOut(), this))
    , _stripRight(new AnimatedOffset(-560 - 20, kSlideMs, Curves::easeInOut(), this))
    , _switchSlide(new QVariantAnimation(this))
    , _scroll(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("DatePicker"));
    _strip->setObjectName(QStringLiteral("DatePickerStrip"));
    _wheel->setObjectName(QStringLiteral("DatePickerWheel"));
    _tapLayer->setObjectName(QStringLiteral("DatePickerTapLayer"));
    // The wheel runs left to right in every language: oldest on the left.
    for (QWidget* view : {_strip, _wheel, _tapLayer})
        view->setLayoutDirection(Qt::LeftToRight);
    _wheel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _tapLayer->installEventFilter(this);
    _tapLayer->setMouseTracking(false);

    _switchSlide->setDuration(kTriggerSwitchMs);
    _switchSlide->setEasingCurve(Curves::easeInOut());
    connect(_triggerRight, &AnimatedOffset::changed, this, &DatePicker::place);
    connect(_stripRight, &AnimatedOffset::changed, this, &DatePicker::place);
    connect(_switchSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _triggerSwitch = v.toDouble();
        place();
    });
    connect(_switchSlide, &QVariantAnimation::finished, this, [this] {
        if (_leavingTrigger)
            _leavingTrigger->deleteLater();
        _leavingTrigger = nullptr;
        place();
    });
    connect(_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toDouble()); });
    connect(_scroll, &QVariantAnimation::finished, this, [this] {
        if (_state.isAnimating()) {
            _state.setAnimating(false);
            _lastItem = currentItem();
        }
    });

    _geometry = DatePickerGeometry::forWindow(AppScale::of(this, 1), window() ? window()->width() : 560);
    _stripRight->moveTo(-_geometry.stripWidth - 20, false);
    connect(&_map, &MapViewModel::changed, this, &DatePicker::sync);
    if (const LocalizationScope* scope = LocalizationScope::nearest(stack))
        connect(scope, &LocalizationScope::catalogueChanged, this, [this] {
            rebuildSlots();
            syncTrigger();
        });
    if (stack)
        stack->installEventFilter(this);
    sync();
}

DatePicker::~DatePicker() = default;

QString DatePicker::localeName() const
{
    const LocalizationScope* scope = LocalizationScope::nearest(this);
    return scope ? scope->locale().toString() : QStringLiteral("en");
}

QStringList DatePicker::newSlotLabels() const
{
    const QList<QDateTime>& dates = _state.dateSlots();
    if (_state.isDaily()) {
        QStringList labels;
        for (const QDateTime& date : dates)
            labels << SkeletonDateFormat::format(date, QStringLiteral("Md"), localeName());
        return labels;
    }
    // The hour in the first of ICU's forms that fits the slots in this language.
    const double width = _geometry.slotWidth;
    return HourlySlotLabels::labels(dates, localeName(), [this, width](const QString& label) {
        return PickerOptionButton::labelFits(this, label, width);
    });
}

int DatePicker::currentItem() const
{
    return _geometry.itemAt(_offset, int(_state.dateSlots().size()));
}

double DatePicker::selectionShift() const
{
    return _geometry.selectionShift(int(_state.dateSlots().size()), _offset, _state.selectedIndex());
}

QStringList DatePicker::slotLabels() const
{
    QStringList labels;
    for (PickerOptionButton* item : _items)
        labels << item->label();
    return labels;
}

double DatePicker::slotCentreX(int index) const
{
    return _geometry.slotCentre(index, _offset, selectionShift());
}

double DatePicker::triggerRightOffset() const
{
    return _triggerRight->value();
}

double DatePicker::stripRightOffset() const
{
    return _stripRight->value();
}

void DatePicker::sync()
{
    if (_state.sync())
        rebuildSlots();
    for (int i = 0; i < _items.size(); ++i)
        _items[i]->setSelected(i == _state.selectedIndex());
    syncTrigger();
    const bool open = _state.isOpen();
    _triggerRight->moveTo(open || !_state.isActive() ? -150 : 0, isVisible());
    _stripRight->moveTo(open ? 0 : -_geometry.stripWidth - 20, isVisible());
    place();
}

void DatePicker::syncTrigger()
{
    const bool newVersion = _state.updateTrigger();
    const QString text = SkeletonDateFormat::format(_state.triggerDate(), QStringLiteral("Md"), localeName());
    if (_trigger && !newVersion) {
        _trigger->setText(text);
        _trigger->setActive(_state.isActive());
        return;
    }
    // A new version: the new button slides in from the right while the old one slides out.
    if (_trigger && isVisible()) {
        if (_leavingTrigger)
            _leavingTrigger->deleteLater();
        _leavingTrigger = _trigger;
        _switchSlide->stop();
        _triggerSwitch = 0;
        _switchSlide->setStartValue(0.0);
        _switchSlide->setEndValue(1.0);
        _switchSlide->start();
    } else if (_trigger) {
        _trigger->hide();
        _trigger->deleteLater();
    }
    _trigger = new PickerTriggerButton(
        text, AppIcons::kCalendarToday, AppIcon{}, _state.isActive(), [this] { _state.toggleOpen(); }, this);
    _trigger->setObjectName(QStringLiteral("DatePickerTrigger"));
    _trigger->show();
}

void DatePicker::rebuildSlots()
{
    for (PickerOptionButton* item : std::as_const(_items)) {
        item->hide();
        item->deleteLater();
    }
    _items.clear();
    _scroll->stop();
    _state.setAnimating(false);
    const double width = _geometry.slotWidth;
    const double height = AppScale::of(this, 40);
    const QStringList labels = newSlotLabels();
    for (int i = 0; i < labels.size(); ++i) {
        auto* item = new PickerOptionButton(labels[i], i == _state.selectedIndex(), false, {}, width, height, _wheel);
        item->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->show();
        _items << item;
    }
    _offset = std::max(0, _state.selectedIndex()) * _geometry.itemExtent;
    _lastItem = currentItem();
    layoutItems();
}

void DatePicker::setOffset(double offset)
{
    const int count = int(_state.dateSlots().size());
    const double end = std::max(0, count - 1) * _geometry.itemExtent;
    _offset = std::clamp(offset, 0.0, end);
    const int item = currentItem();
    if (item != _lastItem) {
        _lastItem = item;
        // The tap's own scroll does not report the slots it passes.
        if (!_state.isAnimating())
            _state.selectedItemChanged(item);
    }
    layoutItems();
}

void DatePicker::scrollBy(double delta)
{
    if (_items.isEmpty() || delta == 0)
        return;
    _scroll->stop();
    _state.setAnimating(false);
    setOffset(_offset + delta);
    snap();
}

void DatePicker::animateOffsetTo(double target, int ms, bool tapScroll)
{
    _scroll->stop();
    _state.setAnimating(tapScroll);
    if (!isVisible() || ms <= 0 || target == _offset) {
        setOffset(target);
        _state.setAnimating(false);
        _lastItem = currentItem();
        return;
    }
    _scroll->setDuration(ms);
    _scroll->setEasingCurve(tapScroll ? Curves::easeOut() : Curves::easeOutCubic());
    _scroll->setStartValue(_offset);
    _scroll->setEndValue(target);
    _scroll->start();
}

void DatePicker::snap()
{
    animateOffsetTo(currentItem() * _geometry.itemExtent, 150, false);
}

void DatePicker::fling(double velocity)
{
    if (std::abs(velocity) < ClampingFling::kMinVelocity) {
        snap();
        return;
    }
    const ClampingFling motion(_offset,
                               std::clamp(velocity, -ClampingFling::kMaxVelocity, ClampingFling::kMaxVelocity));
    const double end = _offset + (velocity > 0 ? motion.distance() : -motion.distance());
    const int target = _geometry.itemAt(end, int(_state.dateSlots().size()));
    animateOffsetTo(target * _geometry.itemExtent, std::max(150, int(motion.duration() * 1000)), false);
}

void DatePicker::tapAt(double x)
{
    const int count = int(_state.dateSlots().size());
    if (count == 0)
        return;
    const int target = _geometry.tapTarget(x, currentItem(), count, selectionShift());
    if (_state.slotTapped(target, currentItem()) == DatePickerState::TapEffect::scrollTo) {
        for (int i = 0; i < _items.size(); ++i)
            _items[i]->setSelected(i == _state.selectedIndex());
        animateOffsetTo(target * _geometry.itemExtent, kTapScrollMs, true);
    }
}

void DatePicker::layoutItems()
{
    const double shift = selectionShift();
    const double top = (_strip->height() - AppScale::of(this, 40)) / 2;
    for (int i = 0; i < _items.size(); ++i) {
        const double left = _geometry.slotCentre(i, _offset, shift) - _geometry.slotWidth / 2;
        _items[i]->move(px(left - kHalo), px(top - kHalo));
    }
    const int count = int(_state.dateSlots().size());
    _pillText = count == 0 ? QString()
                           : SkeletonDateFormat::format(_state.dateSlots()[currentItem()], QStringLiteral("MMMEd"),
                                                        localeName());
    static_cast<DatePill*>(_pill)->setText(_pillText);
}

void DatePicker::place()
{
    QWidget* stack = parentWidget();
    if (!stack)
        return;
    setGeometry(stack->rect());
    const DatePickerGeometry fresh = DatePickerGeometry::forWindow(AppScale::of(this, 1), window()->width());
    if (fresh.stripWidth != _geometry.stripWidth) {
        _geometry = fresh;
        if (!_stripRight->isRunning() && !_state.isOpen())
            _stripRight->moveTo(-_geometry.stripWidth - 20, false);
    }
    const double triggerBottom = PickerTriggerRow::bottomOffset(this, kTriggerRow);
    const double bottom = height() - triggerBottom;

    const auto placeTrigger = [&](PickerTriggerButton* trigger, double slide) {
        const QSize size = trigger->sizeHint();
        trigger->resize(size);
        const double faceWidth = size.width() - 2 * kHalo;
        const double faceHeight = size.height() - 2 * kHalo;
        trigger->move(px(width() - _triggerRight->value() - faceWidth + slide * faceWidth - kHalo),
                      px(bottom - faceHeight - kHalo));
    };
    if (_trigger)
        placeTrigger(_trigger, _leavingTrigger ? 1.5 * (1 - _triggerSwitch) : 0);
    if (_leavingTrigger)
        placeTrigger(_leavingTrigger, 1.5 * _triggerSwitch);

    const double stripWidth = _geometry.stripWidth;
    const double stripHeight = AppScale::of(this, 40) + 64;
    const double stripBottom = bottom + 32;
    _strip->setGeometry(px(width() - _stripRight->value() - stripWidth), px(stripBottom - stripHeight), px(stripWidth),
                        px(stripHeight));
    const double wheelWidth = stripWidth - _geometry.rightReserve;
    _wheel->setGeometry(0, 0, px(wheelWidth), _strip->height());
    _tapLayer->setGeometry(0, 0, px(wheelWidth), _strip->height());
    _pill->move(10, 0);
    const double button = AppScale::of(this, 40);
    _close->move(px(stripWidth - 10 - button - kHalo), px((stripHeight - button) / 2 - kHalo));
    _pill->raise();
    _close->raise();
    layoutItems();

    QRegion region;
    for (QWidget* trigger : {static_cast<QWidget*>(_trigger), static_cast<QWidget*>(_leavingTrigger.data())})
        if (trigger)
            region += trigger->geometry();
    if (_strip->geometry().intersects(rect()))
        region += _strip->geometry();
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
    _strip->setVisible(_state.isOpen() || _stripRight->isRunning());
}

void DatePicker::pointerPressed(QPointF at, qint64 timestamp)
{
    _pressed = true;
    _dragging = false;
    _pressAt = _lastAt = at;
    _samples = {{at, timestamp}};
}

void DatePicker::pointerMoved(QPointF at, qint64 timestamp)
{
    if (!_pressed)
        return;
    if (!_dragging && QLineF(_pressAt, at).length() > kDragSlop) {
        _dragging = true;
        _scroll->stop();
        _state.setAnimating(false);
    }
    if (_dragging) {
        const QPointF delta = at - _lastAt;
        // Dragging to the left moves towards newer slots.
        setOffset(_offset + (std::abs(delta.x()) >= std::abs(delta.y()) ? -delta.x() : delta.y()));
    }
    _lastAt = at;
    _samples << Sample{at, timestamp};
    while (_samples.size() > 2 && timestamp - _samples.first().timestamp > kVelocityWindowMs)
        _samples.removeFirst();
}

void DatePicker::pointerReleased(QPointF at, qint64 timestamp)
{
    if (!_pressed)
        return;
    _pressed = false;
    if (!_dragging) {
        tapAt(at.x());
        return;
    }
    _dragging = false;
    // The velocity over the last samples within the window (none when the pointer rested).
    double vx = 0;
    double vy = 0;
    for (const Sample& sample : std::as_const(_samples)) {
        const qint64 age = timestamp - sample.timestamp;
        if (age <= 0 || age > kVelocityWindowMs)
            continue;
        vx = (at.x() - sample.at.x()) * 1000.0 / double(age);
        vy = (at.y() - sample.at.y()) * 1000.0 / double(age);
        break;
    }
    fling(std::abs(vx) >= std::abs(vy) ? -vx : vy);
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
        return false;
    }
    if (watched != _tapLayer)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            pointerPressed(mouse->position(), qint64(mouse->timestamp()));
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pointerMoved(mouse->position(), qint64(mouse->timestamp()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            pointerReleased(mouse->position(), qint64(mouse->timestamp()));
        return true;
    }
    case QEvent::Wheel: {
        // Taken here, so nothing under the strip scrolls as well; one notch moves one slot.
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint angle = wheel->angleDelta();
        const QPoint pixels = wheel->pixelDelta();
        double dx = pixels.isNull() ? angle.x() / 120.0 * _geometry.itemExtent : pixels.x();
        double dy = pixels.isNull() ? angle.y() / 120.0 * _geometry.itemExtent : pixels.y();
        // A wheel turned towards the user scrolls down: towards newer slots.
        scrollBy(std::abs(dy) >= std::abs(dx) ? -dy : -dx);
        event->accept();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
