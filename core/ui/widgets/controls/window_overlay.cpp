#include "core/ui/widgets/controls/window_overlay.h"

#include "core/ui/widgets/controls/app_card.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// The toolkit's default barrier under a dialog: black at alpha 0x8A.
constexpr QRgb kDialogBarrier = 0x8A000000;

} // namespace

WindowOverlay::WindowOverlay(QWidget* context, const QColor& barrier) : QWidget(context->window()), _barrier(barrier)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(parentWidget()->rect());
    parentWidget()->installEventFilter(this);
    qApp->installEventFilter(this);
}

WindowOverlay::~WindowOverlay()
{
    qApp->removeEventFilter(this);
    if (_previousFocus)
        _previousFocus->setFocus(Qt::OtherFocusReason);
}

WindowOverlay* WindowOverlay::forDialog(QWidget* context, const QString& objectName)
{
    auto* overlay = new WindowOverlay(context, QColor::fromRgba(kDialogBarrier));
    overlay->setObjectName(objectName);
    return overlay;
}

void WindowOverlay::holdOnCard(QWidget* dialog)
{
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(px(AppScale::of(this, 40)), px(AppScale::of(this, 24)), px(AppScale::of(this, 40)),
                              px(AppScale::of(this, 24)));
    const double pad = AppScale::of(this, 20);
    auto* card = new AppCard(dialog, std::nullopt, QMarginsF(pad, pad, pad, pad), this);
    card->setMaximumWidth(px(AppScale::of(this, 420)));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    frame->addWidget(card, 0, Qt::AlignCenter);
}

void WindowOverlay::present()
{
    _previousFocus = QApplication::focusWidget();
    if (_previousFocus && contains(_previousFocus))
        _previousFocus = nullptr;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

bool WindowOverlay::contains(const QObject* object) const
{
    for (const QObject* node = object; node; node = node->parent()) {
        if (node == this)
            return true;
    }
    return false;
}

namespace {

// Whether `widget` lies in some overlay: an overlay opened over another one (a menu over a
// dialog) owns its own keys and focus.
bool insideAnOverlay(const QWidget* widget)
{
    for (const QObject* node = widget; node; node = node->parent()) {
        if (qobject_cast<const WindowOverlay*>(node))
            return true;
    }
    return false;
}

} // namespace

bool WindowOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (!isVisible())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        // Keys meant for the views under the overlay go nowhere; the overlay is modal.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window() && !insideAnOverlay(widget)) {
            if (event->type() == QEvent::KeyPress)
                QApplication::sendEvent(this, event);
            return true;
        }
        return false;
    }
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window() && !insideAnOverlay(widget))
            setFocus(Qt::OtherFocusReason);
        return false;
    }
    default:
        return false;
    }
}

void WindowOverlay::paintEvent(QPaintEvent*)
{
    if (_barrier.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), _barrier);
}

void WindowOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit barrierTapped();
}

void WindowOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit escapePressed();
        return;
    }
    // The overlay is modal: a key its views left unused (Enter in a line edit) ends here. Were
    // it ignored, Qt would hand it on to the window, whose filter above sends it back here.
    event->accept();
}
