/*
 * Keeps at most one live message per window, as a child widget that a single-shot timer removes.
 * show() dismisses the bar that current() finds, then builds, places and raises a new one; an
 * event filter on the window calls place() again on each resize. The _dismissed flag covers the
 * time between dismiss() and the deferred deletion, when the old bar is still among the window's
 * children.
 */
#include "core/ui/widgets/layout/snack_bar.h"

#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

constexpr QRgb kPanel = 0xFF323232;

} // namespace

SnackBar::SnackBar(QWidget* window, const QString& message) : QWidget(window), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("SnackBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    const int h = px(AppScale::of(window, 16));
    const int v = px(AppScale::of(window, 14));
    row->setContentsMargins(h, v, h, v);
    TextStyle style = AppScale::body(window);
    style.color = QColor(Qt::white);
    _text = new StyledText(message, style, this);
    _text->setWrap(true);
    row->addWidget(_text);
    window->installEventFilter(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackBar::dismiss);
    _timer->start(kShowFor);
}

SnackBar* SnackBar::show(QWidget* context, const QString& message)
{
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    if (SnackBar* previous = current(window))
        previous->dismiss();
    auto* bar = new SnackBar(window, message);
    bar->place();
    // The static show() hides the inherited one, so the base class is named here.
    bar->QWidget::show();
    bar->raise();
    return bar;
}

SnackBar* SnackBar::current(const QWidget* context)
{
    if (!context)
        return nullptr;
    for (SnackBar* bar : context->window()->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly)) {
        if (!bar->_dismissed)
            return bar;
    }
    return nullptr;
}

QString SnackBar::message() const
{
    return _text->text();
}

void SnackBar::dismiss()
{
    // The timer or a caller that kept the pointer may come here again before the deletion; that
    // call does nothing.
    if (_dismissed)
        return;
    _dismissed = true;
    hide();
    deleteLater();
}

void SnackBar::place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    const int margin = px(AppScale::of(window, 16));
    // If of(n) equals n, a window 1000 wide gives min(968, 560) = 560 and x = 220; one 400 wide
    // gives 368 and x = 16. The floor of 0 covers windows narrower than the two margins.
    const int width = std::max(0, std::min(window->width() - 2 * margin, px(AppScale::of(window, 560))));
    // The text wraps, so the height depends on the width and is worked out after it.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - margin - height, width, height);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    const double radius = AppScale::of(this, 6);
    panel.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(panel, QColor::fromRgba(kPanel));
}
