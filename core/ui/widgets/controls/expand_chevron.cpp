/*
 * Turns one icon between two resting angles by feeding an animation's values into its rotation.
 * The constructor sets the first angle directly, so nothing moves on creation.
 */
#include "core/ui/widgets/controls/expand_chevron.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/curves.h"

#include <QVariantAnimation>

ExpandChevron::ExpandChevron(bool isExpanded, std::optional<QColor> color, std::optional<double> size, QWidget* parent)
    : IconView(AppIcons::kExpandMore, size.value_or(AppScale::settingsChevronSize(parent)),
               color.value_or(QColor::fromRgba(AppPalette::kGrey)), parent)
    , _expanded(isExpanded)
    , _animation(new QVariantAnimation(this))
{
    // Presses go to the widget beneath, so the chevron does not block a tap on the header around
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setRotation(restingTurns(isExpanded));
    // Closed, it points to the reader's start: the left, or the right in a right-to-left layout.
    setMirroredRightToLeft(true);
    _animation->setDuration(200);
    _animation->setEasingCurve(Curves::easeInOut());
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setRotation(v.toDouble()); });
}

void ExpandChevron::setExpanded(bool expanded)
{
    if (expanded == _expanded)
        return;
    _expanded = expanded;
    _animation->stop();
    // Starting from the angle now shown avoids a jump on reversal: stopped at 0.1 while closing,
    // it turns from 0.1 back to 0.
    _animation->setStartValue(rotation());
    _animation->setEndValue(restingTurns(expanded));
    _animation->start();
}
