/*
 * Draws a button whose look follows two running values, the face's scale and the press amount. A
 * change of TapArea's pressed state restarts two animations, their ticks store the values and ask
 * for a repaint, and painting derives the transform and the shadow from them. The widget is larger
 * than its visible face, so layout, hit testing, focus ring and painting all have to allow for the
 * same shadow room.
 */
#include "core/ui/widgets/controls/primary_button.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/box_decoration.h"
#include "core/ui/widgets/style/curves.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Room around the face for its shadow (blur 8, offset 3 at most), so it is not cut off.
constexpr double kShadowRoom = 12;

TextStyle labelStyle(double size)
{
    TextStyle s;
    s.size = size;
    s.weight = 700;
    s.letterSpacing = 0.3;
    s.color = Qt::white;
    return s;
}

TextStyle subtitleStyle(const QWidget* c)
{
    TextStyle s;
    s.size = AppScale::of(c, 13);
    s.weight = 500;
    s.color = AppPalette::withAlpha(AppPalette::kWhite, 235);
    return s;
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace

// Padding, font size and radius are settled once here: a given option is taken as it is, a missing
// one is scaled from the parent. The animations are children of the button and are deleted with
// it.
PrimaryButton::PrimaryButton(const QString& label, std::function<void()> onTap, Options options, QWidget* parent)
    : TapArea(parent)
    , _label(label)
    , _subtitle(std::move(options.subtitle))
    , _padding(options.padding.value_or(QMarginsF(AppScale::of(parent, 16), AppScale::of(parent, 18),
                                                  AppScale::of(parent, 16), AppScale::of(parent, 18))))
    , _fontSize(options.fontSize.value_or(AppScale::of(parent, 17)))
    , _radius(options.borderRadius.value_or(AppScale::of(parent, 25)))
    , _scaleAnimation(new QVariantAnimation(this))
    , _shadowAnimation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setOnTap(std::move(onTap));
    setAccessibleName(label);
    // The vertical policy is fixed, so a layout takes the height from sizeHint().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _scaleAnimation->setDuration(110);
    _scaleAnimation->setEasingCurve(Curves::easeOut());
    connect(_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _scale = v.toDouble();
        update();
    });
    _shadowAnimation->setDuration(110);
    _shadowAnimation->setEasingCurve(Curves::linear());
    connect(_shadowAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _pressAmount = v.toDouble();
        update();
    });
    connect(this, &TapArea::pressedChanged, this, &PrimaryButton::animatePressed);
}

void PrimaryButton::animatePressed(bool pressed)
{
    _scaleAnimation->stop();
    // Starting from the value now shown avoids a jump when a press is cut short: released at 0.98,
    // the face grows from 0.98 to 1.0, again over the full 110 ms.
    _scaleAnimation->setStartValue(_scale);
    _scaleAnimation->setEndValue(pressed ? 0.97 : 1.0);
    _scaleAnimation->start();
    _shadowAnimation->stop();
    _shadowAnimation->setStartValue(_pressAmount);
    _shadowAnimation->setEndValue(pressed ? 1.0 : 0.0);
    _shadowAnimation->start();
}

// Ignores the press scale on purpose of stability: the area that takes the press does not shrink
// under a pointer near its edge.
QRectF PrimaryButton::faceRect() const
{
    return QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
}

QSize PrimaryButton::sizeHint() const
{
    const QFontMetricsF label(labelStyle(_fontSize).font(_label));
    double w = label.horizontalAdvance(_label);
    double h = label.height();
    if (_subtitle) {
        const QFontMetricsF sub(subtitleStyle(this).font());
        // The wider of the two lines sets the width, while their heights add up with a gap between
        // them.
        w = std::max(w, sub.horizontalAdvance(*_subtitle));
        h += AppScale::of(this, 2) + sub.height();
    }
    // The shadow room adds 24 in each direction on top of the padding; without it the face would
    // come out smaller than its content needs.
    w += _padding.left() + _padding.right() + 2 * kShadowRoom;
    h += _padding.top() + _padding.bottom() + 2 * kShadowRoom;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void PrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    // Moves the origin to the face's centre, scales, and moves it back, so shadow, face and text
    // shrink together towards the middle instead of the top left corner.
    painter.translate(face.center());
    painter.scale(_scale, _scale);
    painter.translate(-face.center());

    BoxDecoration decoration;
    decoration.color = QColor::fromRgba(AppPalette::kSystemBlue);
    decoration.radii = CornerRadii::all(_radius);
    // Halfway through a press the shadow has alpha 32 (31.5 rounded), offset 2 and blur 6.
    decoration.shadows = {BoxShadow{AppPalette::withAlpha(AppPalette::kBlack, qRound(lerp(38, 25, _pressAmount))),
                                    QPointF(0, lerp(3, 1, _pressAmount)), lerp(8, 4, _pressAmount)}};
    decoration.paint(painter, face);

    const QRectF content = face.marginsRemoved(_padding);
    const TextStyle label = labelStyle(_fontSize);
    const QFontMetricsF labelMetrics(label.font(_label));
    double blockHeight = labelMetrics.height();
    const TextStyle subtitle = subtitleStyle(this);
    const QFontMetricsF subMetrics(subtitle.font());
    if (_subtitle)
        blockHeight += AppScale::of(this, 2) + subMetrics.height();
    // Label and subtitle are centred as one block: heights of 22 and 16 with a gap of 2 make 40,
    // so the label starts 20 above the centre and the subtitle 4 below it. Unequal top and bottom
    // padding moves that centre; 30 above and 10 below shift it down by 10.
    double y = content.center().y() - blockHeight / 2;
    painter.setFont(label.font(_label));
    painter.setPen(*label.color);
    // Centred across the whole face, so the left and right padding affect the size hint but not
    // where the text is drawn.
    painter.drawText(QRectF(face.left(), y, face.width(), labelMetrics.height()), Qt::AlignCenter, _label);
    if (_subtitle) {
        y += labelMetrics.height() + AppScale::of(this, 2);
        painter.setFont(subtitle.font());
        painter.setPen(*subtitle.color);
        painter.drawText(QRectF(face.left(), y, face.width(), subMetrics.height()), Qt::AlignCenter, *_subtitle);
    }
}
