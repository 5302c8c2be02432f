#include "core/ui/navigation/views/heads_up_display.h"

#include "core/ui/navigation/view_models/heads_up_display_readout.h"
#include "core/ui/navigation/view_models/heads_up_display_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/box_shadow.h"
#include "core/ui/widgets/style/curves.h"
#include "core/ui/widgets/style/info_text_style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Sizes in units.
constexpr double kTopMargin = 10;
constexpr double kPanelWidth = 180;
constexpr double kPanelHeight = 40 * 2 + 2;
constexpr double kZoneWidth = 160;
constexpr double kSpeedSize = 50.5;
constexpr double kDistanceSize = 32;
constexpr double kUnitScale = 0.6;
constexpr double kGlowBlur = 5;
constexpr double kUnitGap = 4; // logical pixels

} // namespace

bool HeadsUpDisplay::swipeToggles(bool enabled, double velocityDown)
{
    return enabled ? velocityDown < -kSwipeSpeed : velocityDown > kSwipeSpeed;
}

HeadsUpDisplay::HeadsUpDisplay(HeadsUpDisplayViewModel& viewModel, SettingsViewModel& settings, QWidget* stack)
    : QWidget(stack), _viewModel(viewModel), _settings(settings), _slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("HeadsUpDisplay"));
    setAttribute(Qt::WA_TranslucentBackground);
    _slide->setDuration(kSlideMs);
    _slide->setEasingCurve(Curves::easeInOut());
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _hidden = value.toDouble();
        update();
    });
    // Sliding out, the view keeps the panel's width until the panel is out of sight.
    connect(_slide, &QVariantAnimation::finished, this, &HeadsUpDisplay::place);
    _shownEnabled = _viewModel.isEnabled();
    _hidden = _shownEnabled ? 0 : 1;
    connect(&_viewModel, &HeadsUpDisplayViewModel::changed, this, &HeadsUpDisplay::sync);
    connect(&_settings, &SettingsViewModel::changed, this, &HeadsUpDisplay::sync);
    if (stack)
        stack->installEventFilter(this);
    place();
    show();
    sync();
}

QString HeadsUpDisplay::speedText() const
{
    const HeadsUpDisplayReadout::Text speed = HeadsUpDisplayReadout::speed(_viewModel.speedMetersPerSecond(),
                                                                           _settings.speedUnit());
    return speed.value + u' ' + speed.unit;
}

QString HeadsUpDisplay::distanceText() const
{
    const std::optional<double> meters = _viewModel.distanceToTargetMeters();
    if (!meters)
        return {};
    const HeadsUpDisplayReadout::Text distance = HeadsUpDisplayReadout::distance(*meters, _settings.distanceUnit());
    return distance.value + u' ' + distance.unit;
}

void HeadsUpDisplay::sync()
{
    const bool enabled = _viewModel.isEnabled();
    if (enabled != _shownEnabled) {
        _shownEnabled = enabled;
        _slide->stop();
        _slide->setStartValue(_hidden);
        _slide->setEndValue(enabled ? 0.0 : 1.0);
        _slide->start();
        place();
    }
    const QString distance = distanceText();
    const QString readout = distance.isEmpty() ? speedText() : speedText() + QStringLiteral(" · ") + distance;
    setAccessibleName(enabled ? readout : QString());
    // Every fix notifies; the panel over the map repaints (and with it the window over the web
    // view) only when what it shows has changed.
    if (readout != _shownReadout) {
        _shownReadout = readout;
        if (_hidden < 1)
            update();
    }
}

void HeadsUpDisplay::place()
{
    QWidget* stack = parentWidget();
    if (!stack)
        return;
    const bool panelShown = _shownEnabled || _hidden < 1;
    const double width = AppScale::of(this, panelShown ? kPanelWidth : kZoneWidth);
    const double height = AppScale::of(this, kTopMargin + kPanelHeight);
    setGeometry(QRectF((stack->width() - width) / 2, 0, width, height).toAlignedRect());
}

