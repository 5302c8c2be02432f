#include "app/startup/accessible_text_log.h"

#include "core/utils/log_categories.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

bool AccessibleTextLog::startIfAsked(QObject* parent)
{
    if (qEnvironmentVariableIsEmpty("KELVARA_ACCESSIBLE_TEXT_LOG"))
        return false;
    new AccessibleTextLog(parent);
    return true;
}

AccessibleTextLog::AccessibleTextLog(QObject* parent) : QObject(parent), _timer(new QTimer(this))
{
    _timer->setInterval(kIntervalMs);
    connect(_timer, &QTimer::timeout, this, &AccessibleTextLog::scan);
    _timer->start();
}

void AccessibleTextLog::scan()
{
    QHash<QString, QString> shown;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QList<QWidget*> widgets = top->findChildren<QWidget*>();
        widgets.prepend(top);
        for (const QWidget* widget : std::as_const(widgets)) {
            if (widget->accessibleName().isEmpty() || widget->objectName().isEmpty() || !widget->isVisible())
                continue;
            shown.insert(widget->objectName(), widget->accessibleName());
        }
    }
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it) {
        if (_shown.value(it.key()) != it.value())
            qCInfo(lcShell).noquote() << "Accessible text:" << it.key() << "=" << it.value();
    }
    for (auto it = _shown.constBegin(); it != _shown.constEnd(); ++it) {
        if (!shown.contains(it.key()))
            qCInfo(lcShell).noquote() << "Accessible text:" << it.key() << "gone";
    }
    _shown = std::move(shown);
}
