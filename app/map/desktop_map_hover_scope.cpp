#include "app/map/desktop_map_hover_scope.h"

#include "app/map/map_container_model.h"
#include "core/utils/service_scope.h"

#include <QApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QWebEngineView>

DesktopMapHoverScope::DesktopMapHoverScope(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    _child->setParent(this);
    setMouseTracking(true);
    qApp->installEventFilter(this);
}

DesktopMapHoverScope::~DesktopMapHoverScope()
{
    qApp->removeEventFilter(this);
}

bool DesktopMapHoverScope::isOverlay(const QWidget* widget) const
{
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    for (const QWidget* node = widget; node && node != this; node = node->parentWidget()) {
        if (qobject_cast<const QWebEngineView*>(node))
            return false;
    }
    return true;
}

bool DesktopMapHoverScope::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::HoverMove && type != QEvent::Polish)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!isOverlay(widget)) {
        // Over the web view the page reports the pointer; the next overlay move is new again.
        if (type == QEvent::MouseMove && widget && isAncestorOf(widget))
            _lastReported.reset();
        return QWidget::eventFilter(watched, event);
    }
    if (type == QEvent::Polish) {
        // Controls report moves without a button held only with mouse tracking on.
        widget->setMouseTracking(true);
        return QWidget::eventFilter(watched, event);
    }
    const QPointF global = type == QEvent::MouseMove
                               ? static_cast<QMouseEvent*>(event)->globalPosition()
                               : widget->mapToGlobal(static_cast<QHoverEvent*>(event)->position());
    // One move reaches several widgets (the control as a mouse and as a hover event, the parents
    // it propagates to): it is reported once.
    if (_lastReported == global)
        return QWidget::eventFilter(watched, event);
    _lastReported = global;
    if (auto* model = ServiceScope::find<MapContainerModel>(this))
        model->onDesktopOverlayHover(mapFromGlobal(global));
    return QWidget::eventFilter(watched, event);
}

void DesktopMapHoverScope::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _child->setGeometry(rect());
}
