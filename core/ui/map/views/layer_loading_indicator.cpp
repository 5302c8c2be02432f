#include "core/ui/map/views/layer_loading_indicator.h"

#include "core/ui/widgets/style/curves.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

LayerLoadingIndicator::LayerLoadingIndicator(ObservableValue<int>& inFlight, QWidget* stack)
    : QWidget(stack)
    , _inFlight(inFlight)
    , _valueAnimation(new QVariantAnimation(this))
    , _opacityAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("LayerLoadingIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _valueAnimation->setDuration(kAnimationMs);
    _valueAnimation->setEasingCurve(Curves::easeOut());
    _opacityAnimation->setDuration(kAnimationMs);
    _opacityAnimation->setEasingCurve(Curves::easeInOut());
    connect(_valueAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _shown = value.toDouble();
        update();
    });
    connect(_opacityAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _opacity = value.toDouble();
        update();
    });
    connect(&_inFlight, &ObservableNotifier::changed, this, &LayerLoadingIndicator::onCount);
    if (stack)
        stack->installEventFilter(this);
    place();
    onCount();
}

void LayerLoadingIndicator::onCount()
{
    const LayerLoadingProgress::Step step = _progress.update(_inFlight.value());
    // A new burst starts the bar again from 0; later values of a burst go on from where it is.
    if (step.burst != _shownBurst) {
        _shownBurst = step.burst;
        _shown = 0;
    }
    _target = step.progress;
    _valueAnimation->stop();
    _valueAnimation->setStartValue(_shown);
    _valueAnimation->setEndValue(_target);
    _valueAnimation->start();
    const double opacity = step.visible ? 1.0 : 0.0;
    _opacityAnimation->stop();
    _opacityAnimation->setStartValue(_opacity);
    _opacityAnimation->setEndValue(opacity);
    _opacityAnimation->start();
}

void LayerLoadingIndicator::place()
{
    if (parentWidget())
        setGeometry(0, 0, parentWidget()->width(), kHeight);
}

bool LayerLoadingIndicator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void LayerLoadingIndicator::paintEvent(QPaintEvent*)
{
    if (_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(_opacity);
    painter.fillRect(rect(), QColor::fromRgba(kTrackColor));
    painter.fillRect(QRectF(0, 0, width() * std::clamp(_shown, 0.0, 1.0), height()), QColor::fromRgba(kBarColor));
}