bool HeadsUpDisplay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void HeadsUpDisplay::paintEvent(QPaintEvent*)
{
    if (_hidden >= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double top = AppScale::of(this, kTopMargin);
    const double panelWidth = AppScale::of(this, kPanelWidth);
    const double panelHeight = AppScale::of(this, kPanelHeight);
    const QRectF panel((width() - panelWidth) / 2, top - _hidden * (top + panelHeight), panelWidth, panelHeight);
    const double radius = AppScale::of(this, 16);
    QPainterPath face;
    face.addRoundedRect(panel, radius, radius);
    painter.fillPath(face, QColor(255, 255, 255, qRound(255 * 0.65)));

    const QRectF inner = panel.adjusted(AppScale::of(this, 8), AppScale::of(this, 2), -AppScale::of(this, 8),
                                        -AppScale::of(this, 2));
    const HeadsUpDisplayReadout::Text speed = HeadsUpDisplayReadout::speed(_viewModel.speedMetersPerSecond(),
                                                                           _settings.speedUnit());
    const std::optional<double> meters = _viewModel.distanceToTargetMeters();
    if (!meters) {
        paintRow(painter, inner, speed.value, speed.unit, AppScale::of(this, kSpeedSize));
        return;
    }
    // Flex 5 : 3.
    const double speedHeight = inner.height() * 5 / 8;
    paintRow(painter, QRectF(inner.left(), inner.top(), inner.width(), speedHeight), speed.value, speed.unit,
             AppScale::of(this, kSpeedSize));
    const HeadsUpDisplayReadout::Text distance = HeadsUpDisplayReadout::distance(*meters, _settings.distanceUnit());
    paintRow(painter, QRectF(inner.left(), inner.top() + speedHeight, inner.width(), inner.height() - speedHeight),
             distance.value, distance.unit, AppScale::of(this, kDistanceSize));
}

// One line, centred in `box`, shrunk to fit and never grown: the value with a white glow, a gap,
// and the unit at 0.6 of the size.
void HeadsUpDisplay::paintRow(QPainter& painter, const QRectF& box, const QString& value, const QString& unit,
                              double size) const
{
    const TextStyle valueStyle = InfoTextStyle::of(this, size, 400, QList<BoxShadow>{});
    const TextStyle unitStyle = InfoTextStyle::of(this, size * kUnitScale, 400, QList<BoxShadow>{});
    const QFont valueFont = valueStyle.font();
    const QFont unitFont = unitStyle.font();
    const QFontMetricsF valueMetrics(valueFont);
    const QFontMetricsF unitMetrics(unitFont);
    const double valueWidth = valueMetrics.horizontalAdvance(value);
    const double naturalWidth = valueWidth + kUnitGap + unitMetrics.horizontalAdvance(unit);
    const double naturalHeight = valueMetrics.height();
    const double scale = std::min({1.0, box.width() / naturalWidth, box.height() / naturalHeight});

    painter.save();
    painter.translate(box.center());
    painter.scale(scale, scale);
    const double left = -naturalWidth / 2;
    const double baseline = -naturalHeight / 2 + valueMetrics.ascent();

    // The glow: the value's shape, blurred and tinted white, under the value.
    const BoxShadow glow{QColor(Qt::white), QPointF(), kGlowBlur};
    const double reach = glow.extent() + 2;
    const double dpr = devicePixelRatioF();
    QImage image(QSizeF((valueWidth + 2 * reach) * dpr, (naturalHeight + 2 * reach) * dpr).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter mask(&image);
        mask.setRenderHint(QPainter::TextAntialiasing);
        mask.setFont(valueFont);
        mask.setPen(Qt::black);
        mask.drawText(QPointF(reach, reach + valueMetrics.ascent()), value);
    }
    BoxShadow::blurAndTint(image, glow.sigma() * dpr, glow.color);
    painter.drawImage(QPointF(left - reach, -naturalHeight / 2 - reach), image);

    painter.setPen(valueStyle.colorOr(Qt::black));
    painter.setFont(valueFont);
    painter.drawText(QPointF(left, baseline), value);
    painter.setPen(unitStyle.colorOr(Qt::black));
    painter.setFont(unitFont);
    painter.drawText(QPointF(left + valueWidth + kUnitGap, baseline), unit);
    painter.restore();
}

void HeadsUpDisplay::addSample(const QMouseEvent* event)
{
    // Event times, not the wall clock: the velocity is the pointer's own.
    const qint64 now = qint64(event->timestamp());
    _samples.append({now, event->globalPosition().y()});
    // The velocity is read over the last 100 ms of the swipe.
    while (_samples.size() > 2 && now - _samples.first().ms > 100)
        _samples.removeFirst();
}

void HeadsUpDisplay::mousePressEvent(QMouseEvent* event)
{
    _pressed = true;
    _samples.clear();
    addSample(event);
    event->accept();
}

void HeadsUpDisplay::mouseMoveEvent(QMouseEvent* event)
{
    if (_pressed)
        addSample(event);
}

void HeadsUpDisplay::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed)
        return;
    _pressed = false;
    addSample(event);
    const Sample first = _samples.first();
    const Sample last = _samples.last();
    const double velocity = last.ms > first.ms ? (last.y - first.y) * 1000.0 / double(last.ms - first.ms) : 0;
    if (swipeToggles(_viewModel.isEnabled(), velocity))
        _viewModel.toggleEnabled();
}
