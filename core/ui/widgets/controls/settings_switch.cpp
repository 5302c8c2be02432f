/*
 * Shows a value that its owner controls: a tap only reports the opposite value through the
 * callback, and the switch moves once the owner calls setValue(). That call starts an animation
 * whose ticks change the position and request a repaint. Painting derives colours, outline, thumb
 * size and thumb place from that one position. The widget keeps its unscaled size, and the scale
 * is applied in the painter.
 */
#include "core/ui/widgets/controls/settings_switch.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {

// The toolkit switch's own geometry, before scaling: a 52 × 32 track with a thumb of 16
// (off) or 24 (on), 28 while pressed.
constexpr double kTrackWidth = 52;
constexpr double kTrackHeight = 32;
constexpr QRgb kOffTrack = 0xFFE6E0E9;
constexpr QRgb kOutline = 0xFF79747E;

} // namespace

// The position starts at its end value, so a switch created as on appears so without an animation.
SettingsSwitch::SettingsSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : TapArea(parent)
    , _value(value)
    , _onChanged(std::move(onChanged))
    , _position(value ? 1 : 0)
    , _animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(static_cast<int>(kTrackWidth), static_cast<int>(kTrackHeight));
    _animation->setDuration(200);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _position = v.toDouble();
        update();
    });
    if (_onChanged) {
        setOnTap([this] {
            // The copy keeps the callable alive during the call, even if the callback leads to
            // this switch being deleted.
            const auto onChanged = _onChanged;
            onChanged(!_value);
        });
    }
}

// Does not call the callback, so an owner can answer a tap with it without causing a loop. The
// value changes at once, while the drawn position follows over 200 ms.
void SettingsSwitch::setValue(bool value)
{
    if (value == _value)
        return;
    _value = value;
    _animation->stop();
    // A change in mid-flight carries on from where the thumb is now.
    _animation->setStartValue(_position);
    _animation->setEndValue(value ? 1.0 : 0.0);
    _animation->start();
}

QSize SettingsSwitch::sizeHint() const
{
    return {static_cast<int>(kTrackWidth), static_cast<int>(kTrackHeight)};
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaled about the centre of its end edge (the right, or the left in a right-to-left
    // layout), so the switch stays against the row's end.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double s = AppScale::scale(this);
    painter.translate(rtl ? 0 : width(), height() / 2.0);
    painter.scale(s, s);
    // At a scale of 0.8 the track covers 10.4 to 52 across, or 0 to 41.6 in a right-to-left
    // layout, and 3.2 to 28.8 down.
    painter.translate(rtl ? 0 : -kTrackWidth, -kTrackHeight / 2);

    const bool enabled = isInteractive();
    const double t = _position;
    const QColor onTrack = QColor::fromRgba(AppPalette::kBrandBlue);
    const QColor offTrack = QColor::fromRgba(kOffTrack);
    auto mix = [t](const QColor& a, const QColor& b) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
    };
    QColor track = mix(offTrack, onTrack);
    if (!enabled)
        track.setAlphaF(track.alphaF() * 0.38);
    const QRectF trackRect(0, 0, kTrackWidth, kTrackHeight);
    // The outline goes in one step at the halfway point instead of fading. Its disabled alpha of
    // 97 is 0.38 of 255, the same factor as for track and thumb.
    painter.setPen(t < 0.5 ? QPen(AppPalette::withAlpha(kOutline, enabled ? 255 : 97), 2) : QPen(Qt::NoPen));
    painter.setBrush(track);
    // Inset by half the pen's width so the outline stays within the track; the radius of 15 is
    // half the remaining height of 30, which keeps the ends round.
    painter.drawRoundedRect(trackRect.adjusted(1, 1, -1, -1), kTrackHeight / 2 - 1, kTrackHeight / 2 - 1);

    double thumb = 16 + 8 * t;
    if (isPressed())
        thumb = 28;
    // The thumb's centre runs from 16 to 36. At a quarter of the way it is at 21, or at 31 in a
    // right-to-left layout.
    const double travel = kTrackWidth - kTrackHeight;
    // On is towards the reader's end: the right, or the left in a right-to-left layout.
    const QPointF centre(kTrackHeight / 2 + travel * (rtl ? 1 - t : t), kTrackHeight / 2);
    QColor thumbColor = mix(QColor::fromRgba(kOutline), QColor(Qt::white));
    if (!enabled)
        thumbColor.setAlphaF(thumbColor.alphaF() * 0.38);
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumbColor);
    painter.drawEllipse(centre, thumb / 2, thumb / 2);
}
